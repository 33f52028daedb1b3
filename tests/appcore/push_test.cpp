// The push-confirmation bookkeeping of the application controller: the state
// transitions, and the prompt closures with their attempt ids.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/zorv_lng.h"
#include "gui_main_fixture.h"
#include "session_state.h"

using namespace zorv_test::appcore;
using zorv_test::app_core::ConnectCalls;
using zorv_test::app_core::DisconnectCalls;

// The numbers are the push states: 0 idle, 1 waiting, 2 expired, 3 finished after expiry, 4
// cancelled. Expiry counts only while waiting, and a retry only from 3; in "begin expire retry"
// the attempt has not finished, so the state stays 2.
TEST_F(GuiMainTest, PushStateTransitions) {
    useGatedConnect();
    struct Row {
        const char* events;
        int32_t state;
    };
    const Row rows[] = {
        {"begin", 1},
        {"begin expire", 2},
        {"begin expire expire", 2},
        {"expire", 0},
        {"begin expire finish", 3},
        {"begin finish", 0},
        {"begin expire finishOld", 2},
        {"begin expire close", 0},
        {"begin expire finish closeAttempt", 0},
        {"begin expire finish closeAttemptOld", 3},
        {"begin expire finish drain", 0},  // no prompt open: the message
        {"begin expire finish retry", 1},  // a new connect begins
        {"begin expire retry", 2},         // nothing to retry yet
        {"begin disconnect", 4},
        {"begin expire finish disconnect", 4},
        {"begin disconnect expire", 4},
        {"begin disconnect finish", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.events);
        ResetClientContext();
        // Closing and then draining brings the state back to 0 and runs what the previous row left
        // queued, so that no closure of one row acts in the next.
        gui->closePush();
        loop->drain();
        unsigned long old = gui->pushAttemptNow();
        std::istringstream events(row.events);
        for (std::string event; events >> event;) {
            // Read anew for each event, since begin moves the current id.
            const unsigned long id = gui->pushAttemptNow();
            if (event == "begin") {
                // Keeps the id from before the new attempt, so finishOld and closeAttemptOld carry
                // one that no longer matches. In "begin expire finishOld" the state therefore
                // stays 2, where finish would make it 3.
                old = id;
                gui->beginPushAttempt();
            } else if (event == "expire") {
                gui->expirePushAttempt();
            } else if (event == "finish") {
                gui->finishPushAttempt(id);
            } else if (event == "finishOld") {
                gui->finishPushAttempt(old);
            } else if (event == "close") {
                gui->closePush();
            } else if (event == "closeAttempt") {
                gui->closePushAttempt(id);
            } else if (event == "closeAttemptOld") {
                gui->closePushAttempt(old);
            } else if (event == "retry") {
                gui->retryPush();
            } else if (event == "disconnect") {
                gui->setConnection(false, false);
            } else if (event == "drain") {
                loop->drain();
            }
        }
        EXPECT_EQ(gui->pushStateNow(), row.state);
    }
}

// Both helpers drain the loop, because the prompt calls are queued and reach the recorded windows
// only then. The id from connectWithPush is what attemptEnds needs to finish that same attempt.
class PushPrompts : public GuiMainTest {
protected:
    // A connect of the user (from the tray or the main window) waiting for a
    // push confirmation whose prompt is on screen.
    unsigned long connectWithPush(bool fromTray) {
        useGatedConnect();
        // The menu is opened first so that a position is known: a prompt at the tray is expected
        // at the same 70, 80.
        gui->showTrayMenu(70, 80);
        loop->drain();
        gui->setConnection(true, fromTray);
        EXPECT_EQ(gated->grants.load(), 1);
        gui->showPush("Подтвердите вход", 45);
        loop->drain();
        return gui->pushAttemptNow();
    }
    // The connection thread ends with the push expired.
    void attemptEnds(unsigned long id) {
        // The session is idle and its thread marked as stopped before the finish is reported, so
        // the queued work that drain runs finds an attempt that is really over.
        zorv_test::SetAttemptState(Zorv::ConnectionSession::Idle);
        zorv_test::SetThreadRunning(false);
        gui->finishPushAttempt(id);
        loop->drain();
    }
};

