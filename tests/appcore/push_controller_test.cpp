// The push prompt's controller on the recording host: its states and the host
// and GuiMain calls of every transition, repeated opening, destruction with a
// prompt open and a set-up that fails midway.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui_main_fixture.h"
#include "push_host.h"
#include "session_state.h"
#include "zorv_windows/authPushController.h"

using namespace zorv_test::appcore;
using zorv_test::app_core::ConnectCalls;
using zorv_test::app_core::DisconnectCalls;
using zorv_test::windows::RecordingPushHost;

static_assert(Zorv::PushHost<RecordingPushHost>);

namespace {

// A host without one of the six members is no push host.
struct NoRetryCallback {
    void on_push_rejected(std::function<void()>);
    void on_push_timed_out(std::function<void()>);
    void show_push(const std::string&, int);
    void expire_push(bool);
    void close_push();
};
static_assert(!Zorv::PushHost<NoRetryCallback>);

class PushControllerTest : public GuiMainTest {
protected:
    void SetUp() override {
        GuiMainTest::SetUp();
        host = std::make_shared<RecordingPushHost>(journal, "host");
        controller = std::make_unique<Zorv::AuthPushController>(host, gui.get());
        // A connect of the user whose push request expired and whose attempt
        // has ended: a retry is what GuiMain waits for.
        useGatedConnect();
        gui->setConnection(true, false);
        ASSERT_EQ(ConnectCalls().size(), 1u);
        armRetry();
        journal->clear();
    }

    // GuiMain takes a retry again: the attempt's push expired, then it ended.
    void armRetry() {
        gui->expirePushAttempt();
        zorv_test::SetAttemptState(0);
        zorv_test::SetThreadRunning(false);
        gui->finishPushAttempt(gui->pushAttemptNow());
        loop->dropAll();
        ASSERT_EQ(gui->pushStateNow(), GuiMain::PushFinishedAfterExpiry);
    }

    // What reached GuiMain since SetUp: nothing, the rejection (closePush,
    // then setConnection(false, false): the push state ends cancelled) or a
    // retry (a new connect whose push waits).
    std::string guiCalls() const {
        if (ConnectCalls().size() > 1)
            return gui->pushStateNow() == GuiMain::PushWaiting ? "retry" : "retry?";
        switch (gui->pushStateNow()) {
        case GuiMain::PushFinishedAfterExpiry:
            return "none";
        case GuiMain::PushCancelled:
            return "reject";
        default:
            return "state " + std::to_string(gui->pushStateNow());
        }
    }

    void run(const std::string& event) {
        if (event == "open")
            controller->open("42", 60);
        else if (event == "open2")
            controller->open("17", 30);
        else if (event == "close")
            controller->close();
        else if (event == "reject")
            controller->reject();
        else if (event == "expire0")
            controller->expire(false);
        else if (event == "expire1")
            controller->expire(true);
        else if (event == "timedOut")
            controller->timedOut();
        else if (event == "retry")
            controller->retry();
        else if (event == "userReject")
            host->reject();
        else if (event == "userTimeOut")
            host->timeOut();
        else if (event == "userRetry")
            host->retry();
        else
            FAIL() << "unknown event " << event;
    }

    // The host's entries, without the user's own.
    std::vector<std::string> hostCalls() const {
        std::vector<std::string> out;
        for (const std::string& entry : journal->startingWith("host."))
            if (entry != "host.userReject" && entry != "host.timeOut" && entry != "host.userRetry")
                out.push_back(entry);
        return out;
    }

