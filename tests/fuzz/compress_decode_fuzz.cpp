// Fuzz target: the block decompressors fed arbitrary coded blocks.
//
// Input: byte 0 picks the module (1x3, 2x3, 8x7), then operations on one work
// area of exactly the published size:
//   op % 8 == 0   UnCompNewBuf
//   op % 8 == 1   UnCompSaveBuf into the save area
//   op % 8 == 2   UnCompRestBuf from the save area
//   op % 8 == 3   UnCompNewSave on the save area
//   otherwise     a coded block: two bytes give how many of the following
//                 bytes go to the input offset, then UnCompBlock
// Decoding goes on after a rejected block. A result must be -1 or a length
// up to the block size with a consumed size inside the coded-block bound.
// With ZORV_FUZZ_GUARDED (the replay test) the areas lie between guard pages.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress_table.h"

#ifdef ZORV_FUZZ_GUARDED
#include "compress_modules.h"
#endif

namespace {

#ifdef ZORV_FUZZ_GUARDED
struct Area {
    explicit Area(size_t n) : guarded(n) {}
    uint8_t* data() { return guarded.data(); }
    ctest::GuardedArea guarded;
};
#else
struct Area {
    explicit Area(size_t n) : bytes(n) {}
    uint8_t* data() { return bytes.data(); }
    std::vector<uint8_t> bytes;
};
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
#ifdef ZORV_FUZZ_ONLY_MODULE
    const ctest::Module& m = ctest::kModuleTable[ZORV_FUZZ_ONLY_MODULE];
#else
    const ctest::Module& m = ctest::kModuleTable[data[0] % 3];
#endif
    Area work(m.uncomp_work_size()), save(m.uncomp_save_size());
    std::memset(work.data(), 0, m.uncomp_work_size());
    m.uncomp_new_buf(work.data());
    m.uncomp_save_buf(save.data(), work.data());  // only snapshots this side made get restored

    size_t at = 1;
    while (at < size) {
        const uint8_t op = data[at++];
        switch (op % 8) {
        case 0:
            m.uncomp_new_buf(work.data());
            break;
        case 1:
            m.uncomp_save_buf(save.data(), work.data());
            break;
        case 2:
            m.uncomp_rest_buf(work.data(), save.data());
            break;
        case 3:
            m.uncomp_new_save(save.data());
            break;
        default: {
            if (size - at < 2) {
                return 0;
            }
            size_t n = data[at] | data[at + 1] << 8;
            at += 2;
            n = std::min({n, size - at, static_cast<size_t>(m.uncomp_max_size())});
            std::memcpy(work.data() + m.uncomp_input(), data + at, n);
            at += n;
            const int32_t r = m.uncomp_block(work.data());
            const int32_t used = m.uncomp_get_comp_size(work.data());
            if (r < -1 || r > m.uncomp_size_block() || used < 0 || used > m.uncomp_max_size()) {
                std::abort();
            }
            break;
        }
        }
    }
    return 0;
}
