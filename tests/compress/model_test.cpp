// The adaptive code tree and the fixed code, through the kernel's own
// templates: initial codes, adaptation, invariants under long random runs.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "compress/comp_module.h"
#include "compress_modules.h"

namespace ctest {
namespace {

using G = zcomp::Geometry1x3;
using CompModel = zcomp::Compressor<G>::ModelT;
using UnCompModel = zcomp::Decompressor<G>::ModelT;

// Writes the low n bits of code, highest first, and keeps leading zeros: Bits(2, 4) is "0010". The
// decrement inside the condition lets the unsigned index stop after bit 0.
std::string Bits(uint32_t code, uint32_t n) {
    std::string s;
    for (uint32_t i = n; i-- > 0;) {
        s.push_back((code >> i & 1) ? '1' : '0');
    }
    return s;
}

// As a string, a code carries its length too, so one comparison covers both and size() is the
// number of bits. It works for the models of both sides.
template <typename M>
std::string CodeOf(const M& model, uint32_t symbol) {
    uint32_t n = 0;
    const uint32_t code = model.Code(symbol, &n);
    return Bits(code, n);
}

// Every invariant of the tree; the longest code.
template <typename M>
uint32_t CheckTree(const M& m) {
    // Counts never fall as the node index rises, up to the root, which is the last node.
    for (uint32_t i = 0; i < zcomp::kRoot; ++i) {
        EXPECT_LE(m.count(i), m.count(i + 1)) << "node " << i;
    }
    std::set<uint32_t> symbols;
    for (uint32_t n = 0; n < zcomp::kNodes; ++n) {
        const uint32_t c = m.child(n);
        if (c >= zcomp::kLeaf) {
            // node_of holds one node per symbol, so a symbol sitting on two leaves fails here,
            // although the set below would hide the duplicate.
            EXPECT_EQ(m.node_of(c - zcomp::kLeaf), n);
            symbols.insert(c - zcomp::kLeaf);
        } else {
            // An inner node stores the index of the first of two adjacent children. Both must lie
            // below it, so a walk down from the root always ends.
            EXPECT_LT(c + 1, n);
            EXPECT_EQ(c % 2, 0u);
            EXPECT_EQ(m.parent(c), n);
            EXPECT_EQ(m.count(n), m.count(c) + m.count(c + 1)) << "node " << n;
        }
    }
    // With the check of node_of above, this shows that each symbol has exactly one leaf.
    EXPECT_EQ(symbols.size(), zcomp::kSymbols);
    uint32_t longest = 0;
    for (uint32_t s = 0; s < zcomp::kSymbols; ++s) {
        uint32_t n = 0;
        m.Code(s, &n);
        longest = std::max(longest, n);
    }
    return longest;
}

TEST(CompressModel, InitialCodes) {
    std::vector<uint8_t> work(G::Comp::kSize);
    CompModel m(work.data());
    m.Initialise();
    for (uint32_t s = 0; s < zcomp::kSymbols; ++s) {
        // 226 codes of 8 bits and 60 of 9 bits fill the code space exactly: 226/256 + 60/512 = 1.
        EXPECT_EQ(CodeOf(m, s).size(), s < 60 ? 9u : 8u) << s;
    }
    EXPECT_EQ(CodeOf(m, 60), "00000000");
    // The 9-bit codes follow the 8-bit ones: 226 * 2 = 452, which is 111000100 in binary.
    EXPECT_EQ(CodeOf(m, 0), "111000100");
    // The root holds the sum of the leaves, and each of the 286 symbols starts with a count of 1.
    EXPECT_EQ(m.count(zcomp::kRoot), 286u);
    // Four all-ones 32-bit sentinels follow the root count.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.count(zcomp::kNodes + i), 0xFFFFFFFFu);
    }
    std::vector<uint8_t> uwork(G::UnComp::kSize);
    UnCompModel u(uwork.data());
    u.Initialise();
    // The decompressor's counts are 16 bits wide, so its sentinel is too.
    EXPECT_EQ(u.count(zcomp::kNodes), 0xFFFFu);
}

// One literal coded over and over: its code shortens step by step, both
// sides agree, and every other symbol stays decodable.
TEST(CompressModel, RepeatedLiteralShortensItsCode) {
    std::vector<uint8_t> cwork(G::Comp::kSize), uwork(G::UnComp::kSize);
    CompModel c(cwork.data());
    UnCompModel u(uwork.data());
    c.Initialise();
    u.Initialise();
    // Pairs of total updates so far and expected code length. After 300 updates the symbol counts
    // 301 against 285 for the others together, more than half, so one bit is enough.
    const std::pair<int, size_t> steps[] = {{0, 8}, {2, 7}, {21, 4}, {101, 2}, {300, 1}};
    int done = 0;
    for (const auto& [updates, bits] : steps) {
        for (; done < updates; ++done) {
            c.UpdateSymbol(65);
            u.UpdateSymbol(65);
        }
        EXPECT_EQ(CodeOf(c, 65).size(), bits) << updates << " updates";
        // An update moves other symbols as well, so the two sides must agree on the whole alphabet
        // and not just on the repeated literal.
        for (uint32_t s = 0; s < zcomp::kSymbols; ++s) {
            ASSERT_EQ(CodeOf(c, s), CodeOf(u, s)) << "symbol " << s;
        }
    }
    CheckTree(c);
}

TEST(CompressModel, InvariantsHoldOverLongRandomRuns) {
    std::vector<uint8_t> work(G::Comp::kSize);
    CompModel m(work.data());
    m.Initialise();
    std::mt19937 rng(1234);
    // Skewed symbols, so counts, swaps and deep codes all get exercised.
    std::geometric_distribution<uint32_t> skew(0.02);
    uint32_t longest = 0;
    for (int i = 0; i < 100000; ++i) {
        // The remainder folds the long tail of the distribution back into the symbol range.
        const uint32_t s = skew(rng) % zcomp::kSymbols;
        m.UpdateSymbol(s);
        // A full check walks the whole tree, so it runs on every 97th update and on the last 99.
        if (i % 97 == 0 || i > 99900) {
            longest = std::max(longest, CheckTree(m));
            // The expectations in CheckTree do not stop the test, so it ends here and names the
            // first sampled update that failed.
            if (HasFailure()) {
                FAIL() << "after update " << i;
            }
        }
    }
    // Each update adds exactly one to the root. UpdateSymbol does not scale counts down by itself:
    // 100286 no longer fits 16 bits and relies on the compressor's wider counts.
    EXPECT_EQ(m.count(zcomp::kRoot), 286u + 100000u);
    EXPECT_LE(longest, 22u);
    // The lower bound proves that the skew really produced deep codes, without which the upper
    // bound would say little.
    EXPECT_GT(longest, 12u);
}

// The deepest tree counts below 65536 allow: a Fibonacci-like skew.
TEST(CompressModel, NoCodeLongerThan22Bits) {
    std::vector<uint8_t> work(G::Comp::kSize);
    CompModel m(work.data());
    m.Initialise();
    uint32_t a = 1, b = 1;
    // The symbols get 1, 2, 3, 5, 8 and so on updates, on top of their initial count of 1. Testing
    // the sum before adding b keeps the root count below kLimit.
    for (uint32_t s = 0; s < 24 && m.count(zcomp::kRoot) + b < G::kLimit; ++s) {
        for (uint32_t k = 0; k < b; ++k) {
            m.UpdateSymbol(s);
        }
        const uint32_t next = a + b;
        a = b;
        b = next;
    }
    EXPECT_LE(CheckTree(m), 22u);
}

// The code table holds each code left-aligned in 16 bits, and the length table holds the length
// minus 8. Entry 1 is 0010: 0x2000 and 4 - 8 = -4.
TEST(CompressFixedCode, Entries) {
    const struct {
        uint32_t entry;
        const char* bits;
        uint16_t left;
        int8_t len;
    } cases[] = {
        {0, "000", 0x0000, -5},     {1, "0010", 0x2000, -4},          {2, "0011", 0x3000, -4},
        {3, "01000", 0x4000, -3},   {11, "0111000", 0x7000, -1},
        {255, "11111111100", 0xFF80, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zcomp::compress_cod_poi[c.entry], c.left) << c.entry;
        EXPECT_EQ(zcomp::compress_len_poi[c.entry], c.len) << c.entry;
        EXPECT_EQ(Bits(zcomp::FixedBits(c.entry), zcomp::FixedLength(c.entry)), c.bits);
    }
    // Canonical and in order; each slot of the decode table finds its entry.
    for (uint32_t i = 1; i < 256; ++i) {
        // The next code starts where the previous one's range ends. Entry 0 has 3 bits and covers
        // 1 << 13 values, so entry 1 starts at 0x2000.
        EXPECT_EQ(zcomp::compress_cod_poi[i],
                  zcomp::compress_cod_poi[i - 1] + (1u << (8 - zcomp::compress_len_poi[i - 1])));
        EXPECT_GE(zcomp::compress_len_poi[i], zcomp::compress_len_poi[i - 1]);
        const uint32_t w = zcomp::compress_cod_poi[i];
        // The decode table is indexed by the top 11 bits, the longest code length. A shorter code
        // fills a range of slots, of which the first and last are checked: entry 0 takes slots 0
        // to 255.
        EXPECT_EQ(zcomp::kFixedCode.entry[w >> 5], i);
        EXPECT_EQ(zcomp::kFixedCode.entry[(w + (1u << (8 - zcomp::compress_len_poi[i])) - 1) >> 5], i);
    }
    EXPECT_EQ(zcomp::kFixedInvalid, 0xFFA0u);  // 11111111101, ...110, ...111 are no codes
}

// A compressor snapshot keeps the low 16 bits of its 32-bit tables; restoring
// widens them with zeros.
TEST(CompressModel, CompressorSnapshotKeepsLow16Bits) {
    // The target is filled with 0xFF so that upper halves left unwritten by the restore would be
    // noticed.
    std::vector<uint8_t> work(G::Comp::kSize, 0), save(G::kSave, 0), back(G::Comp::kSize, 0xFF);
    CompModel m(work.data());
    m.Initialise();
    // The upper half 0x1234 is there to be lost. The value also breaks the sums of the tree, so
    // this model is only copied and not updated further.
    m.set_count(5, 0x12340007);
    zcomp::Compressor<G>::SaveBuf(save.data(), work.data());
    // Counts follow the history at two bytes each, so count 5 is at offset 10, low byte first.
    EXPECT_EQ(save[G::kHistory + 10], 0x07);
    EXPECT_EQ(save[G::kHistory + 11], 0x00);
    zcomp::Compressor<G>::RestBuf(back.data(), save.data());
    CompModel r(back.data());
    EXPECT_EQ(r.count(5), 0x0007u);
    // The sentinels are the exception to widening with zeros: they must read as full 32-bit ones
    // after a restore, not as 0x0000FFFF.
    EXPECT_EQ(r.count(zcomp::kNodes + 3), 0xFFFFFFFFu);
    EXPECT_EQ(r.child(zcomp::kRoot), m.child(zcomp::kRoot));
}

}  // namespace
}  // namespace ctest
