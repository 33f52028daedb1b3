// The walk of a TLV element area: every element that fits is met in order,
// and the first whose head or value runs past the area ends the walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cli_tlv.h"

namespace {

struct WalkCase {
    const char* name;
    std::vector<uint8_t> area;
    std::vector<uint8_t> types;  // the elements met, in order
};

const WalkCase kWalks[] = {
    {"empty area", {}, {}},
    {"one element filling the area", {0x14, 0x00, 0x02, 0x00, 0xAA, 0xBB}, {0x14}},
    {"an empty value, then another",
     {0x05, 0x00, 0x00, 0x00, 0x06, 0x02, 0x01, 0x00, 0x7F},
     {0x05, 0x06}},
    {"a head cut short after one element", {0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01}, {0x05}},
    {"a value one byte past the area",
     {0x05, 0x00, 0x01, 0x00, 0x01, 0x06, 0x00, 0x02, 0x00, 0x01},
     {0x05}},
    {"a length near the top of the range", {0x05, 0x00, 0xFF, 0xFF, 0x01, 0x02}, {}},
};

TEST(TlvWalkTest, MeetsTheElementsThatFitAndStopsAtTheFirstThatDoesNot) {
    for (const WalkCase& c : kWalks) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> area = c.area;
        TlvWalk walk(area.data(), static_cast<uint32_t>(area.size()));
        std::vector<uint8_t> met;
        TlvElement e;
        while (walk.Next(&e)) {
            met.push_back(e.type());
            EXPECT_EQ(e.value, e.head + TLV_HEAD);
            EXPECT_LE(e.value + e.len, area.data() + area.size());
        }
        EXPECT_EQ(met, c.types);
        EXPECT_FALSE(walk.Next(&e)) << "a walk that ended stays ended";
    }
}

TEST(TlvWalkTest, FindsTheFirstOfATypeAndLeavesItsBytesWritable) {
    std::vector<uint8_t> area = {0x18, 0x02, 0x01, 0x00, 0x11, 0x18, 0x00, 0x01, 0x00, 0x22};
    TlvWalk walk(area.data(), static_cast<uint32_t>(area.size()));
    TlvElement e;
    ASSERT_TRUE(walk.Find(0x18, &e));
    EXPECT_EQ(e.head, area.data());
    EXPECT_EQ(e.flags(), TLV_ENCRYPTED);
    ASSERT_EQ(e.len, 1u);
    e.value[0] = 0x33;
    EXPECT_EQ(area[4], 0x33);
    ASSERT_TRUE(walk.Find(0x18, &e)) << "the walk goes on from the element found";
    EXPECT_EQ(e.value[0], 0x22);
    EXPECT_FALSE(walk.Find(0x18, &e));

    TlvWalk none(nullptr, 16);
    EXPECT_FALSE(none.Find(0x18, &e)) << "a null area holds no element";
}

}  // namespace
