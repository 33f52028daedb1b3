/*
 * Records calls to the fallback tray icon in one list that a mutex guards. Each replaced function
 * passes a Call to Record, which appends it and wakes AwaitCalls, so a test can wait for calls
 * made on the frontend's own threads. Reset empties the list between tests.
 */
#include "fake_tray_fallback.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "trayicon/trayicon_linux.h"

namespace zorv_test::tray_fallback {

namespace {

std::mutex mutex;
std::condition_variable changed;
std::vector<Call> calls;

void Record(Call call) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    // Notified after unlocking, so a woken AwaitCalls can take the mutex at once.
    changed.notify_all();
}

}  // namespace

std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
}

std::vector<std::string> Updates() {
    std::vector<std::string> out;
    for (const Call& call : Calls())
        if (call.kind == Call::Update)
            out.push_back(std::to_string(call.icon) + (call.visible ? ":shown" : ":hidden"));
    return out;
}

// The count covers calls of all kinds since the last Reset, and calls made before the wait count
// too.
bool AwaitCalls(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return calls.size() >= count; });
}

void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
}

}  // namespace zorv_test::tray_fallback

using zorv_test::tray_fallback::Call;

void prepare_linux_tray_fallback() {
    zorv_test::tray_fallback::Record(Call{Call::Prepare});
}

void update_linux_tray_fallback(int icon_id, bool visible) {
    zorv_test::tray_fallback::Record(Call{Call::Update, icon_id, visible});
}

void shutdown_linux_tray_fallback() {
    zorv_test::tray_fallback::Record(Call{Call::Shutdown});
}
