// The block compressor: entry checks, stored and kept blocks, the snapshot
// rules, and round trips through the decoder of the same module.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compress_modules.h"

namespace ctest {
namespace {

using Bytes = std::vector<uint8_t>;

// One stream: a compressor and a decompressor of a module, each area of
// exactly the published size touching a guard page.
class Pair {
public:
    explicit Pair(const Module& m)
        : m_(m), comp_(m.comp_work_size()), uncomp_(m.uncomp_work_size()) {
        std::memset(comp_.data(), 0, comp_.size());
        std::memset(uncomp_.data(), 0, uncomp_.size());
        m_.comp_new_buf(comp_.data());
        m_.uncomp_new_buf(uncomp_.data());
    }

    // The coded block of `block`, or an empty vector for a result <= 0.
    Bytes Compress(const Bytes& block) {
        std::memcpy(comp_.data() + m_.comp_input(), block.data(), block.size());
        const int32_t n = m_.comp_block(comp_.data(), static_cast<int32_t>(block.size()));
        if (n <= 0) {
            return {};
        }
        const uint8_t* out = comp_.data() + m_.comp_output();
        return Bytes(out, out + n);
    }

    // Feeds a coded block to the decompressor as a caller does: stored
    // blocks are taken as they are and restart the decoder.
    Bytes Decompress(const Bytes& coded) {
        const uint32_t header = coded[0] | coded[1] << 8;
        if (header & 0x8000) {
            m_.uncomp_new_buf(uncomp_.data());
            return Bytes(coded.begin() + 2, coded.end());
        }
        std::memcpy(uncomp_.data() + m_.uncomp_input(), coded.data(), coded.size());
        const int32_t n = m_.uncomp_block(uncomp_.data());
        EXPECT_GT(n, 0);
        if (n <= 0) {
            return {};
        }
        EXPECT_EQ(m_.uncomp_get_comp_size(uncomp_.data()), static_cast<int32_t>(coded.size()));
        const uint8_t* out = uncomp_.data() + m_.uncomp_output();
        return Bytes(out, out + n);
    }

    // Compresses and decompresses one block, checking the size bounds.
    void RoundTrip(const Bytes& block) {
        const Bytes coded = Compress(block);
        ASSERT_FALSE(coded.empty());
        const bool stored = coded[1] & 0x80;
        EXPECT_LE(coded.size(), block.size() + (stored ? 2 : 1));
        EXPECT_EQ(Decompress(coded), block);
    }

    uint8_t* comp() const { return comp_.data(); }
    uint8_t* uncomp() const { return uncomp_.data(); }

private:
    const Module& m_;
    GuardedArea comp_, uncomp_;
};

Bytes TextBytes(const std::string& s) {
    return {s.begin(), s.end()};
}

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) {
        x = static_cast<uint8_t>(rng());
    }
    return b;
}

// Repeats, runs and noise, as the property test and other cases use them.
Bytes Mixed(size_t n, std::mt19937& rng) {
    Bytes b;
    const std::string words[] = {"zorvlink ", "tunnel ", "gateway ", "packet ", "\x00\x00\x00\x01"};
    while (b.size() < n) {
        switch (rng() % 4) {
        case 0: {
            const std::string& w = words[rng() % 5];
            b.insert(b.end(), w.begin(), w.end());
            break;
        }
        case 1:
            b.insert(b.end(), rng() % 300, static_cast<uint8_t>(rng()));
            break;
        case 2:
            for (uint32_t i = rng() % 40; i > 0; --i) {
                b.push_back(static_cast<uint8_t>(rng()));
            }
            break;
        default:
            if (b.size() > 10) {
                const size_t from = rng() % b.size(), len = 3 + rng() % 100;
                for (size_t i = 0; i < len; ++i) {
                    b.push_back(b[from + i % (b.size() - from)]);
                }
            }
        }
    }
    b.resize(n);
    return b;
}

TEST(CompressCompressor, EntryChecks) {
    for (const Module& m : Modules()) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.comp_block(nullptr, 10), 0);
        Pair p(m);
        EXPECT_EQ(m.comp_block(p.comp(), 0), 0);
        const Bytes before(p.comp(), p.comp() + m.comp_work_size());
        EXPECT_EQ(m.comp_block(p.comp(), m.comp_size_block() + 1), -1);
        EXPECT_EQ(m.comp_block(p.comp(), -5), -1);
        EXPECT_TRUE(Bytes(p.comp(), p.comp() + m.comp_work_size()) == before);
        // The largest block is taken.
        EXPECT_GT(m.comp_block(p.comp(), m.comp_size_block()), 0);
    }
}

TEST(CompressCompressor, OneByteBlockIsStored) {
    for (const Module& m : Modules()) {
        Pair p(m);
        EXPECT_EQ(p.Compress({0x42}), (Bytes{0x01, 0x80, 0x42}));
    }
}

TEST(CompressCompressor, RepeatedByteCodesToAFewBytes) {
    const Module& m = Modules()[0];
    Pair p(m);
    const Bytes block(1024, 'a');
    const Bytes coded = p.Compress(block);
    ASSERT_FALSE(coded.empty());
    EXPECT_EQ(coded[0] | coded[1] << 8, 1024);
    EXPECT_LE(coded.size(), 20u);  // six tokens
    std::vector<uint8_t> save(m.comp_save_size());
    m.comp_save_buf(save.data(), p.comp());
    EXPECT_EQ(save[6502], 1);  // the model-valid flag
    EXPECT_EQ(p.Decompress(coded), block);
}

