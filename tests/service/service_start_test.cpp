// Initialize in the test's own process against the fake service: the
// registration retried while the service is down, and the failures after
// registering, which leave the termination handling uninstalled.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "common/zorv_globals.h"
#include "gui_service.h"
#include "service_link_fixture.h"

namespace {

using namespace std::chrono_literals;
using zorv_test::ServiceLinkTest;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class ServiceStart : public ServiceLinkTest {
protected:
    void SetUp() override {
        ServiceLinkTest::SetUp();
        std::snprintf(installDir, sizeof installDir, "%s", "/before/the/start");
        std::memset(versionText, 0, sizeof versionText);
        previousWait_ = SetRegisterRetryWait(kWait);
    }
    void TearDown() override {
        SetRegisterRetryWait(previousWait_);
        installDir[0] = '\0';
        ServiceLinkTest::TearDown();
    }

    static constexpr std::chrono::milliseconds kWait{150};
    std::chrono::milliseconds previousWait_{};
};

TEST(ServiceStartWaits, RegistrationIsRetriedEveryFiveSecondsAndTheStartEverySecond) {
    const auto registerWait = SetRegisterRetryWait(1ms);
    const auto startWait = SetInitializeRetryWait(1ms);
    SetRegisterRetryWait(registerWait);
    SetInitializeRetryWait(startWait);
    EXPECT_EQ(registerWait, 5000ms);
    EXPECT_EQ(startWait, 1000ms);
}

TEST_F(ServiceStart, AServiceDownAtFirstIsTriedOnceEveryWaitUntilItIsUp) {
    ASSERT_TRUE(service_.command("vanish"));
    // The information request fails afterwards, so no termination handling is
    // installed in the test's process.
    ASSERT_TRUE(service_.command("set info_ok 0"));
    const uint64_t start = zorv_test::monotonic_ms();
    auto result = std::async(std::launch::async, [] { return Initialize(); });
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(service_.command("return"));
    const uint64_t up = zorv_test::monotonic_ms();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), -4);

    const std::string text = log();
    EXPECT_EQ(Count(text, "Try to register in service..."), 1u);
    EXPECT_EQ(Count(text, "OK! Succesfully registered!"), 1u);
    // One attempt at the start and one after every wait while it was down:
    // never two attempts without a wait between them.
    const size_t failed = Count(text, "Connect client-server socket failed: ");
    EXPECT_GE(failed, 2u);
    EXPECT_LE(failed, (up - start) / uint64_t(kWait.count()) + 1);
    EXPECT_EQ(service_.records("in", "", "registration").size(), 3u);
}

struct FailureCase {
    const char* name;
    const char* knob;
    int result;
    const char* logLine;
    bool installDirChanged;
    size_t requests;  // requests the service read on its request socket
};

class ServiceStartFailures : public ServiceStart, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ServiceStartFailures, EndWithTheirCodeAndLogLine) {
    const FailureCase& c = GetParam();
    ASSERT_TRUE(service_.command("set install_dir /opt/from-the-service"));
    ASSERT_TRUE(service_.command(c.knob));
    EXPECT_EQ(Initialize(), c.result);
    EXPECT_TRUE(logHas(c.logLine)) << log();
    EXPECT_FALSE(logHas("Current QETA connection state is"));
    EXPECT_EQ(std::string(installDir), c.installDirChanged ? "/opt/from-the-service" : "/before/the/start");
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", c.requests));
    const auto requests = service_.records("in", "cl_srv");
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests[0]["decoded"]["code"], 22);
    // The receive thread was started and stays until the caller closes the
    // link.
    EXPECT_EQ(IPC_ActiveReceiveThreads(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceStartFailures,
    ::testing::Values(
        FailureCase{"InformationUnreadable", "set info_ok 0", -4, "Get info from registry failed!", false, 1},
        FailureCase{"DroppedBeforeTheInformation", "close_on 22", -3, "Can't connect to Service!", false, 1},
        FailureCase{"DroppedBeforeTheFilterState", "close_on 1", -6, "Can't connect to Service!", true, 2}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
