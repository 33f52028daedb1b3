// Build date and date comparison.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "utils/utl_builddate.h"

namespace {

// The text and the numbers state one date: the text spells the numbers the
// way the compiler's date does ("Oct 22 2026", the day padded with a blank),
// and the build date compares equal to itself.
TEST(BuildDate, TextSpellsTheNumbers) {
    uint32_t year = 0, month = 0, day = 0;
    utl_bd_GetBuildDate(&year, &month, &day);
    ASSERT_GE(month, 1u);
    ASSERT_LE(month, 12u);
    ASSERT_GE(day, 1u);
    ASSERT_LE(day, 31u);
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char expected[32];
    std::snprintf(expected, sizeof expected, "%s %2u %u", kMonths[month - 1], day, year);
    EXPECT_STREQ(utl_bd_GetBuildDateString(), expected);
    EXPECT_EQ(utl_bd_CmpBuildDate(year, month, day), 0);

    // An output that is not asked for may be null.
    uint32_t only_month = 0;
    utl_bd_GetBuildDate(nullptr, &only_month, nullptr);
    EXPECT_EQ(only_month, month);
}

TEST(BuildDate, Comparisons) {
    struct Case {
        uint32_t y1, m1, d1, y2, m2, d2;
        int32_t expected;
    };
    const Case cases[] = {
        {2026, 10, 22, 2026, 10, 22, 0}, {2026, 10, 21, 2026, 10, 22, -1},
        {2026, 11, 1, 2026, 10, 31, 1},  {2025, 12, 31, 2026, 1, 1, -1},
        {2027, 1, 1, 2026, 12, 31, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utl_bd_CmpDates(c.y1, c.m1, c.d1, c.y2, c.m2, c.d2), c.expected)
            << c.y1 << "-" << c.m1 << "-" << c.d1 << " vs " << c.y2 << "-" << c.m2 << "-" << c.d2;
    }
    EXPECT_EQ(utl_bd_CmpBuildDate(2026, 10, 23), -1);
    EXPECT_EQ(utl_bd_CmpBuildDate(2026, 10, 22), 0);
    EXPECT_EQ(utl_bd_CmpBuildDate(2025, 12, 31), 1);
}

}  // namespace
