// The client's build date and date comparison.
#pragma once

#include <cstdint>

// Writes the build date's year, month and day to the outputs that are not null.
void utl_bd_GetBuildDate(uint32_t* year, uint32_t* month, uint32_t* day);

// The build date as text, "Mon DD YYYY".
const char* utl_bd_GetBuildDateString();

// Compares two dates as the numbers y * 10000 + m * 100 + d: -1 when the first
// is earlier, 0 when they are equal, 1 when it is later.
int32_t utl_bd_CmpDates(uint32_t y1, uint32_t m1, uint32_t d1, uint32_t y2, uint32_t m2,
                        uint32_t d2);

// utl_bd_CmpDates of the build date against the given date: -1 when the given
// date is after the build date, 0 on it, 1 before it.
int32_t utl_bd_CmpBuildDate(uint32_t year, uint32_t month, uint32_t day);
