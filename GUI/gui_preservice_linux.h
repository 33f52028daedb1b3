// The two short-lived threads that tell the service to apply the tunnel
// settings (28) and then the network settings (29) once the gateway has
// granted an access level. With compliance checking the pre-connect thread
// sends 28 as soon as the pre-connect range is reached, and the
// tunnel-settings thread waits for that before it sends 29.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// g_preConnectFinished: the tunnel settings of the current pre-connect phase
// were sent. Read and written only under g_preConnectMutex; g_preConnectDone
// is signalled when it is set.
extern std::mutex g_preConnectMutex;
extern std::condition_variable g_preConnectDone;
extern bool g_preConnectFinished;

// Starts the detached pre-connect thread: sends 28, then sets the flag and
// wakes the waiters, whether or not the send succeeded.
void StartPreConnectThread();
// Starts the detached tunnel-settings thread: with compliance checking waits
// (at most the pre-connect wait, on the monotonic clock) for the flag, else
// sends 28 itself; then sends 29.
void StartTunnelSettingsThread();

// The longest wait of the tunnel-settings thread for the pre-connect thread;
// 30 s. Tests shorten it. Returns the previous value.
std::chrono::milliseconds SetPreConnectWait(std::chrono::milliseconds wait);
