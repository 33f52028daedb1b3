// The pre-connect and tunnel-settings threads that the access-level message
// starts, as the fake service journals their requests.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "dispatcher_fixture.h"

namespace {

using zorv_test::DispatcherTest;

// Checks which of requests 28 and 29 go out, and in what order, as the access level enters the
// pre-connect or the connected range; the last number of the delivered message says whether
// compliance applies. The fixture shortens the pre-connect wait to 400 ms and clears the shared
// finished flag, which is touched only under its mutex here. Because detached threads send the
// requests, the tests poll the journal, and TearDown lets it go quiet before the old wait is
// restored.
class PreConnect : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        previousWait_ = SetPreConnectWait(std::chrono::milliseconds(400));
        std::lock_guard<std::mutex> lock(g_preConnectMutex);
        g_preConnectFinished = false;
    }
    void TearDown() override {
        // The detached threads end after their last request.
        EXPECT_TRUE(zorv_test::eventually([this] { return settled(); }, 10000));
        SetPreConnectWait(previousWait_);
        DispatcherTest::TearDown();
    }

    // Codes of the requests on the client-to-service socket, in order.
    std::vector<int> requests() {
        std::vector<int> codes;
        for (const auto& r : service_.records("in", "cl_srv"))
            codes.push_back(r["decoded"]["code"]);
        return codes;
    }
    // Counts the journalled requests twice, 50 ms apart, and takes an equal count as quiet. This
    // blocks for those 50 ms, and a request that comes later than that is not seen, so tests first
    // wait for the records they expect.
    bool settled() {
        const size_t n = requests().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return requests().size() == n;
    }
    static bool finished() {
        std::lock_guard<std::mutex> lock(g_preConnectMutex);
        return g_preConnectFinished;
    }

    std::chrono::milliseconds previousWait_{};
};

TEST_F(PreConnect, WithComplianceTheTunnelSettingsComeFromThePreConnectThread) {
    link();
    deliver("send 64 0 2 1");  // the pre-connect range of the compliance group
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", 1));
    // The connected level is delivered only once the flag is set, so the tunnel-settings step has
    // nothing left to wait for and must not log a timeout.
    ASSERT_TRUE(zorv_test::eventually([] { return finished(); }));
    deliver("send 64 0 40 1");  // the connected range
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", 2));
    ASSERT_TRUE(settled());
    EXPECT_EQ(requests(), (std::vector<int>{28, 29}));
    EXPECT_FALSE(logHas("Timeout waiting for PreConnectSettings"));
    EXPECT_EQ(statuses(), (std::vector<Zorv::GUIStatus>{Zorv::GUIStatus::PreConnect, Zorv::GUIStatus::Connected}));
    EXPECT_EQ(zorv_test::tray::LastIcon(), 3);
}

TEST_F(PreConnect, AHungPreConnectRequestTimesOutAndTheNetworkSettingsFollowIt) {
    // The 2000 ms delay outlasts the fixture's 400 ms wait, so the timeout is logged while request
    // 28 is still unanswered.
    ASSERT_TRUE(service_.command("delay 28 2000"));
    link();
    deliver("send 64 0 2 1");
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", 1));
    deliver("send 64 0 40 1");
    ASSERT_TRUE(zorv_test::eventually([this] { return logHas("Timeout waiting for PreConnectSettings"); }));
    // 29 waits for the send lock that the hung 28 holds.
    EXPECT_EQ(requests(), std::vector<int>{28});
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", 2));
    EXPECT_EQ(requests(), (std::vector<int>{28, 29}));
    const auto replies = service_.records("out", "cl_srv");
    const auto asked = service_.records("in", "cl_srv");
    ASSERT_FALSE(replies.empty());
    // Comparing seq across both directions shows that the reply to 28 left the service before 29
    // reached it: the timeout ends the wait for the flag, not the turn on the socket.
    EXPECT_LT(replies[0]["seq"].get<int>(), asked[1]["seq"].get<int>());
    EXPECT_TRUE(zorv_test::eventually([] { return finished(); }));
}

TEST_F(PreConnect, WithoutComplianceTheTunnelSettingsThreadSendsBoth) {
    link();
    deliver("send 64 0 40 0");
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", 2));
    ASSERT_TRUE(settled());
    EXPECT_EQ(requests(), (std::vector<int>{28, 29}));
    EXPECT_FALSE(logHas("Timeout waiting for PreConnectSettings"));
}

TEST_F(PreConnect, WithoutComplianceAPreConnectLevelOnlyClearsTheFlag) {
    {
        // The flag starts out true, so finding it false after the delivery shows that the message
        // cleared it; SetUp's own reset would otherwise hide a missing clear.
        std::lock_guard<std::mutex> lock(g_preConnectMutex);
        g_preConnectFinished = true;
    }
    link();
    deliver("send 64 0 2 0");
    EXPECT_FALSE(finished());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(statuses(), std::vector<Zorv::GUIStatus>{Zorv::GUIStatus::PreConnect});
}

TEST_F(PreConnect, FailedRequestsAreLoggedAndTheFlagIsSetAnyway) {
    ASSERT_TRUE(service_.command("close_on 28"));
    link();
    deliver("send 64 0 2 1");
    // The flag has to be set after a failed request too, or the later tunnel-settings step would
    // sit out its whole wait.
    ASSERT_TRUE(zorv_test::eventually([] { return finished(); }));
    EXPECT_TRUE(zorv_test::eventually([this] { return logHas("Request_TunnelSetSettings error"); }));
    deliver("send 64 0 40 1");
    EXPECT_TRUE(zorv_test::eventually([this] { return logHas("Request_UpdateNetwokSettings error"); }));
}

}  // namespace