TEST_F(PushPrompts, ThePromptGoesWhereTheConnectCameFrom) {
    connectWithPush(true);
    EXPECT_EQ(journal->startingWith("push."),
              (std::vector<std::string>{"push.create", "push.setPosition(70, 80)",
                                        "push.open(Подтвердите вход, 45)"}));
    EXPECT_TRUE(gui->promptRecord().pushAtTray);
    EXPECT_FALSE(gui->isOpenTrayMenu());

    // The fixture is rebuilt by hand, so the second half starts with an empty journal and without
    // the popup of the first.
    GuiMainTest::TearDown();
    GuiMainTest::SetUp();
    connectWithPush(false);
    EXPECT_EQ(journal->startingWith("main."),
              (std::vector<std::string>{"main.create", "main.openFocused", "main.showPush(Подтвердите вход, 45)"}));
    EXPECT_EQ(windows->push, nullptr);
}

// Expiry reaches the prompt twice. While the connection thread still runs it is expirePush(false),
// without a retry; once the attempt has ended it is expirePush(true), and only then does the
// user's retry start the second connect.
TEST_F(PushPrompts, AnExpiredRequestOffersARetryThatConnectsLikeTheFirst) {
    for (const bool fromTray : {true, false}) {
        SCOPED_TRACE(fromTray);
        GuiMainTest::TearDown();
        GuiMainTest::SetUp();
        const unsigned long id = connectWithPush(fromTray);
        const std::string prompt = fromTray ? "push." : "main.";
        gui->expirePushAttempt();
        loop->drain();
        EXPECT_TRUE(logged(prompt + "expirePush(false)"));
        attemptEnds(id);
        EXPECT_TRUE(logged(prompt + "expirePush(true)"));
        EXPECT_EQ(gui->pushStateNow(), GuiMain::PushFinishedAfterExpiry);
        EXPECT_EQ(journal->count("main.showMessage(Срок действия запроса истёк)"), 0);

        if (fromTray)
            windows->push->userRetry();
        else
            windows->main->userRetryPush();
        EXPECT_EQ(gated->grants.load(), 2);
        // The retry keeps the origin of the first connect, 2 for the tray and 1 for the main
        // window, so its prompt will appear in the same place.
        EXPECT_EQ(gui->promptRecord().promptPlacement, fromTray ? 2 : 1);
        EXPECT_EQ(gui->pushStateNow(), GuiMain::PushWaiting);
        // The old prompt is closed by now, and the new connect has not yet asked for one.
        EXPECT_FALSE(gui->promptRecord().pushAtTray);
        EXPECT_TRUE(logged(prompt + (fromTray ? "close" : "closePush")));
    }
}

TEST_F(PushPrompts, WithNoPromptOpenTheMainWindowSaysTheRequestExpired) {
    SetLanguageID(0);
    const unsigned long id = connectWithPush(true);
    gui->expirePushAttempt();
    loop->drain();
    windows->push->close();  // the user closed the popup meanwhile
    attemptEnds(id);
    // With no prompt left to offer a retry, the state falls back to idle instead of resting in
    // PushFinishedAfterExpiry.
    EXPECT_EQ(gui->pushStateNow(), GuiMain::PushIdle);
    const std::vector<std::string> main = journal->startingWith("main.");
    ASSERT_GE(main.size(), 2u);
    EXPECT_EQ(main[main.size() - 2], "main.openFocused");
    EXPECT_EQ(main.back(), "main.showMessage(Срок действия запроса истёк)");
}

