#include "gui_ui_loop.h"

#include <utility>

namespace Zorv {

bool HeadlessUiLoop::post(std::function<void()> task) {
    if (!task)
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (quitting_)
            return false;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

int HeadlessUiLoop::run() {
    std::deque<std::function<void()>> left;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
            if (quitting_)
                break;
            std::function<void()> task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            // Released before the lock is taken again: a closure's captures
            // may post or quit when they are destroyed.
            task = nullptr;
            lock.lock();
        }
        left.swap(queue_);
    }
    // Dropped outside the lock for the same reason.
    left.clear();
    return 0;
}

void HeadlessUiLoop::quit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_all();
}

}  // namespace Zorv
