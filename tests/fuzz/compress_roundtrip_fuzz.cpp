// Fuzz target: every block the compressors make must come back exact.
//
// Input: byte 0 picks the module (1x3, 2x3, 8x7), then operations on one
// compressor and one decompressor work area of exactly the published sizes:
//   op % 8 == 0   snapshot both sides
//   op % 8 == 1   restore both sides from the last snapshot (if any)
//   op % 8 == 2   empty snapshot on both sides, restored
//   otherwise     a block: two bytes give its length (1 to the block size),
//                 its bytes follow (repeated when the input runs short)
// The decompressor is reset after every stored block, as a caller does. A
// block that does not come back, a wrong consumed size or a coded block over
// its bound aborts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress_fuzz_area.h"
#include "compress_table.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const ctest::Module& m = FuzzModule(data[0]);
    const uint32_t block = m.comp_size_block();
    FuzzArea comp(m.comp_work_size()), uncomp(m.uncomp_work_size());
    FuzzArea csave(m.comp_save_size()), usave(m.uncomp_save_size());
    std::memset(comp.data(), 0, m.comp_work_size());
    std::memset(uncomp.data(), 0, m.uncomp_work_size());
    m.comp_new_buf(comp.data());
    m.uncomp_new_buf(uncomp.data());
    bool saved = false;

    size_t at = 1;
    while (at + 3 <= size) {
        const uint8_t op = data[at++];
        switch (op % 8) {
        case 0:
            m.comp_save_buf(csave.data(), comp.data());
            m.uncomp_save_buf(usave.data(), uncomp.data());
            saved = true;
            continue;
        case 1:
            if (saved) {
                m.comp_rest_buf(comp.data(), csave.data());
                m.uncomp_rest_buf(uncomp.data(), usave.data());
            }
            continue;
        case 2:
            m.comp_new_save(csave.data());
            m.uncomp_new_save(usave.data());
            m.comp_rest_buf(comp.data(), csave.data());
            m.uncomp_rest_buf(uncomp.data(), usave.data());
            saved = true;
            continue;
        default:
            break;
        }
        const uint32_t length = 1 + (data[at] | data[at + 1] << 8) % block;
        at += 2;
        const size_t have = std::max<size_t>(1, size - at);
        uint8_t* in = comp.data() + m.comp_input();
        for (uint32_t i = 0; i < length; ++i) {
            in[i] = at + i % have < size ? data[at + i % have] : 0;
        }
        const std::vector<uint8_t> original(in, in + length);
        at += std::min<size_t>(length, size - at);

        const int32_t n = m.comp_block(comp.data(), static_cast<int32_t>(length));
        const uint8_t* coded = comp.data() + m.comp_output();
        const uint32_t header = coded[0] | coded[1] << 8;
        if (n < 3 || (header & 0x7FFF) != length) {
            std::abort();
        }
        if (header & 0x8000) {
            if (static_cast<uint32_t>(n) != length + 2 ||
                std::memcmp(coded + 2, original.data(), length) != 0) {
                std::abort();
            }
            m.uncomp_new_buf(uncomp.data());
            continue;
        }
        if (static_cast<uint32_t>(n) > length + 1) {
            std::abort();
        }
        std::memcpy(uncomp.data() + m.uncomp_input(), coded, n);
        if (m.uncomp_block(uncomp.data()) != static_cast<int32_t>(length) ||
            m.uncomp_get_comp_size(uncomp.data()) != n ||
            std::memcmp(uncomp.data() + m.uncomp_output(), original.data(), length) != 0) {
            std::abort();
        }
    }
    return 0;
}
