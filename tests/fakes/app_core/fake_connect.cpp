#include "fake_connect.h"

#include <mutex>
#include <utility>

namespace zorv_test::app_core {

namespace {

struct State {
    std::mutex mutex;
    std::vector<ConnectCall> connects;
    std::vector<DisconnectCall> disconnects;
    int result = 0;
    std::function<int(bool, unsigned long, unsigned long)> connectHook;
    std::function<void(const DisconnectCall&)> disconnectHook;
};

State& TheState() {
    static State state;
    return state;
}

}  // namespace

std::vector<ConnectCall> ConnectCalls() {
    std::lock_guard<std::mutex> lock(TheState().mutex);
    return TheState().connects;
}

std::vector<DisconnectCall> DisconnectCalls() {
    std::lock_guard<std::mutex> lock(TheState().mutex);
    return TheState().disconnects;
}

void SetConnectResult(int result) {
    std::lock_guard<std::mutex> lock(TheState().mutex);
    TheState().result = result;
}

void SetConnectHook(std::function<int(bool, unsigned long, unsigned long)> hook) {
    std::lock_guard<std::mutex> lock(TheState().mutex);
    TheState().connectHook = std::move(hook);
}

void SetDisconnectHook(std::function<void(const DisconnectCall&)> hook) {
    std::lock_guard<std::mutex> lock(TheState().mutex);
    TheState().disconnectHook = std::move(hook);
}

void Reset() {
    std::lock_guard<std::mutex> lock(TheState().mutex);
    TheState().connects.clear();
    TheState().disconnects.clear();
    TheState().result = 0;
    TheState().connectHook = nullptr;
    TheState().disconnectHook = nullptr;
}

}  // namespace zorv_test::app_core

using namespace zorv_test::app_core;

int Connect(bool autoMode, unsigned long generation, unsigned long attempt) {
    std::function<int(bool, unsigned long, unsigned long)> hook;
    int result;
    {
        std::lock_guard<std::mutex> lock(TheState().mutex);
        TheState().connects.push_back({autoMode, generation, attempt});
        hook = TheState().connectHook;
        result = TheState().result;
    }
    // Outside the lock: a hook may call into the controller, which may call
    // Connect or Disconnect again.
    return hook ? hook(autoMode, generation, attempt) : result;
}

void Disconnect(const char* reason, bool wait, unsigned long generation, unsigned long attempt) {
    const DisconnectCall call{reason != nullptr ? reason : "", reason == nullptr, wait, generation, attempt};
    std::function<void(const DisconnectCall&)> hook;
    {
        std::lock_guard<std::mutex> lock(TheState().mutex);
        TheState().disconnects.push_back(call);
        hook = TheState().disconnectHook;
    }
    if (hook)
        hook(call);
}
