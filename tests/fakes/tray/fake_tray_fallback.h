// Recording stand-ins for the fallback tray icon's functions that the tray
// frontend calls (prepare_linux_tray_fallback, update_linux_tray_fallback,
// shutdown_linux_tray_fallback), for tests of the real frontend. Every call
// is kept in order; any thread.
#pragma once

#include <string>
#include <vector>

namespace zorv_test::tray_fallback {

struct Call {
    enum Kind { Prepare, Update, Shutdown } kind;
    int icon = -1;         // for Update
    bool visible = false;  // for Update
};

std::vector<Call> Calls();
// The updates as "<icon>:<shown|hidden>", in order.
std::vector<std::string> Updates();
// Waits in real time (at most timeoutMs) until at least `count` calls were
// made; false when they were not.
bool AwaitCalls(size_t count, int timeoutMs = 10000);
void Reset();

}  // namespace zorv_test::tray_fallback
