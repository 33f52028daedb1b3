// Built with ThreadSanitizer from the module sources: eight threads start
// streams (compressor and decompressor) and decode in their own work areas at
// the same time. Any shared write between them is a reported race.
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "compress_table.h"

namespace {

// "zorv", a match of 8 three back, "!": valid in every module.
const uint8_t kCoded[] = {0x0d, 0x00, 0x3e, 0x33, 0x36, 0x3a, 0xc9, 0x03, 0xf2, 0x80};

}  // namespace

int main() {
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (const ctest::Module& m : ctest::kModuleTable) {
                std::vector<uint8_t> cwork(m.comp_work_size()), uwork(m.uncomp_work_size());
                for (int i = 0; i < 20; ++i) {
                    m.comp_new_buf(cwork.data());
                    m.uncomp_new_buf(uwork.data());
                    std::memcpy(uwork.data() + m.uncomp_input(), kCoded, sizeof kCoded);
                    failures[t] += m.uncomp_block(uwork.data()) != 13;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int f : failures) {
        if (f != 0) {
            std::puts("FAIL: a block decoded wrongly");
            return 1;
        }
    }
    std::puts("8 threads, no failures");
    return 0;
}
