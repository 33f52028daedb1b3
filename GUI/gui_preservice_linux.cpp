#include "gui_preservice_linux.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "common/zorv_log.h"
#include "gui_context.h"
#include "utils/utl_ipc_af_client.h"

std::mutex g_preConnectMutex;
std::condition_variable g_preConnectDone;
bool g_preConnectFinished = false;

namespace {

#define PRE_LOG(...) GetLog()->LOG_WriteToLog(__FILE__, __LINE__, __func__, __VA_ARGS__)

std::atomic<int64_t> preConnectWaitMs{30000};

// A fresh record that carries only the code; the reply is not looked at.
bool SendCode(uint32_t code) {
    ServiceMessageBuffer msg(code);
    return IPC_SendToService(msg.get());
}

void PreConnectThread() {
    if (!SendCode(Request_TunnelSetSettings))
        PRE_LOG("Request_TunnelSetSettings error");
    {
        std::lock_guard<std::mutex> lock(g_preConnectMutex);
        g_preConnectFinished = true;
    }
    g_preConnectDone.notify_all();
}

void TunnelSettingsThread() {
    if (g_GuiContext.needCompliance.load() != 0) {
        std::unique_lock<std::mutex> lock(g_preConnectMutex);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(preConnectWaitMs.load());
        if (!g_preConnectDone.wait_until(lock, deadline, [] { return g_preConnectFinished; }))
            PRE_LOG("Timeout waiting for PreConnectSettings");
    } else if (!SendCode(Request_TunnelSetSettings)) {
        PRE_LOG("Request_TunnelSetSettings error");
    }
    if (!SendCode(Request_UpdateNetwokSettings))
        PRE_LOG("Request_UpdateNetwokSettings error");
}

void StartDetached(void (*body)(), const char* name) {
    try {
        std::thread(body).detach();
    } catch (const std::system_error& e) {
        PRE_LOG("Cannot start the %s thread: %s", name, e.what());
    }
}

}  // namespace

void StartPreConnectThread() { StartDetached(&PreConnectThread, "pre-connect"); }

void StartTunnelSettingsThread() { StartDetached(&TunnelSettingsThread, "tunnel-settings"); }

std::chrono::milliseconds SetPreConnectWait(std::chrono::milliseconds wait) {
    return std::chrono::milliseconds(preConnectWaitMs.exchange(wait.count()));
}
