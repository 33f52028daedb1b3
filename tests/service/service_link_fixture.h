// A fake service per test, the IPC client pointed at its sockets, the client
// log in a temporary folder, and a dispatcher that records what it is handed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/zorv_log.h"
#include "fake_service.h"
#include "gui_context.h"
#include "test_support.h"
#include "utils/utl_ipc_af_client.h"

namespace zorv_test {

// What the receive thread handed to the dispatcher, in order. A test may
// install `answer` to fill in the record (58 and 59 answers).
struct DispatchLog {
    // The receive thread runs handler() while the test thread asks for counts and codes, so the
    // methods here take this lock around the shared members.
    std::mutex mutex;
    std::vector<ServicePipeMessage_t> records;
    std::function<void(ServicePipeMessage_t&)> answer;

    // One log for the whole process, because the client is given a plain function that carries no
    // object with it. The fixture empties it before and after each test.
    static DispatchLog& instance() {
        static DispatchLog log;
        return log;
    }
    static void handler(ServicePipeMessage_t* msg) {
        DispatchLog& self = instance();
        std::function<void(ServicePipeMessage_t&)> answer;
        {
            std::lock_guard<std::mutex> lock(self.mutex);
            // Copied before an answer changes the record, so the log shows what arrived and not
            // what was sent back.
            self.records.push_back(*msg);
            // The function is copied out and called without the lock: an answer that sleeps must
            // not hold up a test thread waiting in count().
            answer = self.answer;
        }
        if (answer)
            answer(*msg);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return records.size();
    }
    std::vector<uint32_t> codes() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uint32_t> out;
        for (const ServicePipeMessage_t& r : records)
            out.push_back(r.code);
        return out;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        records.clear();
        answer = nullptr;
    }
};

// Polls every 2 ms, so `ready` may run many times and should change nothing. It is tried before
// the clock is looked at, and a condition that already holds returns at once.
inline bool eventually(const std::function<bool()>& ready, int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ServiceLinkTest : public ::testing::Test {
protected:
    explicit ServiceLinkTest(const std::string& scenario = "") : service_(scenario) {}

    void SetUp() override {
        ASSERT_TRUE(service_.started());
        GetLog()->CreateLogFileInDir(logDir_.path().c_str(), "ClientLog.csv");
        IPC_SetSocketDir(service_.socketDir());
        // The client refuses a peer of another uid, and the fake service runs under the test's
        // own.
        IPC_SetServiceUid(::geteuid());
        DispatchLog::instance().reset();
        previousHandler_ = IPC_SetServiceMessageHandler(&DispatchLog::handler);
    }

    void TearDown() override {
        // Closing wakes a receive thread blocked in its read. The wait has to come before the
        // handler is swapped and the log reset, since the thread uses both until it ends.
        CloseIPCSockets();
        EXPECT_TRUE(eventually([] { return IPC_ActiveReceiveThreads() == 0; }));
        IPC_SetServiceMessageHandler(previousHandler_);
        IPC_SetReceiveBufferObserver(nullptr);
        IPC_SetUserNameLookup(nullptr);
        // The link's settings belong to the process, so they are put back for whichever test runs
        // next.
        IPC_SetSocketDir("/var/run/zorvlink");
        IPC_SetServiceUid(0);
        g_ServiceLink.clientId = -1;
        DispatchLog::instance().reset();
    }

    // Registers, starts the receive thread and waits until the service has
    // the whole link.
    void link() {
        // A failed ASSERT here returns from link() alone; the test body still continues.
        ASSERT_TRUE(RegisterInService(0));
        RunServiceMessagesHandler();
        ASSERT_TRUE(eventually([] { return IPC_ActiveReceiveThreads() == 1; }));
    }

    std::string log() const { return read_file(logDir_.file("ClientLog.csv")); }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }

    static bool allDescriptorsClosed() {
        return g_ServiceLink.sock_cl_srv == -1 && g_ServiceLink.sock_srv_cl == -1 &&
               g_ServiceLink.sock_connection == -1;
    }

    TempDir logDir_;
    FakeService service_;
    ServiceMessageHandler previousHandler_ = nullptr;
};

}  // namespace zorv_test
