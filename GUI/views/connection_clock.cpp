#include "connection_clock.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "milliseconds.h"

namespace Zorv::UI {

namespace {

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
