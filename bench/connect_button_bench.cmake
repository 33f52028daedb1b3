# The connect button's rendering cost (offscreen, software scene graph): a button whose inputs
# change every frame against a static one.
if(ZORV_BUILD_UI AND NOT ZORV_HASHTOOL_ONLY)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Quick Test)
  zorv_add_benchmark(connect_button_bench
    SOURCES connect_button_bench.cpp
    LIBS zorv_ui Qt6::Quick Qt6::Test)
endif()
