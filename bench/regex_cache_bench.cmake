# The regular-expression cache of the windows' input validation: a hit against
# compiling the same pattern.
if(TARGET zorv_input_validation)
  zorv_add_benchmark(regex_cache_bench
    SOURCES regex_cache_bench.cpp
    LIBS zorv_input_validation)
endif()
