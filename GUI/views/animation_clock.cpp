#include "animation_clock.h"

#include <QAnimationDriver>
#include <QElapsedTimer>

#include "milliseconds.h"

namespace Zorv::UI {

namespace {

struct ClockState {
    const QAnimationDriver* driver = nullptr;
    qint64 offset = 0;
};

ClockState& state() {
    static ClockState clock;
    return clock;
}

qint64 monotonic_ms() {
    static const QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return origin.elapsed();
}

}  // namespace

qint64 AnimationClock::now_ms() {
    const ClockState& clock = state();
    const qint64 base = clock.driver ? clock.driver->elapsed() : monotonic_ms();
    return saturating_sum(base, clock.offset);
}

void AnimationClock::follow_driver(const QAnimationDriver* driver) {
    state().driver = driver;
}

void AnimationClock::set_offset(qint64 offset_ms) {
    state().offset = offset_ms;
}

qint64 AnimationClock::offset() {
    return state().offset;
}

}  // namespace Zorv::UI
