/*
 * Polls the session every millisecond against a steady-clock deadline, so a change of the system
 * time cannot stretch or shorten the wait.
 */
#include "attempt_end.h"

#include <chrono>
#include <thread>

#include "connection_session.h"

namespace zorv_test::windows {

bool WaitUntilNoAttemptRuns() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Zorv::ConnectionSession::instance().threadRunning()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zorv_test::windows
