// The block decoder on chosen and on damaged blocks, in work areas of exactly
// the published size between inaccessible pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "compress_modules.h"

namespace ctest {
namespace {

std::vector<Token> Literals(const std::string& text) {
    std::vector<Token> t;
    for (unsigned char c : text) {
        t.push_back({1, c});
    }
    return t;
}

std::vector<Token> operator+(std::vector<Token> a, const std::vector<Token>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A decompressor work area between guard pages, fed coded blocks.
class Decoder {
public:
    Decoder(const Module& m, bool at_start = false)
        : m_(m), area_(m.uncomp_work_size(), at_start) {
        std::memset(area_.data(), 0, area_.size());
        m_.uncomp_new_buf(area_.data());
    }
    int32_t Feed(const std::vector<uint8_t>& block) {
        std::memcpy(area_.data() + m_.uncomp_input(), block.data(),
                    std::min<size_t>(block.size(), m_.uncomp_max_size()));
        return m_.uncomp_block(area_.data());
    }
    std::vector<uint8_t> Output(int32_t n) const {
        const uint8_t* p = area_.data() + m_.uncomp_output();
        return {p, p + n};
    }
    std::vector<uint8_t> Bytes() const { return {area_.data(), area_.data() + area_.size()}; }
    uint8_t* data() const { return area_.data(); }
    int32_t Consumed() const { return m_.uncomp_get_comp_size(area_.data()); }

private:
    const Module& m_;
    GuardedArea area_;
};

// Random literals: their codes take more bits than the bytes they stand for.
std::vector<Token> Noise(uint32_t n) {
    std::vector<Token> t;
    uint32_t x = 12345;
    for (uint32_t i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        t.push_back({1, x >> 16 & 0xFF});
    }
    return t;
}

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(CompressDecoder, NullWorkArea) {
    for (const Module& m : Modules()) {
        EXPECT_EQ(m.uncomp_block(nullptr), 0);
        EXPECT_EQ(m.uncomp_get_comp_size(nullptr), 0);
        m.uncomp_new_buf(nullptr);
        EXPECT_EQ(m.comp_new_buf(nullptr), nullptr);
    }
}

// Stored blocks, header 0 and headers above the block size are refused
// before anything is touched; the last good consumed size stays.
TEST(CompressDecoder, RejectedHeadersLeaveTheAreaUnchanged) {
    for (const Module& m : Modules()) {
        SCOPED_TRACE(m.name);
        auto coder = MakeTokenCoder(m.name);
        Decoder d(m);
        const std::vector<uint8_t> good = coder->Block(Literals("hello, hello"));
        ASSERT_EQ(d.Feed(good), 12);
        const uint32_t block = m.uncomp_size_block();
        const uint16_t headers[] = {0x8001, 0x0000, static_cast<uint16_t>(block + 1), 0xFFFF,
                                    static_cast<uint16_t>(0x8000 | block)};
        for (uint16_t h : headers) {
            uint8_t* in = d.data() + m.uncomp_input();
            in[0] = static_cast<uint8_t>(h);
            in[1] = static_cast<uint8_t>(h >> 8);
            const std::vector<uint8_t> before = d.Bytes();
            EXPECT_EQ(m.uncomp_block(d.data()), -1) << std::hex << h;
            EXPECT_TRUE(d.Bytes() == before) << std::hex << h;
            EXPECT_EQ(d.Consumed(), static_cast<int32_t>(good.size()));
        }
    }
}

// A header of exactly the block size decodes a full block; the same block
// with one byte more announced is refused.
TEST(CompressDecoder, FullBlock) {
    for (const Module& m : Modules()) {
        SCOPED_TRACE(m.name);
        const uint32_t block = m.uncomp_size_block();
        std::vector<Token> tokens = Literals("xy");
        uint32_t n = 2;
        while (block - n > 254) {
            tokens.push_back({254, 1});
            n += 254;
        }
        tokens.push_back({1, 'z'});
        tokens.push_back({block - n - 1, 0});  // a run up to the block end
        std::vector<uint8_t> expected;
        for (uint32_t i = 0; i + 1 < block - (block - n - 1); ++i) {
            expected.push_back(i % 2 ? 'y' : 'x');
        }
        expected.resize(block, 'z');
        auto coder = MakeTokenCoder(m.name);
        std::vector<uint8_t> coded = coder->Block(tokens);
        Decoder d(m, true);
        ASSERT_EQ(d.Feed(coded), static_cast<int32_t>(block));
        EXPECT_EQ(d.Output(block), expected);
        EXPECT_EQ(d.Consumed(), static_cast<int32_t>(coded.size()));

        Decoder over(m);
        coded[0] = static_cast<uint8_t>(block + 1);
        coded[1] = static_cast<uint8_t>((block + 1) >> 8);
        EXPECT_EQ(over.Feed(coded), -1);
    }
}

// A snapshot restored into an area whose model was never initialised (and
// whose bytes are all 0xCC) goes on exactly like the original.
TEST(CompressDecoder, RestoreIntoAFreshArea) {
    for (const Module& m : Modules()) {
        SCOPED_TRACE(m.name);
        auto coder = MakeTokenCoder(m.name);
        const std::vector<uint8_t> b1 = coder->Block(Literals("abcabcabcabc, the cat sat"));
        const std::vector<uint8_t> b2 =
            coder->Block(Literals("the ") + std::vector<Token>{{10, 20}, {40, 0}});
        Decoder a(m);
        ASSERT_EQ(a.Feed(b1), 25);
        std::vector<uint8_t> save(m.uncomp_save_size());
        m.uncomp_save_buf(save.data(), a.data());

        GuardedArea fresh(m.uncomp_work_size());
        std::memset(fresh.data(), 0xCC, fresh.size());
        m.uncomp_rest_buf(fresh.data(), save.data());
        ASSERT_EQ(a.Feed(b2), 54);
        std::memcpy(fresh.data() + m.uncomp_input(), b2.data(), b2.size());
        ASSERT_EQ(m.uncomp_block(fresh.data()), 54);
        EXPECT_EQ(std::memcmp(fresh.data() + m.uncomp_output(), a.data() + m.uncomp_output(), 54), 0);
        EXPECT_EQ(a.Output(54), Text("the cabc, the " + std::string(40, ' ')));
    }
}

struct Damage {
    const char* what;
    std::vector<Token> tokens;
    int header;  // announced length, -1 for the tokens' own
};

// Damage the format's own checks would miss: each must give -1 with no
// access outside the area, leave the history and flag as they were, and
// keep the last good consumed size.
TEST(CompressDecoder, DamagedBlocksStayInsideTheArea) {
    for (const Module& m : Modules()) {
        const uint32_t history = m.uncomp_output();
        const Damage cases[] = {
            {"fixed position code 11111111111", {{1, 'q'}, {3, kNoPosition}, {0, 0x7FF, 11}}, 4},
            {"fixed extension code 11111111101", {{1, 'q'}, {40, kNoPosition}, {0, 0x7FD, 11}}, 41},
            {"distance 8191", {{1, 'q'}, {3, 8191}}, -1},
            {"distance one before the area", {{1, 'q'}, {3, history + 1}}, -1},
            // The stream so far is the 10 bytes of the good block.
            {"distance one before the valid history", {{1, 'q'}, {3, 11}}, -1},
            {"match longer than the bytes expected", {{1, 'q'}, {20, 0}}, 10},
            {"coded data longer than the block", Noise(m.uncomp_size_block()), -1},
        };
        for (bool at_start : {false, true}) {
            for (const Damage& c : cases) {
                SCOPED_TRACE(std::string(m.name) + ": " + c.what + (at_start ? ", area start" : ""));
                auto coder = MakeTokenCoder(m.name);
                Decoder d(m, at_start);
                const std::vector<uint8_t> good = coder->Block(Literals("0123456789"));
                ASSERT_EQ(d.Feed(good), 10);
                std::vector<uint8_t> bad = coder->Block(c.tokens);
                if (c.header >= 0) {
                    bad[0] = static_cast<uint8_t>(c.header);
                    bad[1] = static_cast<uint8_t>(c.header >> 8);
                }
                const std::vector<uint8_t> before = d.Bytes();
                EXPECT_EQ(d.Feed(bad), -1);
                const std::vector<uint8_t> after = d.Bytes();
                EXPECT_TRUE(std::equal(before.begin(), before.begin() + history, after.begin()))
                    << "history changed";
                EXPECT_EQ(d.Consumed(), static_cast<int32_t>(good.size()));
            }
        }
    }
}

// Blocks of `total` bytes of 's' in all: each a literal and runs of it.
std::vector<std::vector<Token>> Runs(uint32_t total, uint32_t block) {
    std::vector<std::vector<Token>> blocks;
    for (uint32_t fed = 0; fed < total;) {
        const uint32_t size = std::min(block, total - fed);
        std::vector<Token> tokens = {{1, 's'}};
        for (uint32_t n = 1; n < size;) {
            const uint32_t run = std::min(254u, size - n);
            tokens.push_back(run >= 3 ? Token{run, 0} : Token{1, 's'});
            n += run >= 3 ? run : 1;
        }
        blocks.push_back(tokens);
        fed += size;
    }
    return blocks;
}

// A match may reach back to the oldest byte of the stream, never before it:
// what lies there is left over from an earlier stream or was never written.
// Once the stream has filled the history, all of the history is valid.
TEST(CompressDecoder, MatchesReachNoFurtherBackThanTheStream) {
    for (const Module& m : Modules()) {
        const uint32_t history = m.uncomp_output();
        const struct {
            uint32_t before;  // bytes of stream before the block
            bool new_stream;  // then a new stream in the same area
            uint32_t distance;
            const char* output;  // nullptr: refused
        } cases[] = {
            {0, false, 0, "qqqq"},
            {0, false, 1, nullptr},
            {4, false, 4, "qsss"},
            {4, false, 5, nullptr},
            {history + 100, false, history, "qsss"},
            {history + 100, true, 0, "qqqq"},
            {history + 100, true, 1, nullptr},
        };
        for (bool at_start : {false, true}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(::testing::Message() << m.name << ": " << c.before << " bytes, "
                                                  << (c.new_stream ? "a new stream, " : "")
                                                  << "distance " << c.distance
                                                  << (at_start ? ", area start" : ""));
                auto coder = MakeTokenCoder(m.name);
                Decoder d(m, at_start);
                for (const std::vector<Token>& tokens : Runs(c.before, m.uncomp_size_block())) {
                    ASSERT_GT(d.Feed(coder->Block(tokens)), 0);
                }
                if (c.new_stream) {
                    coder = MakeTokenCoder(m.name);
                    m.uncomp_new_buf(d.data());
                }
                const int32_t n = d.Feed(coder->Block({{1, 'q'}, {3, c.distance}}));
                if (c.output == nullptr) {
                    EXPECT_EQ(n, -1);
                } else {
                    ASSERT_EQ(n, 4);
                    EXPECT_EQ(d.Output(4), Text(c.output));
                }
            }
        }
    }
}

// Blocks laid end to end: the consumed size of each tells where the next
// header starts.
TEST(CompressDecoder, ConsumedSizeWalksBlocksLaidEndToEnd) {
    for (const Module& m : Modules()) {
        SCOPED_TRACE(m.name);
        auto coder = MakeTokenCoder(m.name);
        std::vector<uint8_t> stream;
        std::vector<size_t> sizes;
        for (const char* text : {"one", "two two two", "x", "three three"}) {
            const std::vector<uint8_t> b = coder->Block(Literals(text));
            sizes.push_back(b.size());
            stream.insert(stream.end(), b.begin(), b.end());
        }
        Decoder d(m);
        size_t at = 0;
        std::string out;
        for (size_t size : sizes) {
            const std::vector<uint8_t> rest(stream.begin() + at, stream.end());
            const int32_t n = d.Feed(rest);
            ASSERT_GT(n, 0);
            const std::vector<uint8_t> bytes = d.Output(n);
            out.append(bytes.begin(), bytes.end());
            EXPECT_EQ(d.Consumed(), static_cast<int32_t>(size));
            at += d.Consumed();
        }
        EXPECT_EQ(out, "onetwo two twoxthree three");
    }
}

// Work areas are independent: eight threads starting streams and decoding at
// once get what one thread gets (the sanitizer tree with threads checks the
// absence of shared writes).
TEST(CompressDecoder, WorkAreasOnManyThreads) {
    for (const Module& m : Modules()) {
        auto coder = MakeTokenCoder(m.name);
        const std::vector<uint8_t> b1 = coder->Block(Literals("parallel parallel parallel"));
        const std::vector<uint8_t> b2 = coder->Block(std::vector<Token>{{30, 8}, {1, '!'}});
        std::vector<std::vector<uint8_t>> results(8);
        std::vector<std::thread> threads;
        for (auto& r : results) {
            threads.emplace_back([&m, &b1, &b2, &r] {
                std::vector<uint8_t> cwork(m.comp_work_size()), uwork(m.uncomp_work_size());
                for (int i = 0; i < 50; ++i) {
                    m.comp_new_buf(cwork.data());
                    m.uncomp_new_buf(uwork.data());
                    std::memcpy(uwork.data() + m.uncomp_input(), b1.data(), b1.size());
                    const int32_t n1 = m.uncomp_block(uwork.data());
                    std::memcpy(uwork.data() + m.uncomp_input(), b2.data(), b2.size());
                    const int32_t n2 = m.uncomp_block(uwork.data());
                    if (n1 != 26 || n2 != 31) {
                        return;
                    }
                    r.assign(uwork.begin() + m.uncomp_output(), uwork.begin() + m.uncomp_output() + n2);
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        for (const auto& r : results) {
            EXPECT_EQ(r, Text(" parallel parallel parallel pa!"));
        }
    }
}

}  // namespace
}  // namespace ctest
