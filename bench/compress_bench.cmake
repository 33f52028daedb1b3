# bench/compress_bench: the block compression modules beside zlib (raw
# deflate, level 1) and LZ4 on the corpus that tests/compress makes.
if(TARGET vpn_kernel_core AND TARGET compress_test_support)
  find_package(ZLIB REQUIRED)
  find_library(ZORV_LZ4_LIBRARY lz4 REQUIRED)
  zorv_add_benchmark(compress_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/compress_bench.cpp
    LIBS compress_test_support vpn_kernel_core ZLIB::ZLIB ${ZORV_LZ4_LIBRARY})
  target_compile_definitions(compress_bench PRIVATE
    ZORV_COMPRESS_CORPUS="${CMAKE_BINARY_DIR}/tests/compress/corpus")
endif()
