# bench/gost_bench: the GOST library's throughput. The program's main comes
# from benchmark_main, so the sources below define none.
set(GOST_BENCH_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gost_bench_magma.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gost_bench_curve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gost_bench_mgm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gost_bench_hash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gost_bench_clock.cpp
)
if(GOST_BENCH_SOURCES)
  zorv_add_benchmark(gost_bench SOURCES ${GOST_BENCH_SOURCES} LIBS gost benchmark::benchmark_main)
endif()
