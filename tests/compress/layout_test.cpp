// The published numbers of the three modules, their banners and the layout
// of their snapshots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compress_modules.h"

namespace ctest {
namespace {

// One row of the numbers a module publishes: sizes and offsets are in bytes, the offsets counted
// from the start of a work area or, for the two flags, of a snapshot. Rows are matched to
// Modules() by index.
struct Expected {
    const char* name;
    int32_t block, max, comp_work, uncomp_work, save, comp_in, comp_out, uncomp_in, uncomp_out;
    // The compressor's flag sits two bytes after the decompressor's, because its snapshot carries
    // one more 16-bit entry, the history start, before the flag: 6500 + 2 = 6502.
    size_t comp_flag, uncomp_flag;
};

// The columns depend on each other, so a changed block size moves several. For 1x3, max is 1024 +
// 2 for the header, comp_out is 3072 + 1026 = 4098, and uncomp_in is 3072 + 1024 + 16 = 4112.
const Expected kExpected[] = {
    {"1x3", 1024, 1026, 26340, 10928, 6504, 3072, 4098, 4112, 3072, 6502, 6500},
    {"2x3", 2048, 2050, 29412, 12976, 6504, 3072, 5122, 5136, 3072, 6502, 6500},
    {"8x7", 8704, 8706, 63264, 30748, 10964, 7530, 16236, 16250, 7530, 10960, 10958},
};

TEST(CompressLayout, GettersGiveTheGeometry) {
    // An assertion rather than an expectation, since the loop indexes both lists up to 3.
    ASSERT_EQ(Modules().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Module& m = Modules()[i];
        const Expected& e = kExpected[i];
        SCOPED_TRACE(m.name);
        EXPECT_STREQ(m.name, e.name);
        EXPECT_EQ(m.comp_size_block(), e.block);
        EXPECT_EQ(m.uncomp_size_block(), e.block);
        EXPECT_EQ(m.uncomp_max_size(), e.max);
        EXPECT_EQ(m.comp_work_size(), e.comp_work);
        EXPECT_EQ(m.uncomp_work_size(), e.uncomp_work);
        EXPECT_EQ(m.comp_save_size(), e.save);
        // Both sides share one snapshot size, which lets NewSaveClearsOnlyTheFlag size its buffer
        // from the compressor alone.
        EXPECT_EQ(m.uncomp_save_size(), e.save);
        EXPECT_EQ(m.comp_input(), e.comp_in);
        EXPECT_EQ(m.comp_output(), e.comp_out);
        EXPECT_EQ(m.uncomp_input(), e.uncomp_in);
        EXPECT_EQ(m.uncomp_output(), e.uncomp_out);
    }
}

TEST(CompressLayout, Banners) {
    for (const Module& m : Modules()) {
        const std::string id = std::string("(") + m.name + "), ";
        const std::string comp = m.comp_banner, uncomp = m.uncomp_banner;
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(comp.rfind("\n\rCompression Module, 1.0c, " + id, 0), 0u) << comp;
        EXPECT_EQ(uncomp.rfind("\n\rDecompression Module, 1.0c, " + id, 0), 0u) << uncomp;
        EXPECT_EQ(comp.substr(comp.size() - 2), "\n\r");
        EXPECT_EQ(uncomp.substr(uncomp.size() - 2), "\n\r");
    }
}

// NewSave writes the flag byte and nothing else.
TEST(CompressLayout, NewSaveClearsOnlyTheFlag) {
    for (size_t i = 0; i < 3; ++i) {
        const Module& m = Modules()[i];
        SCOPED_TRACE(m.name);
        struct Side {
            void (*new_save)(void*);
            size_t flag;
        } sides[] = {{m.comp_new_save, kExpected[i].comp_flag},
                     {m.uncomp_new_save, kExpected[i].uncomp_flag}};
        for (const Side& side : sides) {
            // A nonzero filler makes a stray cleared byte show up as a difference.
            std::vector<uint8_t> save(m.comp_save_size(), 0xA5);
            side.new_save(save.data());
            std::vector<uint8_t> expected(save.size(), 0xA5);
            expected[side.flag] = 0;
            EXPECT_EQ(save, expected);
        }
    }
}

// A snapshot restored and taken again gives the same bytes, on both sides,
// with the flag at its published place.
TEST(CompressLayout, SaveRestoreSaveIsStable) {
    for (size_t i = 0; i < 3; ++i) {
        const Module& m = Modules()[i];
        SCOPED_TRACE(m.name);
        auto coder = MakeTokenCoder(m.name);
        std::vector<Token> tokens;
        // 300 literals and a match of 40 give the 340 bytes expected below.
        for (uint32_t k = 0; k < 300; ++k) {
            tokens.push_back({1, k * 7 % 251});
        }
        // Distance 0 means the last byte written, so 13 reaches 14 bytes back. The match is longer
        // than that and reads bytes it has itself produced.
        tokens.push_back({40, 13});
        const std::vector<uint8_t> block = coder->Block(tokens);

        std::vector<uint8_t> work(m.uncomp_work_size(), 0);
        m.uncomp_new_buf(work.data());
        std::copy(block.begin(), block.end(), work.begin() + m.uncomp_input());
        ASSERT_EQ(m.uncomp_block(work.data()), 340);

        // Both snapshots start with the same filler, so bytes that saving leaves alone compare
        // equal.
        std::vector<uint8_t> first(m.uncomp_save_size(), 0x5A), second(first);
        m.uncomp_save_buf(first.data(), work.data());
        EXPECT_EQ(first[kExpected[i].uncomp_flag], 1);
        // The filler differs from the first area's zeros, so state that the restore failed to
        // carry over would show in the second snapshot.
        std::vector<uint8_t> other(m.uncomp_work_size(), 0xEE);
        m.uncomp_rest_buf(other.data(), first.data());
        m.uncomp_save_buf(second.data(), other.data());
        EXPECT_EQ(first, second);
        // The bytes beyond the flag are no part of a snapshot.
        EXPECT_EQ(first.back(), 0x5A);

        std::vector<uint8_t> cwork(m.comp_work_size(), 0x33), cfirst(m.comp_save_size(), 0x5A);
        std::vector<uint8_t> csecond(cfirst);
        m.comp_new_buf(cwork.data());
        m.comp_save_buf(cfirst.data(), cwork.data());
        // No block has been compressed since comp_new_buf, so the flag is still clear.
        EXPECT_EQ(cfirst[kExpected[i].comp_flag], 0);
        std::vector<uint8_t> cother(m.comp_work_size(), 0xEE);
        m.comp_rest_buf(cother.data(), cfirst.data());
        m.comp_save_buf(csecond.data(), cother.data());
        EXPECT_EQ(cfirst, csecond);
        // The history start travels as the entry after the child links.
        const size_t history = kExpected[i].comp_in;
        // The entry is stored low byte first. For 1x3 it lies at 3072 + 2286 + 1142 = 6500 and
        // holds 3072, the bytes 00 0C.
        EXPECT_EQ(cfirst[history + 2286 + 571 * 2] | cfirst[history + 2286 + 571 * 2 + 1] << 8,
                  static_cast<int>(history));
    }
}

}  // namespace
}  // namespace ctest
