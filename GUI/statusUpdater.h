// Publication of the connection status. Whoever changes the status calls
// StatusUpdater::updateStatus from any thread; every update is announced
// through statusChanged, strictly in the order of the calls, each exactly once,
// and never while the updater's own lock is held. The thread that starts
// announcing also carries the updates other threads queue meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "common/zorv_signal.h"
#include "gui_status.h"

namespace Zorv {

class StatusUpdater {
public:
    StatusUpdater() = delete;

    // Queues the status and announces the queue unless another thread is
    // announcing already. Rethrows the first exception a slot threw while
    // this call was announcing, once the queue is empty.
    static void updateStatus(GUIStatus status);
    // updateStatus in two halves, for a caller that decides under a lock of
    // its own: queueStatus queues the status (lastStatus reports it at once)
    // and is true when the caller is to announce the queue, which it does
    // with announceQueued once it has let go of its lock. The order of the
    // queueStatus calls is the order of the announcements.
    static bool queueStatus(GUIStatus status);
    static void announceQueued();
    // The value of the most recent updateStatus call.
    static GUIStatus lastStatus();
    // Monotonic nanoseconds (Clock::Monotonic) at which the status last became
    // Connected from another status; 0 before that.
    static int64_t connectedAt();

    // Never destroyed, nor is the queue: detached threads may publish until
    // the process ends.
    static signal<GUIStatus>& statusChanged;

private:
    static std::mutex& _statusMutex;
    static std::deque<GUIStatus>& _pendingStatuses;
    static std::atomic<int> _lastStatus;
    static std::atomic<int64_t> _connectedAt;
    static bool _dispatching;
};

}  // namespace Zorv
