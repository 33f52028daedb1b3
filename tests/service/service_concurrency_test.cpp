// Many threads exchanging on both request sockets at once: each reply reaches
// the thread that sent its request, also while the link registers again; a
// break gives up only the link it was meant for, and an exchange the service
// never answers gives its link up at its bound. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service_link_fixture.h"

using namespace Zorv::IPC;

TEST(ServiceConcurrency, EveryReplyReachesItsCaller) {
    zorv_test::TempDir logDir;
    GetLog()->CreateLogFileInDir(logDir.path().c_str(), "ClientLog.csv");
    zorv_test::FakeService service;
    ASSERT_TRUE(service.started());
    ASSERT_TRUE(service.command("echo on"));
    IPC_SetSocketDir(service.socketDir());
    IPC_SetServiceUid(::geteuid());
    ASSERT_TRUE(RegisterInService(0));

    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::atomic<int> mismatches{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches, &failures] {
            const bool connection = t % 2 == 1;
            for (int round = 0; round < kRounds; ++round) {
                ServiceMessageBuffer msg(connection ? Request_Connect : Request_KeepAlive);
                const int32_t marker = t * 1000 + round;
                msg->Ret2 = marker;
                msg->Ret3 = uint32_t(~marker);
                const bool ok = connection ? IPC_Connection(msg.get()) : IPC_SendToService(msg.get());
                if (!ok)
                    ++failures;
                else if (msg->Ret2 != marker || msg->Ret3 != uint32_t(~marker))
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mismatches, 0);

    UnRegisterInService(0);
    IPC_SetSocketDir("/var/run/zorvlink");
    IPC_SetServiceUid(0);
    g_ServiceLink.clientId = -1;
}

namespace {

// The link of a test against a fake service, undone at the end.
struct LinkedService {
    zorv_test::TempDir logDir;
    zorv_test::FakeService service;
    LinkedService() {
        GetLog()->CreateLogFileInDir(logDir.path().c_str(), "ClientLog.csv");
        IPC_SetSocketDir(service.socketDir());
        IPC_SetServiceUid(::geteuid());
    }
    ~LinkedService() {
        CloseIPCSockets();
        IPC_SetSocketDir("/var/run/zorvlink");
        IPC_SetServiceUid(0);
        g_ServiceLink.clientId = -1;
    }
};

// One keep-alive with a marker in Ret2 and Ret3 (echoed by the fake): 1 when
// its own reply came back, 0 when the exchange failed, -1 when another
// caller's reply came back.
int MarkedKeepAlive(int32_t marker, const IPC_SendStarted& started = {}) {
    ServiceMessageBuffer msg(Request_KeepAlive);
    msg->Ret1 = 0x5A5A5A5A;  // never the tail of a registration's name
    msg->Ret2 = marker;
    msg->Ret3 = uint32_t(~marker);
    const bool ok = started ? IPC_SendToService(msg.get(), started) : IPC_SendToService(msg.get());
    if (!ok)
        return 0;
    return msg->Ret2 == marker && msg->Ret3 == uint32_t(~marker) ? 1 : -1;
}

// Whether a byte goes both ways between two ends of a socket pair.
bool Carries(int a, int b) {
    char byte = 'x';
    if (::write(a, &byte, 1) != 1 || ::read(b, &byte, 1) != 1)
        return false;
    return ::write(b, &byte, 1) == 1 && ::read(a, &byte, 1) == 1;
}

}  // namespace

// Requests keep coming on both request sockets while the link registers
// again and again: the first record the service reads on every new socket is
// its registration, every exchange that succeeds gets its own reply, and
// every registration succeeds.
TEST(ServiceConcurrency, RequestsDuringARegistrationWaitForIt) {
    LinkedService linked;
    ASSERT_TRUE(linked.service.started());
    ASSERT_TRUE(linked.service.command("echo on"));
    ASSERT_TRUE(RegisterInService(0));

    std::atomic<bool> stop{false};
    std::atomic<int> served{0}, mismatches{0};
    std::thread requests([&] {
        for (int32_t marker = 1; !stop.load(); ++marker) {
            const int result = MarkedKeepAlive(marker);
            if (result > 0)
                served.fetch_add(1);
            else if (result < 0)
                mismatches.fetch_add(1);
        }
    });
    std::thread connections([&] {
        for (int32_t marker = 1; !stop.load(); ++marker) {
            ServiceMessageBuffer msg(Request_Disconnect);
            msg->Ret1 = 0x5A5A5A5A;
            msg->Ret2 = marker;
            msg->Ret3 = uint32_t(~marker);
            if (IPC_Connection(msg.get()) && (msg->Ret2 != marker || msg->Ret3 != uint32_t(~marker)))
                mismatches.fetch_add(1);
        }
    });
    int registered = 0;
    for (int round = 0; round < 30; ++round) {
        const int before = served.load();
        if (RegisterInService(0))
            ++registered;
        // Each new link carries requests before the next registration.
        if (!zorv_test::eventually([&] { return served.load() > before; })) {
            ADD_FAILURE() << "no request served after registration " << round;
            break;
        }
    }
    stop = true;
    CloseIPCSockets();  // wakes a request still waiting for its reply
    requests.join();
    connections.join();
    EXPECT_EQ(registered, 30);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_TRUE(linked.service.events("not_registration").empty());
    EXPECT_EQ(linked.service.records("in", "", "registration").size(), 31u * 3);
}

// A break meant for a link that is gone touches neither the socket that has
// its descriptor number now nor the link registered after it.
TEST(ServiceConcurrency, ABreakGivesUpOnlyTheLinkOfItsExchange) {
    LinkedService linked;
    ASSERT_TRUE(linked.service.started());
    ASSERT_TRUE(linked.service.command("echo on"));
    ASSERT_TRUE(RegisterInService(0));
    uint64_t used = 0;
    ASSERT_EQ(MarkedKeepAlive(1, [&](uint64_t generation) { used = generation; }), 1);
    EXPECT_EQ(used, IPC_ServiceLinkGeneration());

    // The link is closed and its number goes to an unrelated socket.
    const int number = g_ServiceLink.sock_cl_srv.load();
    CloseIPCSockets();
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    if (pair[0] != number) {  // the lowest free number is usually that one
        ASSERT_EQ(::dup2(pair[0], number), number);
        ::close(pair[0]);
    }
    IPC_BreakServiceLink("late", used);
    EXPECT_TRUE(Carries(number, pair[1]));
    EXPECT_FALSE(IPC_ServiceLinkBroken());
    ::close(number);
    ::close(pair[1]);

    // Nor the next link, while a late break of the old one races its
    // registration and its exchanges.
    std::atomic<bool> stop{false};
    std::thread late([&] {
        while (!stop.load())
            IPC_BreakServiceLink("late", used);
    });
    int served = 0;
    for (int round = 0; round < 20; ++round) {
        if (!RegisterInService(0)) {
            ADD_FAILURE() << "registration " << round << " failed";
            break;
        }
        for (int i = 0; i < 5; ++i)
            served += MarkedKeepAlive(round * 10 + i);
        EXPECT_FALSE(IPC_ServiceLinkBroken());
        CloseIPCSockets();
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        EXPECT_TRUE(Carries(pair[0], pair[1]));
        ::close(pair[0]);
        ::close(pair[1]);
    }
    stop = true;
    late.join();
    EXPECT_EQ(served, 100);

    // A break of the link in use gives it up.
    ASSERT_TRUE(RegisterInService(0));
    IPC_BreakServiceLink("now", IPC_ServiceLinkGeneration());
    EXPECT_TRUE(IPC_ServiceLinkBroken());
    EXPECT_EQ(MarkedKeepAlive(7), 0);
}

// A close while a registration waits for its replies wakes the registration,
// which gives up: the link that was meant to be closed is never published,
// also once the service answers after all.
TEST(ServiceConcurrency, ACloseDuringARegistrationEndsIt) {
    LinkedService linked;
    ASSERT_TRUE(linked.service.started());
    ASSERT_TRUE(linked.service.command("echo on"));
    ASSERT_TRUE(linked.service.command("reg_hold"));
    std::atomic<int> registered{-1};
    std::thread registration([&] { registered = RegisterInService(0) ? 1 : 0; });
    const bool asked =
        zorv_test::eventually([&] { return linked.service.records("in", "", "registration").size() == 3; });
    CloseIPCSockets();
    const bool ended = zorv_test::eventually([&] { return registered.load() != -1; });
    ASSERT_TRUE(linked.service.command("reg_release"));
    registration.join();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(ended) << "the registration went on waiting after the close";
    EXPECT_EQ(registered.load(), 0);
    EXPECT_EQ(g_ServiceLink.sock_cl_srv.load(), -1);
    EXPECT_EQ(g_ServiceLink.sock_srv_cl.load(), -1);
    EXPECT_EQ(g_ServiceLink.sock_connection.load(), -1);
    // The next registration links as usual.
    ASSERT_TRUE(RegisterInService(0));
    EXPECT_EQ(MarkedKeepAlive(3), 1);
}

namespace {

// The clock of the exchanges' bounds in the test below: a wait ends when its
// exchange does, or once the test lets the bound pass.
struct BoundClock {
    static inline std::atomic<int64_t> lastMs{0};
    static inline std::atomic<int> waiting{0};
    static inline std::atomic<bool> passed{false};
    static bool Wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
                     const std::function<bool()>& done) {
        lastMs = ms;
        ++waiting;
        while (!done() && !passed.load())
            cv.wait_for(lock, std::chrono::milliseconds(1));
        --waiting;
        return done();
    }
};

}  // namespace

