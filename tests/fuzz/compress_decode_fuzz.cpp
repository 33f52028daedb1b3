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

#include "compress/compress.h"

#ifdef ZORV_FUZZ_GUARDED
#include "compress_modules.h"
#endif

namespace {

struct Decoder {
    void (*new_buf)(void*);
    int32_t (*block)(void*);
    int32_t (*comp_size)(const void*);
    void (*save_buf)(void*, const void*);
    void (*rest_buf)(void*, const void*);
    void (*new_save)(void*);
    int32_t (*work_size)();
    int32_t (*save_size)();
    int32_t (*input)();
    int32_t (*max_size)();
    int32_t (*size_block)();
};

const Decoder kDecoders[] = {
    {UnComp1x3NewBuf, UnComp1x3Block, UnComp1x3GetCompSize, UnComp1x3SaveBuf, UnComp1x3RestBuf,
     UnComp1x3NewSave, UnComp1x3Get_WORKSIZE, UnComp1x3Get_SAVESIZE, UnComp1x3Get_INPUT,
     UnComp1x3Get_MAXSIZE, UnComp1x3Get_SIZEBLOCK},
    {UnComp2x3NewBuf, UnComp2x3Block, UnComp2x3GetCompSize, UnComp2x3SaveBuf, UnComp2x3RestBuf,
     UnComp2x3NewSave, UnComp2x3Get_WORKSIZE, UnComp2x3Get_SAVESIZE, UnComp2x3Get_INPUT,
     UnComp2x3Get_MAXSIZE, UnComp2x3Get_SIZEBLOCK},
    {UnComp8x7NewBuf, UnComp8x7Block, UnComp8x7GetCompSize, UnComp8x7SaveBuf, UnComp8x7RestBuf,
     UnComp8x7NewSave, UnComp8x7Get_WORKSIZE, UnComp8x7Get_SAVESIZE, UnComp8x7Get_INPUT,
     UnComp8x7Get_MAXSIZE, UnComp8x7Get_SIZEBLOCK},
};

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
    const Decoder& d = kDecoders[ZORV_FUZZ_ONLY_MODULE];
#else
    const Decoder& d = kDecoders[data[0] % 3];
#endif
    Area work(d.work_size()), save(d.save_size());
    std::memset(work.data(), 0, d.work_size());
    d.new_buf(work.data());
    d.save_buf(save.data(), work.data());  // only snapshots this side made get restored

    size_t at = 1;
    while (at < size) {
        const uint8_t op = data[at++];
        switch (op % 8) {
        case 0:
            d.new_buf(work.data());
            break;
        case 1:
            d.save_buf(save.data(), work.data());
            break;
        case 2:
            d.rest_buf(work.data(), save.data());
            break;
        case 3:
            d.new_save(save.data());
            break;
        default: {
            if (size - at < 2) {
                return 0;
            }
            size_t n = data[at] | data[at + 1] << 8;
            at += 2;
            n = std::min({n, size - at, static_cast<size_t>(d.max_size())});
            std::memcpy(work.data() + d.input(), data + at, n);
            at += n;
            const int32_t r = d.block(work.data());
            const int32_t used = d.comp_size(work.data());
            if (r < -1 || r > d.size_block() || used < 0 || used > d.max_size()) {
                std::abort();
            }
            break;
        }
        }
    }
    return 0;
}
