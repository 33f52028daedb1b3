#include "test_ui_loop.h"

#include <utility>

namespace zorv_test::windows {

bool TestUiLoop::post(std::function<void()> task) {
    if (!task)
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (quitting_)
            return false;
        queue_.push_back(std::move(task));
    }
    wake_.notify_all();
    return true;
}

int TestUiLoop::run() {
    for (;;) {
        drain();
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
        if (quitting_)
            return 0;
    }
}

void TestUiLoop::quit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_all();
}

void TestUiLoop::setAppId(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    appIds_.push_back(id);
}

void TestUiLoop::installTranslator() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++translatorInstalls_;
}

void TestUiLoop::retranslateAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++retranslations_;
}

size_t TestUiLoop::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

size_t TestUiLoop::drain() {
    size_t ran = 0;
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
    return runAt(last);
}

void TestUiLoop::dropAll() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(queue_);
    }
}

std::vector<std::string> TestUiLoop::appIds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return appIds_;
}

int TestUiLoop::translatorInstalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return translatorInstalls_;
}

int TestUiLoop::retranslations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return retranslations_;
}

}  // namespace zorv_test::windows
