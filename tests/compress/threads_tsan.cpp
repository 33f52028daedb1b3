// Built with ThreadSanitizer from the module sources: eight threads start
// streams (compressor and decompressor) and decode in their own work areas at
// the same time. Any shared write between them is a reported race.
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "compress/compress.h"

namespace {

// "zorv", a match of 8 three back, "!": valid in every module.
const uint8_t kCoded[] = {0x0d, 0x00, 0x3e, 0x33, 0x36, 0x3a, 0xc9, 0x03, 0xf2, 0x80};

struct Module {
    void* (*comp_new_buf)(void*);
    void (*uncomp_new_buf)(void*);
    int32_t (*uncomp_block)(void*);
    int32_t (*comp_work)();
    int32_t (*uncomp_work)();
    int32_t (*uncomp_input)();
};

const Module kModules[] = {
    {Comp1x3NewBuf, UnComp1x3NewBuf, UnComp1x3Block, Comp1x3Get_WORKSIZE, UnComp1x3Get_WORKSIZE,
     UnComp1x3Get_INPUT},
    {Comp2x3NewBuf, UnComp2x3NewBuf, UnComp2x3Block, Comp2x3Get_WORKSIZE, UnComp2x3Get_WORKSIZE,
     UnComp2x3Get_INPUT},
    {Comp8x7NewBuf, UnComp8x7NewBuf, UnComp8x7Block, Comp8x7Get_WORKSIZE, UnComp8x7Get_WORKSIZE,
     UnComp8x7Get_INPUT},
};

}  // namespace

int main() {
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (const Module& m : kModules) {
                std::vector<uint8_t> cwork(m.comp_work()), uwork(m.uncomp_work());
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
