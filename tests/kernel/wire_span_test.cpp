// The bounds-checked reader and writer of wire bytes at their limits: every
// step fits exactly, or fails without touching a byte, and a failed span
// stays failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cli_span.h"

namespace {

// Drives WireReader and WireWriter through one table of steps, so that each kind of access meets
// the same limits. Read and Write turn a table row into the matching call, and the first two tests
// run each row over a span of exactly its width and over one a byte shorter. The other two tests
// leave the table: one asks for huge lengths after a first step, the other moves with seek and sub
// and opens spans on a null pointer.
enum class Step { U8, U16BE, U16LE, U32BE, U32LE, U64LE, Bytes, Skip };

// The value is also what Write stores. For bytes it stands for the first byte alone, and for skip
// it is the 0 by which Read reports success.
struct StepCase {
    const char* name;
    Step step;
    uint32_t width;  // bytes the step takes
    uint64_t value;  // what it reads from kBytes at offset 0
};

// The bytes all differ, so a wrong order or offset changes the value: the first two give 0x0102
// big-endian and 0x0201 little-endian.
const uint8_t kBytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

const StepCase kSteps[] = {
    {"u8", Step::U8, 1, 0x01},
    {"u16be", Step::U16BE, 2, 0x0102},
    {"u16le", Step::U16LE, 2, 0x0201},
    {"u32be", Step::U32BE, 4, 0x01020304},
    {"u32le", Step::U32LE, 4, 0x04030201},
    {"u64le", Step::U64LE, 8, 0x0807060504030201ull},
    {"bytes(3)", Step::Bytes, 3, 0x01},
    {"skip(5)", Step::Skip, 5, 0},
};

// Folds each kind of result into one number so that a single comparison serves the table. A failed
// skip gives 1, where the other steps give 0 on failure.
uint64_t Read(WireReader& r, const StepCase& c) {
    switch (c.step) {
        case Step::U8:
            return r.u8();
        case Step::U16BE:
            return r.u16be();
        case Step::U16LE:
            return r.u16le();
        case Step::U32BE:
            return r.u32be();
        case Step::U32LE:
            return r.u32le();
        case Step::U64LE:
            return r.u64le();
        case Step::Bytes: {
            const uint8_t* p = r.bytes(c.width);
            return p ? p[0] : 0;
        }
        case Step::Skip:
            return r.skip(c.width) ? 0 : 1;
    }
    return 0;
}

// The casts lose nothing, because each value fits the width of its row. The bytes step copies from
// kBytes, whose first byte is the 0x01 that Read later expects.
bool Write(WireWriter& w, const StepCase& c) {
    switch (c.step) {
        case Step::U8:
            return w.u8(static_cast<uint8_t>(c.value));
        case Step::U16BE:
            return w.u16be(static_cast<uint16_t>(c.value));
        case Step::U16LE:
            return w.u16le(static_cast<uint16_t>(c.value));
        case Step::U32BE:
            return w.u32be(static_cast<uint32_t>(c.value));
        case Step::U32LE:
            return w.u32le(static_cast<uint32_t>(c.value));
        case Step::U64LE:
            return w.u64le(c.value);
        case Step::Bytes:
            return w.bytes(kBytes, c.width);
        case Step::Skip:
            return w.skip(c.width);
    }
    return false;
}

TEST(WireSpanTest, EveryReadFitsExactlyAndFailsOneByteShort) {
    for (const StepCase& c : kSteps) {
        SCOPED_TRACE(c.name);
        // Exactly the width: the value, the span used up and still sound.
        WireReader exact(kBytes, c.width);
        EXPECT_EQ(Read(exact, c), c.value);
        EXPECT_TRUE(exact.ok());
        EXPECT_EQ(exact.pos(), c.width);
        EXPECT_EQ(exact.left(), 0u);

        // One byte short: 0 read, the position kept, the span failed, and
        // every further step fails too, even one that would fit.
        WireReader shortr(kBytes, c.width - 1);
        const uint64_t got = Read(shortr, c);
        EXPECT_EQ(got, c.step == Step::Skip ? 1u : 0u);
        EXPECT_FALSE(shortr.ok());
        EXPECT_EQ(shortr.pos(), 0u);
        // Nothing counts as left after a failure, even though the short u64le span still has 7
        // unread bytes.
        EXPECT_EQ(shortr.left(), 0u);
        EXPECT_EQ(shortr.u8(), 0u);
        // Steps of length zero need no room, so only the failed state can turn them down.
        EXPECT_FALSE(shortr.skip(0));
        EXPECT_EQ(shortr.bytes(0), nullptr);
    }
}

TEST(WireSpanTest, EveryWriteFitsExactlyAndLeavesTheBytesOneByteShort) {
    for (const StepCase& c : kSteps) {
        SCOPED_TRACE(c.name);
        // The extra byte lies just past the limit, and 0xEE does not occur in kBytes, so an
        // overrun shows.
        std::vector<uint8_t> buf(c.width + 1, 0xEE);
        WireWriter exact(buf.data(), c.width);
        EXPECT_TRUE(Write(exact, c));
        EXPECT_TRUE(exact.ok());
        EXPECT_EQ(exact.pos(), c.width);
        EXPECT_EQ(buf[c.width], 0xEE) << "a byte past the limit was written";
        if (c.step != Step::Skip) {
            WireReader back(buf.data(), c.width);
            EXPECT_EQ(Read(back, c), c.value) << "what is written reads back";
        }

        // The vector has the full width although the writer is told one less, so a partial write
        // would land inside it and be seen.
        std::vector<uint8_t> small(c.width, 0xEE);
        WireWriter shortw(small.data(), c.width - 1);
        EXPECT_FALSE(Write(shortw, c));
        EXPECT_FALSE(shortw.ok());
        EXPECT_EQ(shortw.pos(), 0u);
        EXPECT_EQ(small, std::vector<uint8_t>(c.width, 0xEE)) << "a failed write touched bytes";
        EXPECT_FALSE(shortw.u8(0));
        EXPECT_EQ(shortw.reserve(0), nullptr);
    }
}

// In 32 bits, 1 + 0xFFFFFFFF wraps to 0, which would pass a check that compares position plus
// length with the limit.
TEST(WireSpanTest, LengthsNearTheTopOfTheRangeDoNotWrapPastTheLimit) {
    const uint8_t b[4] = {};
    struct {
        const char* name;
        uint32_t first;   // stepped over first
        uint32_t second;  // then asked for
        bool ok;
    } const cases[] = {
        {"all, then nothing", 4, 0, true},
        {"some, then the rest", 1, 3, true},
        {"some, then one more than is left", 1, 4, false},
        {"some, then the largest length", 1, 0xFFFFFFFFu, false},
        {"nothing, then the largest length", 0, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WireReader r(b, sizeof(b));
        ASSERT_TRUE(r.skip(c.first));
        // At the end of the span bytes(0) must still give a pointer, since null means failure.
        EXPECT_EQ(r.bytes(c.second) != nullptr, c.ok);
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(r.pos(), c.ok ? c.first + c.second : c.first);

        uint8_t out[4] = {};
        WireWriter w(out, sizeof(out));
        ASSERT_TRUE(w.skip(c.first));
        EXPECT_EQ(w.zeros(c.second), c.ok);
    }
}

TEST(WireSpanTest, SeekSubAndTheNullSpan) {
    WireReader r(kBytes, sizeof(kBytes));
    EXPECT_TRUE(r.seek(8)) << "the limit itself is a position";
    // Asking with has does not fail the span, as the seek after it still succeeds.
    EXPECT_FALSE(r.has(1));
    EXPECT_TRUE(r.seek(2));
    // The inner span covers 03 04 05 at offsets 2 to 4, and the outer position moves from 2 to 5.
    WireReader inner = r.sub(3);
    EXPECT_EQ(r.pos(), 5u);
    EXPECT_EQ(inner.limit(), 3u);
    EXPECT_EQ(inner.u16be(), 0x0304u);
    EXPECT_EQ(inner.u16be(), 0u) << "the inner span ends at its own limit";
    EXPECT_FALSE(inner.ok());
    EXPECT_TRUE(r.ok()) << "the outer span is not failed by the inner one";
    // Three bytes are left after position 5, so asking for four fails both the new span and the
    // outer one.
    WireReader past = r.sub(4);
    EXPECT_FALSE(past.ok());
    EXPECT_FALSE(r.ok());

    WireReader beyond(kBytes, sizeof(kBytes));
    EXPECT_FALSE(beyond.seek(9));
    EXPECT_FALSE(beyond.ok());

    WireReader none(nullptr, 100);
    // A null pointer makes the limit 0 whatever length is given.
    EXPECT_EQ(none.limit(), 0u);
    EXPECT_EQ(none.u8(), 0u);
    EXPECT_FALSE(none.ok());
    WireWriter nowhere(nullptr, 100);
    EXPECT_FALSE(nowhere.u8(1));
}

}  // namespace
