// Many threads exchanging on both request sockets at once: each reply reaches
// the thread that sent its request. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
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
