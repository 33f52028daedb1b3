#include "statusUpdater.h"

#include <exception>

#include "gui_clock.h"

namespace Zorv {

signal<GUIStatus>& StatusUpdater::statusChanged = *new signal<GUIStatus>();
std::mutex& StatusUpdater::_statusMutex = *new std::mutex();
std::deque<GUIStatus>& StatusUpdater::_pendingStatuses = *new std::deque<GUIStatus>();
std::atomic<int> StatusUpdater::_lastStatus{static_cast<int>(GUIStatus::Disconnected)};
std::atomic<int64_t> StatusUpdater::_connectedAt{0};
bool StatusUpdater::_dispatching = false;

void StatusUpdater::updateStatus(GUIStatus status) {
    if (queueStatus(status))
        announceQueued();
}

bool StatusUpdater::queueStatus(GUIStatus status) {
    std::lock_guard<std::mutex> lock(_statusMutex);
    _pendingStatuses.push_back(status);
    if (status == GUIStatus::Connected && _lastStatus.load() != static_cast<int>(GUIStatus::Connected)) {
        const Clock::Reading now = Clock::Monotonic();
        _connectedAt.store(now.sec * 1'000'000'000 + now.nsec);
    }
    // Stored before any slot sees the update.
    _lastStatus.store(static_cast<int>(status));
    if (_dispatching)
        return false;  // the announcing thread carries this update too
    _dispatching = true;
    return true;
}

void StatusUpdater::announceQueued() {
    std::exception_ptr first;
    for (;;) {
        GUIStatus next;
        {
            std::lock_guard<std::mutex> lock(_statusMutex);
            if (_pendingStatuses.empty()) {
                _dispatching = false;
                break;
            }
            next = _pendingStatuses.front();
            _pendingStatuses.pop_front();
        }
        try {
            statusChanged(next);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

GUIStatus StatusUpdater::lastStatus() {
    return static_cast<GUIStatus>(_lastStatus.load());
}

int64_t StatusUpdater::connectedAt() {
    return _connectedAt.load();
}

}  // namespace Zorv