TEST_F(PushPrompts, AnOlderAttemptIdIsIgnored) {
    const unsigned long old = connectWithPush(true);
    gui->expirePushAttempt();
    gui->showPush("stale text", 10);  // made for the old attempt
    // The new attempt starts while the expiry and the prompt of the old one are still queued. When
    // the loop drains them below, their id no longer matches and they do nothing, just like the
    // finish and close made with the old id.
    const unsigned long current = gui->beginPushAttempt();
    ASSERT_NE(current, old);
    journal->clear();
    gui->finishPushAttempt(old);
    gui->closePushAttempt(old);
    loop->drain();
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(gui->pushStateNow(), GuiMain::PushWaiting);
}

TEST_F(PushPrompts, ClosingAPromptAtTheTrayReopensTheTrayMenu) {
    connectWithPush(true);
    journal->clear();
    gui->closePush();  // the connect succeeded
    loop->drain();
    EXPECT_EQ(entries(), (std::vector<std::string>{"push.close", "tray_menu.setPosition(70, 80)",
                                                   "tray_menu.openFocused"}));
    EXPECT_TRUE(gui->isOpenTrayMenu());
    EXPECT_FALSE(gui->promptRecord().pushAtTray);
}

// A rejection moves the state to cancelled at once, so an expiry that comes in afterwards neither
// touches the prompt nor brings up the message, even when the attempt ends.
TEST_F(PushPrompts, RejectingCancelsTheConnectAndBlocksItsExpiry) {
    const unsigned long id = connectWithPush(false);
    windows->main->userRejectPush();
    loop->drain();
    EXPECT_EQ(gui->pushStateNow(), GuiMain::PushCancelled);
    ASSERT_EQ(DisconnectCalls().size(), 1u);
    EXPECT_EQ(DisconnectCalls()[0].reason, "GUI requested disconnect");
    journal->clear();
    gui->expirePushAttempt();
    loop->drain();
    EXPECT_TRUE(entries().empty());
    attemptEnds(id);
    EXPECT_EQ(journal->count("main.showMessage(Срок действия запроса истёк)"), 0);
}

TEST_F(PushPrompts, APromptIsShownOnlyWhileItsConnectWaits) {
    struct Row {
        const char* name;
        // A plain function pointer is enough, as none of the lambdas captures anything.
        void (*set)(GuiMain&);
    };
    const Row rows[] = {
        {"not waiting", [](GuiMain& g) { g.closePush(); }},
        {"expired", [](GuiMain& g) { g.expirePushAttempt(); }},
        {"not connecting", [](GuiMain&) { zorv_test::SetAttemptState(Zorv::ConnectionSession::Connected); }},
        {"stop requested", [](GuiMain&) { zorv_test::SetStopFlag(true); }},
        {"disconnecting", [](GuiMain&) { zorv_test::SetDisconnecting(true); }},
    };
    useGatedConnect();
    gui->setConnection(true, false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetClientContext();
        zorv_test::SetAttemptState(Zorv::ConnectionSession::Connecting);
        gui->beginPushAttempt();
        gui->showPush("text", 30);
        // The change falls between queuing the prompt and draining the loop. showPush succeeds in
        // queuing in every row, so this shows that the conditions are checked again when the
        // closure runs.
        row.set(*gui);
        journal->clear();
        loop->drain();
        EXPECT_TRUE(journal->startingWith("main.showPush").empty());
    }
}

// A restart returns the new id, or 0 when it refuses. It refuses an id that is not the current one
// (id + 5) and, further down, the right id once the attempt has expired. A successful one closes
// the prompt of the old id.
TEST_F(PushPrompts, ARestartMovesAWaitingAttemptToANewId) {
    const unsigned long id = connectWithPush(true);
    EXPECT_EQ(gui->restartPushAttempt(id + 5), 0u);
    EXPECT_EQ(gui->restartPushAttempt(id), id + 1);
    EXPECT_EQ(gui->pushAttemptNow(), id + 1);
    loop->drain();
    EXPECT_TRUE(logged("push.close"));
    EXPECT_FALSE(gui->promptRecord().pushAtTray);
    gui->expirePushAttempt();
    EXPECT_EQ(gui->restartPushAttempt(id + 1), 0u) << "only a waiting attempt moves";
}