    std::shared_ptr<RecordingPushHost> host;
    std::unique_ptr<Zorv::AuthPushController> controller;
};

TEST_F(PushControllerTest, TransitionsMakeTheirHostAndGuiMainCalls) {
    const struct Row {
        const char* events;
        std::vector<std::string> host;
        const char* gui;
        bool open;
        bool canRetry;
    } rows[] = {
        // A closed prompt ignores everything.
        {"reject", {}, "none", false, false},
        {"close", {}, "none", false, false},
        {"expire1 expire0 timedOut retry", {}, "none", false, false},
        {"userReject userTimeOut userRetry", {}, "none", false, false},
        // Open, with the countdown running or over.
        {"open", {"host.show_push(42, 60)"}, "none", true, false},
        {"open expire0", {"host.show_push(42, 60)", "host.expire_push(false)"}, "none", true, false},
        {"open userTimeOut", {"host.show_push(42, 60)", "host.expire_push(false)"}, "none", true, false},
        {"open retry", {"host.show_push(42, 60)"}, "none", true, false},
        {"open timedOut retry userRetry", {"host.show_push(42, 60)", "host.expire_push(false)"}, "none", true,
         false},
        // Retry allowed only after expire(true); timedOut takes it back.
        {"open expire1", {"host.show_push(42, 60)", "host.expire_push(true)"}, "none", true, true},
        {"open timedOut expire1 retry",
         {"host.show_push(42, 60)", "host.expire_push(false)", "host.expire_push(true)"}, "retry", true, true},
        {"open expire1 userRetry", {"host.show_push(42, 60)", "host.expire_push(true)"}, "retry", true, true},
        {"open expire1 timedOut retry",
         {"host.show_push(42, 60)", "host.expire_push(true)", "host.expire_push(false)"}, "none", true, false},
        {"open expire1 expire0 retry",
         {"host.show_push(42, 60)", "host.expire_push(true)", "host.expire_push(false)"}, "none", true, false},
        // Opening an open prompt shows the new code with retry disabled.
        {"open expire1 open2 retry",
         {"host.show_push(42, 60)", "host.expire_push(true)", "host.show_push(17, 30)"}, "none", true, false},
        // Closing: silently, or as the user's rejection.
        {"open close", {"host.show_push(42, 60)", "host.close_push"}, "none", false, false},
        {"open expire1 close retry", {"host.show_push(42, 60)", "host.expire_push(true)", "host.close_push"}, "none",
         false, false},
        {"open reject", {"host.show_push(42, 60)", "host.close_push"}, "reject", false, false},
        {"open expire1 userReject", {"host.show_push(42, 60)", "host.expire_push(true)", "host.close_push"},
         "reject", false, false},
        {"open close reject userReject", {"host.show_push(42, 60)", "host.close_push"}, "none", false, false},
        {"open reject reject close", {"host.show_push(42, 60)", "host.close_push"}, "reject", false, false},
        {"open close expire1 timedOut retry", {"host.show_push(42, 60)", "host.close_push"}, "none", false, false},
        // A closed prompt opens again.
        {"open close open2", {"host.show_push(42, 60)", "host.close_push", "host.show_push(17, 30)"}, "none", true,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.events);
        TearDown();
        SetUp();
        std::istringstream events(row.events);
        for (std::string event; events >> event;) {
            run(event);
            // canRetry only while open.
            EXPECT_TRUE(!controller->retryAllowed() || controller->isOpen()) << "after " << event;
        }
        EXPECT_EQ(hostCalls(), row.host);
        EXPECT_EQ(guiCalls(), row.gui);
        EXPECT_EQ(controller->isOpen(), row.open);
        EXPECT_EQ(controller->retryAllowed(), row.canRetry);
    }
}

TEST_F(PushControllerTest, EachRetryPressReachesGuiMainOnce) {
    controller->open("42", 60);
    controller->timedOut();
    controller->retry();
    EXPECT_EQ(ConnectCalls().size(), 1u);  // not before expire(true)

    controller->expire(true);
    for (size_t press = 1; press <= 3; ++press) {
        host->retry();
        EXPECT_EQ(ConnectCalls().size(), 1 + press);
        armRetry();
    }
    // Retrying changes nothing on the host.
    EXPECT_EQ(hostCalls(), (std::vector<std::string>{"host.show_push(42, 60)", "host.expire_push(false)",
                                                     "host.expire_push(true)"}));
    EXPECT_TRUE(controller->isOpen());
}

TEST_F(PushControllerTest, OpensClosesAndReopensAnyNumberOfTimes) {
    for (int i = 0; i < 200; ++i) {
        controller->open(std::to_string(i), 60);
        if (i % 2)
            controller->expire(true);
        controller->close();
    }
    EXPECT_EQ(journal->startingWith("host.show_push").size(), 200u);
    EXPECT_EQ(journal->count("host.close_push"), 200);
    EXPECT_EQ(journal->count("host.show_push(199, 60)"), 1);
    EXPECT_FALSE(controller->isOpen());
    EXPECT_EQ(guiCalls(), "none");
}

TEST_F(PushControllerTest, TheCodeReachesTheHostUnchanged) {
    const std::string code = "Код \xF0\x9F\x94\x91 <b>&amp;</b>";
    controller->open(code, 5);
    EXPECT_EQ(host->view().code, code);
    EXPECT_EQ(host->view().seconds, 5);
}

TEST_F(PushControllerTest, DestroyingAnOpenPromptClosesItOnceAndLeavesTheHostInert) {
    for (const bool retryAllowed : {false, true}) {
        SCOPED_TRACE(retryAllowed);
        TearDown();
        SetUp();
        controller->open("42", 60);
        controller->expire(retryAllowed);
        journal->clear();

        controller.reset();
        EXPECT_EQ(journal->entries(), std::vector<std::string>{"host.close_push"});
        EXPECT_FALSE(host->view().shown);
        EXPECT_EQ(guiCalls(), "none");
        // Nothing holds the host any more.
        EXPECT_EQ(host.use_count(), 1);

        // A late click or a countdown that ends during teardown reaches nothing.
        host->reject();
        host->timeOut();
        host->retry();
        EXPECT_EQ(hostCalls(), std::vector<std::string>{"host.close_push"});
        EXPECT_EQ(guiCalls(), "none");
        EXPECT_TRUE(DisconnectCalls().empty());
    }
}

TEST_F(PushControllerTest, DestroyingAClosedPromptClosesNothing) {
    controller->open("42", 60);
    controller->close();
    journal->clear();
    controller.reset();
    EXPECT_TRUE(journal->entries().empty());
    EXPECT_EQ(host.use_count(), 1);
}

TEST_F(PushControllerTest, ASetUpThatFailsMidwayLeavesNothingConnected) {
    controller.reset();
    for (const char* member : {"on_push_rejected", "on_push_timed_out", "on_push_retry_requested"}) {
        SCOPED_TRACE(member);
        auto failing = std::make_shared<RecordingPushHost>(journal, "failing");
        failing->failIn(member);
        EXPECT_THROW(std::make_unique<Zorv::AuthPushController>(failing, gui.get()), std::runtime_error);
        failing->failIn("");

        // The handlers installed before the failure were taken back.
        failing->reject();
        failing->timeOut();
        failing->retry();
        EXPECT_EQ(guiCalls(), "none");
        EXPECT_EQ(failing.use_count(), 1);
    }
    EXPECT_TRUE(journal->startingWith("failing.show_push").empty());
}

}  // namespace
