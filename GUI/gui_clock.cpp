#include "gui_clock.h"

#include <atomic>
#include <chrono>

namespace Zorv::Clock {

namespace {

int64_t RealSteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<SteadyMsSource> source{&RealSteadyMs};

}  // namespace

int64_t SteadyMs() {
    return source.load()();
}

SteadyMsSource SetSteadyMs(SteadyMsSource replacement) {
    return source.exchange(replacement != nullptr ? replacement : &RealSteadyMs);
}

}  // namespace Zorv::Clock
