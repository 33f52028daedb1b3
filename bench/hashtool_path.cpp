// Linked beside the hash tool's own main into bench/linqetahash_path: sets
// Streebog's compression path from the environment before main runs, so that
// a path the processor would not choose (the table path on an AVX-512
// machine) can be timed through the whole tool.
//   LINQETAHASH_BENCH_PATH=1  table
//   LINQETAHASH_BENCH_PATH=2  AVX-512
// Unset or 0 leaves the choice to the library. A path this build or
// processor lacks stops the program before it hashes anything.
#include <cstdio>
#include <cstdlib>

#include "gost/hash3411.h"

namespace {

struct ForcePath {
    ForcePath() {
        const char* value = std::getenv("LINQETAHASH_BENCH_PATH");
        if (value == nullptr || *value == '\0') {
            return;
        }
        const int path = std::atoi(value);
        if (hash3411_force_path(path) != 0) {
            std::fprintf(stderr, "linqetahash_path: path %s missing in this build or processor\n", value);
            std::exit(2);
        }
    }
};

const ForcePath force_path;

}  // namespace
