# bench/kernel_bench: the kernel core's frame path on a minimal glue layer of
# its own (kernel_bench_glue.cpp), so that the figures measure the core.
if(TARGET vpn_kernel_core AND TARGET kernel_test_support)
  zorv_add_benchmark(kernel_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/kernel_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/kernel_bench_glue.cpp
            ${CMAKE_CURRENT_LIST_DIR}/kernel_bench_tunnel.cpp
            ${CMAKE_CURRENT_LIST_DIR}/kernel_bench_firewall.cpp
            ${CMAKE_SOURCE_DIR}/tests/fakes/kernel_glue/kern_string.cpp
    LIBS kernel_test_support vpn_kernel_core benchmark::benchmark_main)
endif()
