#include "fake_app_core.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace zorv_test::app_core {

namespace {

struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    std::string throwing;
    std::atomic<int> connectResult{0};
    std::atomic<bool> trayMenuOpen{false};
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
    std::lock_guard<std::mutex> lock(state().mutex);
    state().calls.clear();
    state().throwing.clear();
    state().connectResult = 0;
    state().trayMenuOpen = false;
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
        fail = !state().throwing.empty() && state().throwing == call.name;
        state().calls.push_back(call);
    }
    if (fail)
        throw std::runtime_error("stand-in " + call.name + " fails as asked");
}

int ConnectResult() { return state().connectResult; }
bool TrayMenuOpen() { return state().trayMenuOpen; }

}  // namespace zorv_test::app_core
