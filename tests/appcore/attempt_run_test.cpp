// The attempt's run record: its count and limit start afresh with each
// connection thread while the longer pause stays, its texts are read as whole
// copies, and a delivered authentication type reaches an attempt waiting for it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "attempt_run.h"

using Zorv::AttemptRun;
namespace Codes = Zorv::ConnectCodes;

TEST(AttemptRun, ConstructionValues) {
    const AttemptRun run;
    EXPECT_EQ(run.requests(), 0u);
    EXPECT_EQ(run.limit(), 10u);
    EXPECT_EQ(run.pauseMs(), 2000);
    EXPECT_EQ(run.statusText(), "");
    EXPECT_EQ(run.lastErrorId(), "");
    EXPECT_EQ(run.authDeliveries(), 0u);
    EXPECT_EQ(run.deliveredAuthType(), Codes::kAuthNone);
    EXPECT_EQ(run.otpError(), 0);
}

TEST(AttemptRun, EachThreadCountsAfreshWhileTheLongerPauseStays) {
    AttemptRun run;
    EXPECT_EQ(run.countRequest(), 1u);
    EXPECT_EQ(run.countRequest(), 2u);
    run.setLimit(1);
    run.usedUp();
    run.beginThread();
    EXPECT_EQ(run.requests(), 0u);
    EXPECT_EQ(run.limit(), 10u);
    EXPECT_EQ(run.pauseMs(), 4000) << "the longer pause is for the rest of the program's run";
}

TEST(AttemptRun, TextsAreReadAsWholeCopiesWhileOtherThreadsWriteThem) {
    AttemptRun run;
    const std::string a(200, 'a');
    const std::string b(300, 'b');
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            run.setStatusText(i % 2 ? a : b);
            run.setLastErrorId(i % 2 ? "01-0129-0" : "01-0000-0");
        }
    });
    for (int i = 0; i < 20000; ++i) {
        const std::string text = run.statusText();
        ASSERT_TRUE(text.empty() || text == a || text == b);
        const std::string id = run.lastErrorId();
        ASSERT_TRUE(id.empty() || id == "01-0129-0" || id == "01-0000-0");
    }
    writer.join();
}

TEST(AttemptRun, ADeliveredAuthTypeReachesTheWaitingAttempt) {
    AttemptRun run;
    run.deliverAuthType(Codes::kAuthDomain);
    // Taken before the request goes out: only what comes after counts.
    const uint64_t before = run.authDeliveries();
    std::thread dispatcher([&] { run.deliverAuthType(Codes::kAuthOtp); });
    const AttemptRun::AuthTypeWait got = run.awaitAuthType(before, 60000);
    dispatcher.join();
    EXPECT_TRUE(got.received);
    EXPECT_EQ(got.type, Codes::kAuthOtp);
    EXPECT_EQ(run.authDeliveries(), before + 1);

    // Nothing delivered within the wait: the last delivered type.
    const AttemptRun::AuthTypeWait none = run.awaitAuthType(run.authDeliveries(), 10);
    EXPECT_FALSE(none.received);
    EXPECT_EQ(none.type, Codes::kAuthOtp);
}
