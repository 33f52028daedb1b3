#include "utils/utl_builddate.h"

namespace {

constexpr uint32_t kBuildYear = 2026;
constexpr uint32_t kBuildMonth = 10;
constexpr uint32_t kBuildDay = 22;
constexpr char kBuildDateText[] = "Oct 22 2026";

}  // namespace

void utl_bd_GetBuildDate(uint32_t* year, uint32_t* month, uint32_t* day) {
    if (year != nullptr)
        *year = kBuildYear;
    if (month != nullptr)
        *month = kBuildMonth;
    if (day != nullptr)
        *day = kBuildDay;
}

const char* utl_bd_GetBuildDateString() {
    return kBuildDateText;
}

int32_t utl_bd_CmpDates(uint32_t y1, uint32_t m1, uint32_t d1, uint32_t y2, uint32_t m2,
                        uint32_t d2) {
    const uint32_t first = y1 * 10000u + m1 * 100u + d1;
    const uint32_t second = y2 * 10000u + m2 * 100u + d2;
    if (first < second)
        return -1;
    return first == second ? 0 : 1;
}

int32_t utl_bd_CmpBuildDate(uint32_t year, uint32_t month, uint32_t day) {
    return utl_bd_CmpDates(kBuildYear, kBuildMonth, kBuildDay, year, month, day);
}
