// RegexCache::get on a pattern it holds, against compiling the same pattern
// with the same flags, as every keystroke would without the cache. The
// pattern is one of the windows' validation patterns (an IPv4 address); the
// cache is filled to its capacity so that the look-up meets a full map.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>

#include "gui_regex_cache.h"

namespace {

const std::string kPattern = R"((\d{1,3})(\.\d{1,3}){3})";

void BM_RegexCacheHit(benchmark::State& state) {
    RegexCache& cache = RegexCache::instance();
    cache.clear();
    for (std::size_t i = 1; i < RegexCache::kCapacity; ++i)
        cache.get("p" + std::to_string(i) + "[0-9]*");
    cache.get(kPattern);
    for (auto _ : state)
        benchmark::DoNotOptimize(&cache.get(kPattern));
}
BENCHMARK(BM_RegexCacheHit);

void BM_RegexCompile(benchmark::State& state) {
    for (auto _ : state) {
        std::regex compiled(kPattern, std::regex::ECMAScript | std::regex::nosubs);
        benchmark::DoNotOptimize(&compiled);
    }
}
BENCHMARK(BM_RegexCompile);

}  // namespace

BENCHMARK_MAIN();
