# bench/kernel_bench: the kernel core's frame path on the user-space glue.
if(TARGET vpn_kernel_core AND TARGET kernel_test_support)
  zorv_add_benchmark(kernel_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/kernel_bench.cpp
    LIBS kernel_test_support kernel_glue vpn_kernel_core benchmark::benchmark_main)
endif()
