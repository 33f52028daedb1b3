// Build date and date comparison.
#include <gtest/gtest.h>

#include <string>

#include "utils/utl_builddate.h"

namespace {

TEST(BuildDate, NumbersAndText) {
    uint32_t year = 0, month = 0, day = 0;
    utl_bd_GetBuildDate(&year, &month, &day);
    EXPECT_EQ(year, 2026u);
    EXPECT_EQ(month, 10u);
    EXPECT_EQ(day, 22u);
    utl_bd_GetBuildDate(nullptr, &month, nullptr);
    EXPECT_EQ(month, 10u);
    EXPECT_EQ(std::string(utl_bd_GetBuildDateString()), "Oct 22 2026");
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
