#pragma once

#include <cmath>
#include <limits>

#include <QtGlobal>

namespace Zorv::UI {

// later - earlier, saturated at the 64-bit limits instead of wrapping.
inline qint64 saturating_difference(qint64 later, qint64 earlier) {
    qint64 difference = 0;
    if (__builtin_sub_overflow(later, earlier, &difference)) {
        return later > earlier ? std::numeric_limits<qint64>::max()
                               : std::numeric_limits<qint64>::min();
    }
    return difference;
}

// a + b, saturated at the 64-bit limits instead of wrapping.
inline qint64 saturating_sum(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return sum;
}

// Milliseconds as markup holds them (a double) in 64 bits: values beyond the range are taken as
// its limits, fractions are dropped, NaN is 0.
inline qint64 to_milliseconds(double value) {
    // 2^63 is exactly representable; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= limit) {
        return std::numeric_limits<qint64>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(value);
}

}  // namespace Zorv::UI
