/*
 * Keeps the process-wide set of tray calls behind one mutex; readers receive a copy, so they run
 * the calls without holding the lock.
 */
#include "trayicon/tray_calls.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& CallsMutex() {
    static std::mutex mutex;
    return mutex;
}

TrayCalls& Calls() {
    static TrayCalls calls;
    return calls;
}

}  // namespace

void set_tray_calls(TrayCalls calls) {
    std::lock_guard<std::mutex> lock(CallsMutex());
    Calls() = std::move(calls);
}

TrayCalls tray_calls() {
    std::lock_guard<std::mutex> lock(CallsMutex());
    return Calls();
}
