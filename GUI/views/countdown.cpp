#include "countdown.h"

#include <algorithm>

#include "milliseconds.h"

namespace Zorv::UI {

int Countdown::start_seconds(qint64 requested) {
    return static_cast<int>(std::clamp<qint64>(requested, 0, max_seconds));
}

qint64 Countdown::deadline_ms(qint64 now_ms, int seconds) {
    return saturating_sum(now_ms, qint64{start_seconds(seconds)} * 1000);
}

int Countdown::seconds_left(qint64 deadline_ms, qint64 now_ms) {
    const qint64 rest = saturating_difference(deadline_ms, now_ms);
    if (rest <= 0) {
        return 0;
    }
    const qint64 whole = rest / 1000 + (rest % 1000 != 0 ? 1 : 0);
    return static_cast<int>(std::min<qint64>(whole, max_seconds));
}

int Countdown::seconds(double requested) const {
    return start_seconds(to_milliseconds(requested));
}

double Countdown::deadline(double now_ms, int seconds) const {
    return static_cast<double>(deadline_ms(to_milliseconds(now_ms), seconds));
}

int Countdown::remaining(double deadline_ms, double now_ms) const {
    return seconds_left(to_milliseconds(deadline_ms), to_milliseconds(now_ms));
}

}  // namespace Zorv::UI
