/*
 * Lets a test decide when and in which order queued UI closures run. The queue is guarded by
 * mutex_, the naming and translation counters by countMutex_, and closures run with neither lock
 * held.
 */
#include "test_ui_loop.h"

#include <utility>

namespace zorv_test::windows {

void TestUiLoop::setAppId(const std::string& id) {
    std::lock_guard<std::mutex> lock(countMutex_);
    appIds_.push_back(id);
}

void TestUiLoop::installTranslator() {
    std::lock_guard<std::mutex> lock(countMutex_);
    ++translatorInstalls_;
}

void TestUiLoop::retranslateAll() {
    std::lock_guard<std::mutex> lock(countMutex_);
    ++retranslations_;
}

size_t TestUiLoop::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

size_t TestUiLoop::drain() {
    size_t ran = 0;
    // Taking index 0 each time also picks up closures posted by the ones just run, so a closure
    // that always reposts itself would keep this from returning.
    while (runAt(0))
        ++ran;
    return ran;
}

bool TestUiLoop::runAt(size_t index) {
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= queue_.size())
            return false;
        // Moved out and erased under the lock, then run after it is released, so the closure may
        // post or run others itself. With a, b and c queued, runAt(1) runs b and leaves a and c.
        task = std::move(queue_[index]);
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    task();
    return true;
}

bool TestUiLoop::runNewest() {
    size_t last;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty())
            return false;
        last = queue_.size() - 1;
    }
    // Called after the block has released mutex_, because runAt() locks it again and std::mutex is
    // not recursive.
    return runAt(last);
}

void TestUiLoop::dropAll() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap delays destruction until the lock is released, so destructors of captured
        // objects can use the loop without deadlocking.
        dropped.swap(queue_);
    }
}

std::vector<std::string> TestUiLoop::appIds() const {
    std::lock_guard<std::mutex> lock(countMutex_);
    return appIds_;
}

int TestUiLoop::translatorInstalls() const {
    std::lock_guard<std::mutex> lock(countMutex_);
    return translatorInstalls_;
}

int TestUiLoop::retranslations() const {
    std::lock_guard<std::mutex> lock(countMutex_);
    return retranslations_;
}

}  // namespace zorv_test::windows
