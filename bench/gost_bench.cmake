# bench/gost_bench: the GOST library's throughput.
set(GOST_BENCH_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gost_bench_curve.cpp
)
if(GOST_BENCH_SOURCES)
  zorv_add_benchmark(gost_bench SOURCES ${GOST_BENCH_SOURCES} LIBS gost)
endif()
