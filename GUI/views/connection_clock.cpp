#include "connection_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Zorv::UI {

namespace {

qint64 saturating_difference(qint64 later, qint64 earlier) {
    qint64 difference = 0;
    if (__builtin_sub_overflow(later, earlier, &difference)) {
        return later > earlier ? std::numeric_limits<qint64>::max()
                               : std::numeric_limits<qint64>::min();
    }
    return difference;
}

qint64 to_milliseconds(double value) {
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

QString two_digits(qint64 value) {
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

ConnectionClockReading ConnectionClock::read(qint64 connected_at_ms, qint64 now_ms) {
    const qint64 d = saturating_difference(now_ms, connected_at_ms);
    ConnectionClockReading reading;
    if (d > 0) {
        const qint64 seconds = d / 1000;
        reading.elapsed_seconds =
            static_cast<int>(std::min<qint64>(seconds, std::numeric_limits<std::int32_t>::max()));
        reading.tick_interval = static_cast<int>(1000 - d % 1000 + 20);
    }
    return reading;
}

QString ConnectionClock::clock_text(int elapsed_seconds) {
    const qint64 s = std::max(elapsed_seconds, 0);
    return two_digits(s / 3600) + QLatin1Char(':') + two_digits(s / 60 % 60) + QLatin1Char(':') +
           two_digits(s % 60);
}

ConnectionClockReading ConnectionClock::reading(double connected_at_ms, double now_ms) const {
    return read(to_milliseconds(connected_at_ms), to_milliseconds(now_ms));
}

}  // namespace Zorv::UI
