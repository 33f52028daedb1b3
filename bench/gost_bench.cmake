# bench/gost_bench: the GOST library's throughput.
set(GOST_BENCH_SOURCES
)
if(GOST_BENCH_SOURCES)
  zorv_add_benchmark(gost_bench SOURCES ${GOST_BENCH_SOURCES} LIBS gost)
endif()
