#include "fake_app_core.h"

#include "fake_connect.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace zorv_test::app_core {

namespace {

struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    std::string throwing;
    // These two are atomic because their setters and getters don't take the mutex.
    std::atomic<int> connectResult{0};
    std::atomic<bool> trayMenuOpen{false};
    // Connect and Disconnect in their own words, and what a test runs in them.
    std::vector<ConnectCall> connects;
    std::vector<DisconnectCall> disconnects;
    std::function<int(bool, Zorv::AttemptTicket)> connectHook;
    std::function<void(const DisconnectCall&)> disconnectHook;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().calls;
}

std::vector<std::string> Names() {
    std::vector<std::string> out;
    // The loop runs over a copy taken under the lock, so filtering holds no lock.
    for (const Call& call : Calls())
        if (call.name != "isOpenTrayMenu")
            out.push_back(call.name);
    return out;
}

std::vector<Call> CallsOf(const std::string& name) {
    std::vector<Call> out;
    for (const Call& call : Calls())
        if (call.name == name)
            out.push_back(call);
    return out;
}

void Reset() {
    // Cleared field by field, since a State with a mutex and atomics can't be assigned.
    std::lock_guard<std::mutex> lock(state().mutex);
    state().calls.clear();
    state().throwing.clear();
    state().connectResult = 0;
    state().trayMenuOpen = false;
    state().connects.clear();
    state().disconnects.clear();
    state().connectHook = nullptr;
    state().disconnectHook = nullptr;
}

void SetConnectResult(int result) { state().connectResult = result; }
void SetTrayMenuOpen(bool open) { state().trayMenuOpen = open; }

void SetThrowingCall(const std::string& name) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().throwing = name;
}

void Record(Call call) {
    bool fail;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // An empty name means no failure, even for a call whose own name is empty.
        fail = !state().throwing.empty() && state().throwing == call.name;
        // Copied, not moved: the exception's text below still needs the name.
        state().calls.push_back(call);
    }
    if (fail)
        throw std::runtime_error("stand-in " + call.name + " fails as asked");
}

int ConnectResult() { return state().connectResult; }

std::vector<ConnectCall> ConnectCalls() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().connects;
}

std::vector<DisconnectCall> DisconnectCalls() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().disconnects;
}

void SetConnectHook(std::function<int(bool, Zorv::AttemptTicket)> hook) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().connectHook = std::move(hook);
}

void SetDisconnectHook(std::function<void(const DisconnectCall&)> hook) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().disconnectHook = std::move(hook);
}

std::function<int(bool, Zorv::AttemptTicket)> RecordConnect(const ConnectCall& call) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().connects.push_back(call);
    // Returns a copy made under the lock, so a hook that calls Reset or sets another doesn't
    // destroy itself while running.
    return state().connectHook;
}

std::function<void(const DisconnectCall&)> RecordDisconnect(const DisconnectCall& call) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().disconnects.push_back(call);
    return state().disconnectHook;
}
bool TrayMenuOpen() { return state().trayMenuOpen; }

}  // namespace zorv_test::app_core
