/*
 * Shares an attempt's counters, texts and authentication replies between threads. The counters are
 * atomics; the texts and the authentication type have a mutex each. A waiter reads
 * authDeliveries() before its request goes out and passes that number to awaitAuthType(), which
 * deliverAuthType() wakes.
 */
#include "attempt_run.h"

#include <utility>

#include "gui_clock.h"

namespace Zorv {

void AttemptRun::beginThread() {
    // The pause is left alone, so the 4000 ms set by usedUp() carries over to later threads.
    requests_.store(0);
    limit_.store(kDefaultLimit);
}

std::string AttemptRun::statusText() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return statusText_;
}

void AttemptRun::setStatusText(std::string text) {
    std::lock_guard<std::mutex> lock(textMutex_);
    statusText_ = std::move(text);
}

std::string AttemptRun::lastErrorId() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return lastErrorId_;
}

void AttemptRun::setLastErrorId(std::string id) {
    std::lock_guard<std::mutex> lock(textMutex_);
    lastErrorId_ = std::move(id);
}

uint64_t AttemptRun::authDeliveries() const {
    std::lock_guard<std::mutex> lock(authMutex_);
    return authDeliveries_;
}

void AttemptRun::deliverAuthType(ConnectCodes::AuthType type) {
    {
        std::lock_guard<std::mutex> lock(authMutex_);
        authType_ = type;
        ++authDeliveries_;
    }
    authDelivered_.notify_all();
}

// With 3 passed in, a delivery that made the count 4 before the wait began already satisfies the
// predicate, even if it repeated the same type.
AttemptRun::AuthTypeWait AttemptRun::awaitAuthType(uint64_t deliveriesBefore, int64_t ms) {
    std::unique_lock<std::mutex> lock(authMutex_);
    const bool received =
        Clock::WaitFor(authDelivered_, lock, ms, [&] { return authDeliveries_ != deliveriesBefore; });
    return {authType_, received};
}

ConnectCodes::AuthType AttemptRun::deliveredAuthType() const {
    std::lock_guard<std::mutex> lock(authMutex_);
    return authType_;
}

void AttemptRun::resetForTest() {
    requests_.store(0);
    limit_.store(kDefaultLimit);
    pauseMs_.store(kPauseMs);
    setStatusText("");
    setLastErrorId("");
    {
        // The delivery count stays: setting it back to 0 would look like a delivery to a waiter
        // holding 3.
        std::lock_guard<std::mutex> lock(authMutex_);
        authType_ = ConnectCodes::kAuthNone;
    }
    otpError_.store(0);
}

}  // namespace Zorv