// Incompressible data is stored; the next block then starts a fresh model
// and an empty history, exactly like the first block of a new stream.
TEST(CompressCompressor, StoredBlockRestartsTheStream) {
    for (const Module& m : Modules()) {
        SCOPED_TRACE(m.name);
        Pair p(m);
        const Bytes text =
            TextBytes("a line of text, a line of text, and a line of text that goes on");
        p.RoundTrip(text);
        const Bytes noise = Random(m.comp_size_block(), 5);
        const Bytes coded = p.Compress(noise);
        ASSERT_EQ(coded.size(), noise.size() + 2);
        EXPECT_EQ(coded[0] | coded[1] << 8, 0x8000 | static_cast<int>(noise.size()));
        EXPECT_TRUE(std::equal(noise.begin(), noise.end(), coded.begin() + 2));
        EXPECT_EQ(p.Decompress(coded), noise);

        Pair fresh(m);
        const Bytes next = p.Compress(text);
        EXPECT_EQ(next, fresh.Compress(text));
        EXPECT_EQ(p.Decompress(next), text);
    }
}

// A snapshot taken after block k replays blocks k + 1 and k + 2 the same
// way; an empty snapshot restored codes like a new stream.
TEST(CompressCompressor, SnapshotsReplayExactly) {
    for (const Module& m : Modules()) {
        SCOPED_TRACE(m.name);
        std::mt19937 rng(9);
        Pair p(m);
        for (int k = 0; k < 3; ++k) {
            p.RoundTrip(Mixed(m.comp_size_block() / 2, rng));
        }
        std::vector<uint8_t> save(m.comp_save_size());
        m.comp_save_buf(save.data(), p.comp());
        const Bytes b1 = Mixed(m.comp_size_block(), rng), b2 = Mixed(300, rng);
        const Bytes c1 = p.Compress(b1), c2 = p.Compress(b2);
        m.comp_rest_buf(p.comp(), save.data());
        EXPECT_EQ(p.Compress(b1), c1);
        EXPECT_EQ(p.Compress(b2), c2);

        m.comp_new_save(save.data());
        m.comp_rest_buf(p.comp(), save.data());
        Pair fresh(m);
        EXPECT_EQ(p.Compress(b2), fresh.Compress(b2));
    }
}

// What lies in the work area past the block never changes the coded block
// (a snapshot replay or another work area codes a stream the same way).
TEST(CompressCompressor, BytesPastTheBlockDoNotMatter) {
    for (const Module& m : Modules()) {
        SCOPED_TRACE(m.name);
        const Bytes blocks[] = {TextBytes("abcabcab"), TextBytes("xyzxyzxyzxy"),
                                TextBytes("abcabcabcabcab"), TextBytes("aaaaaaa"),
                                TextBytes("the end of the the")};
        std::vector<Bytes> results[3];
        for (int fill = 0; fill < 3; ++fill) {
            GuardedArea work(m.comp_work_size());
            std::mt19937 rng(fill);
            for (size_t i = 0; i < work.size(); ++i) {
                work.data()[i] = fill == 0 ? 0x00 : fill == 1 ? 0xFF : static_cast<uint8_t>(rng());
            }
            m.comp_new_buf(work.data());
            for (const Bytes& b : blocks) {
                // The bytes after this block repeat it, so a comparison running
                // past its end would find a longer match.
                uint8_t* in = work.data() + m.comp_input();
                std::memcpy(in, b.data(), b.size());
                if (fill != 0) {
                    std::memcpy(in + b.size(), b.data(), b.size());
                }
                const int32_t n = m.comp_block(work.data(), static_cast<int32_t>(b.size()));
                ASSERT_GT(n, 0);
                const uint8_t* out = work.data() + m.comp_output();
                results[fill].emplace_back(out, out + n);
            }
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(results[0], results[2]);
    }
}

// Thousands of seeded streams of random block lengths mixing repeats, runs
// and noise, with snapshots and restores at random points: every block comes
// back exact, consumed sizes match, sizes stay within their bounds.
TEST(CompressCompressor, RandomStreamsRoundTrip) {
    for (const Module& m : Modules()) {
        for (uint32_t seed = 0; seed < 700; ++seed) {
            SCOPED_TRACE(std::string(m.name) + " seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            Pair p(m);
            std::vector<uint8_t> csave(m.comp_save_size()), usave(m.uncomp_save_size());
            bool saved = false;
            for (int k = 0; k < 6; ++k) {
                const uint32_t size = rng() % 4 == 0 ? m.comp_size_block()
                                                     : 1 + rng() % m.comp_size_block();
                const Bytes block = Mixed(size, rng);
                switch (rng() % 8) {
                case 0:
                    m.comp_save_buf(csave.data(), p.comp());
                    m.uncomp_save_buf(usave.data(), p.uncomp());
                    saved = true;
                    break;
                case 1:
                    if (saved) {
                        m.comp_rest_buf(p.comp(), csave.data());
                        m.uncomp_rest_buf(p.uncomp(), usave.data());
                    }
                    break;
                case 2:
                    m.comp_new_save(csave.data());
                    m.uncomp_new_save(usave.data());
                    m.comp_rest_buf(p.comp(), csave.data());
                    m.uncomp_rest_buf(p.uncomp(), usave.data());
                    saved = true;
                    break;
                }
                p.RoundTrip(block);
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

}  // namespace
}  // namespace ctest