// An exchange the service reads and never answers waits for its bound, from
// its send, and no longer: then its link is given up, the caller and every
// later exchange on either request socket fail at once, and the link
// registered again serves. A registration has the same bound.
TEST(ServiceConcurrency, AnExchangeNeverAnsweredGivesItsLinkUpAtItsBound) {
    struct Row {
        const char* name;
        uint32_t code;
        bool connection;
        int64_t boundMs;  // 0: the socket's own
    } const rows[] = {
        {"a request", Request_GetFilterState, false, 0},
        {"a keep-alive with a bound of its caller's", Request_KeepAlive, false, 10000},
        {"a connect request", Request_Connect, true, 0},
    };
    const IPC_ExchangeWait previous = IPC_SetExchangeWait(&BoundClock::Wait);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinkedService linked;
        ASSERT_TRUE(linked.service.started());
        ASSERT_TRUE(linked.service.command("no_answer " + std::to_string(row.code)));
        ASSERT_TRUE(RegisterInService(0));
        BoundClock::passed = false;
        std::atomic<int> result{-1};
        std::thread caller([&] {
            ServiceMessageBuffer msg(row.code);
            bool ok;
            if (row.connection)
                ok = IPC_Connection(msg.get());
            else if (row.boundMs != 0)
                ok = IPC_SendToService(msg.get(), IPC_ExchangeOptions::WithBound(row.boundMs));
            else
                ok = IPC_SendToService(msg.get());
            result = ok ? 1 : 0;
        });
        ASSERT_TRUE(linked.service.waitForRecords("in", row.connection ? "connection" : "cl_srv", 1));
        ASSERT_TRUE(zorv_test::eventually([] { return BoundClock::waiting.load() == 1; }));
        const int64_t expected = row.boundMs != 0 ? row.boundMs
                                 : row.connection ? kConnectionExchangeBoundMs
                                                  : kServiceExchangeBoundMs;
        EXPECT_EQ(BoundClock::lastMs.load(), expected);
        EXPECT_EQ(result.load(), -1) << "the exchange ended before its bound";
        EXPECT_FALSE(IPC_ServiceLinkBroken());
        BoundClock::passed = true;
        caller.join();
        EXPECT_EQ(result.load(), 0);
        EXPECT_TRUE(IPC_ServiceLinkBroken());
        EXPECT_TRUE(zorv_test::eventually([] { return BoundClock::waiting.load() == 0; }));
        BoundClock::passed = false;
        const uint32_t other = row.code == Request_KeepAlive ? Request_GetFilterState : Request_KeepAlive;
        {
            ServiceMessageBuffer msg(other);
            EXPECT_FALSE(IPC_SendToService(msg.get()));
            ServiceMessageBuffer disconnect(Request_Disconnect);
            EXPECT_FALSE(IPC_Connection(disconnect.get()));
        }
        CloseIPCSockets();
        ASSERT_TRUE(RegisterInService(0));
        EXPECT_FALSE(IPC_ServiceLinkBroken());
        {
            ServiceMessageBuffer msg(other);
            EXPECT_TRUE(IPC_SendToService(msg.get()));
            ServiceMessageBuffer disconnect(Request_Disconnect);
            EXPECT_TRUE(IPC_Connection(disconnect.get()));
        }
    }
    {
        // A registration whose replies do not come fails at the bound of a
        // request, and the next one goes through.
        SCOPED_TRACE("a registration");
        LinkedService linked;
        ASSERT_TRUE(linked.service.started());
        ASSERT_TRUE(linked.service.command("reg_hold"));
        BoundClock::passed = false;
        std::atomic<int> result{-1};
        std::thread registering([&] { result = RegisterInService(0) ? 1 : 0; });
        ASSERT_TRUE(zorv_test::eventually([] { return BoundClock::waiting.load() == 1; }));
        EXPECT_EQ(BoundClock::lastMs.load(), kServiceExchangeBoundMs);
        ASSERT_TRUE(linked.service.waitForRecords("in", "", 3, "registration"));
        EXPECT_EQ(result.load(), -1) << "the registration ended before its bound";
        BoundClock::passed = true;
        registering.join();
        EXPECT_EQ(result.load(), 0);
        EXPECT_LT(g_ServiceLink.sock_cl_srv.load(), 0);
        BoundClock::passed = false;
        ASSERT_TRUE(linked.service.command("reg_release"));
        EXPECT_TRUE(RegisterInService(0));
    }
    IPC_SetExchangeWait(previous);
}
