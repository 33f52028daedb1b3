// Second factor, one-time-password errors and push confirmation on the road
// through the fake service: the authentication type the service sends while
// the connect request is open picks the prompt, the answer starts the next
// attempt, and an expired push ends with the retry offer.
#include <string>
#include <vector>

#include "connect_fixture.h"
#include "gui_service.h"
#include "session_state.h"

using namespace zorv_test::connect;
using zorv_test::windows::SecondFactorAnswer;

namespace {

// The prompt the main window was asked for: "main.showSecondFactor(<type>, ...".
int PromptShown(const zorv_test::windows::WindowJournal& journal) {
    // The journal lists calls in order, and a test may have asked for more than one prompt. The
    // last entry is used, so the result is the prompt asked for most recently.
    const std::vector<std::string> shown = journal.startingWith("main.showSecondFactor(");
    if (shown.empty())
        return -1;
    // The text after the opening bracket starts with the type, and stoi stops at the comma behind
    // it: "main.showSecondFactor(2, ..." gives 2. The -1 for no prompt cannot be mistaken for a
    // type, since the types expected here start at 0.
    return std::stoi(shown.back().substr(std::string("main.showSecondFactor(").size()));
}

}  // namespace

// Runs one connect per row on the same client and service. What a row changes is reset at the top
// of the loop, and each row is brought back to idle before the next, so the order of the rows does
// not matter.
TEST_F(ConnectTest, TheAuthenticationTypeAndTheProfilePickThePrompt) {
    struct Row {
        const char* name;
        const char* flags;  // Ret1 of 60, or nullptr: none is sent
        uint8_t typeExt;
        int error;
        int prompt;         // -1: no prompt, the failure is final
        // The log line that names the chosen branch. It stays empty in the row without a prompt,
        // where it is not checked.
        std::string line;
    };
    // The type from the 60 is weighed before the profile's typeExt: typeExt 2 gives prompt 3 under
    // 0x300 but prompt 0 under 0x500. A pair that matches no branch still gets a prompt, the
    // fallback 2. Errors -15 and -16 both open one, except for typeExt 131.
    const std::vector<Row> rows = {
        {"OTP, code", "0x300", 1, -16, 2, "Second factor window: OTP. auth_type=3. type_ext=1. profile id=7"},
        {"OTP, token", "0x300", 2, -15, 3, "Second factor window: HWOTP. auth_type=3. type_ext=2. profile id=7"},
        {"OTP, other kind", "0x300", 5, -16, 2,
         "Second factor window: OTP (FALLBACK - no branch matched). auth_type=3. type_ext=5. profile id=7"},
        {"domain", "0x500", 2, -16, 0, "Second factor window: Domain. auth_type=2. type_ext=2. profile id=7"},
        {"password", "0x100", 1, -15, 2,
         "Second factor window: OTP (FALLBACK - no branch matched). auth_type=1. type_ext=1. profile id=7"},
        {"no 60 within 3 s", nullptr, 1, -16, 2,
         "Second factor window: OTP (FALLBACK - no branch matched). auth_type=0. type_ext=1. profile id=7"},
        {"no second factor for 131", "0x300", 131, -16, -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        journal->clear();
        // No type may carry over between rows: the row without a 60 expects auth_type=0, although
        // the row before it was sent 0x100.
        AttemptRecord().resetForTest();
        Profile profile = UsableProfile();
        profile.type_ext = row.typeExt;
        SetActiveProfile(profile);
        // The service counts connects across rows. Without the reset, "during_connect 1" would not
        // mean this row's first connect.
        ASSERT_TRUE(service.command("connect_reset"));
        if (row.flags != nullptr) {
            ASSERT_TRUE(service.command(std::string("during_connect 1 send 60 ") + row.flags));
        }
        ASSERT_TRUE(service.command("connect_plan 9:" + std::to_string(row.error) + ":10"));
        // Taken before the connect and subtracted below, so a timeout line logged earlier does not
        // count for this row.
        const int logged = logCount("Second factor: auth type not received in 3 s, using last known");

        gui->setConnection(true, false);
        if (row.flags == nullptr) {
            // The attempt waits 3 s of the clock for the type, not a moment less.
            ASSERT_TRUE(clock->awaitBlocked());
            // The clock moves only once the thread is blocked; moved earlier, the wait would start
            // from the later time and end later. Stopping at 2999 and then adding 1 pins the bound
            // to exactly 3000 ms.
            clock->advance(2999);
            // A pause in real time: a thread woken too early gets the chance to run on and be
            // noticed by the two checks below.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(clock->blocked(), 1u);
            EXPECT_TRUE(zorv_test::ThreadRunning());
            clock->advance(1);
        }
        ASSERT_TRUE(runUntil([] { return !zorv_test::ThreadRunning(); }));
        // Window calls still queued on the loop have to run before the journal is read.
        loop->drain();
        EXPECT_EQ(PromptShown(*journal), row.prompt);
        EXPECT_EQ(logCount("Second factor: auth type not received in 3 s, using last known") - logged,
                  row.flags == nullptr ? 1 : 0);
        if (row.prompt >= 0) {
            // Every row with a prompt expects a different line, so a count above zero cannot come
            // from an earlier row of this table.
            EXPECT_GT(logCount(row.line), 0) << row.line;
            EXPECT_GT(logCount("Will try to reconnect 1|1(0)|1"), 0);
            EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Connecting);
            EXPECT_TRUE(zorv_test::PromptPending());
            // A forced disconnect while the prompt is open leaves no flag behind.
            Disconnect("", true, Zorv::AttemptTicket::Any());
            EXPECT_FALSE(zorv_test::StopFlag());
            EXPECT_FALSE(zorv_test::PromptPending());
        } else {
            EXPECT_TRUE(windowLogged("main.showError(" + idOf(9, row.error) + ")"));
        }
        // Both branches meet here: a prompt row is idle because of the forced disconnect, the row
        // without a prompt because its failure ended the attempt.
        EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
        ASSERT_TRUE(settle());
    }
}

// The scripted window answers the prompt by itself, so one click runs both planned attempts: the
// first is refused with -16, the answer goes out, and the second is granted.
TEST_F(ConnectTest, TheSecondFactorRoadRunsInOrderAndKeepsTheSecretOutOfLogAndTerminal) {
    const std::string secret = "731946";
    windows->answer->mode = SecondFactorAnswer::Accept;
    windows->answer->login = "ivanov@corp";
    windows->answer->secret = secret;
    g_GuiContext.connectArg = true;
    ASSERT_TRUE(service.command("during_connect 1 send 60 0x300"));
    ASSERT_TRUE(service.command("connect_plan 9:-16:10 0:0:10"));

    testing::internal::CaptureStderr();
    gui->setConnection(true, false);
    // The result is only stored here and asserted after the capture is read. An assertion that
    // returned in between would leave stderr captured for the tests that follow.
    const bool connected = runUntil([] {
        return zorv_test::AttemptState() == Zorv::ConnectionSession::Connected && !zorv_test::ThreadRunning();
    });
    const std::string terminal = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(connected);

    // 3 is open when 60 comes; the answer 37 follows the prompt; then the next 3.
    std::vector<std::string> road;
    // Keeps just the steps of the connect, the type and the answer; other traffic may fall between
    // them without upsetting the comparison.
    for (const std::string& step : wire())
        if (step == "in 3" || step == "out 60" || step == "in 37" || step == "out 3")
            road.push_back(step);
    EXPECT_EQ(road, (std::vector<std::string>{"in 3", "out 60", "out 3", "in 37", "in 3", "out 3"}));
    EXPECT_EQ(PromptShown(*journal), 2);
    EXPECT_TRUE(windowLogged("main.promptAnswered"));
    // Shows that the secret really was sent, which gives the searches for it in the terminal and
    // the log their meaning.
    EXPECT_EQ(sent(37, "cl_srv").back()["secret"], secret);
    EXPECT_EQ(AttemptRecord().lastErrorId(), "01-0000-0");

    const std::string attempt = "Try to connect QETA 10.0.0.1 with certificate Иванов Иван ... ";
    // Two attempts give two lines, and the first ends in OK as well, although its reply was -16:
    // asking for a second factor is not printed as a failure.
    EXPECT_EQ(terminal, attempt + "OK\n" + attempt + "OK\n");
    EXPECT_EQ(terminal.find(secret), std::string::npos);
    EXPECT_EQ(logText().find(secret), std::string::npos);
    const nlohmann::json lines = csvLines();
    EXPECT_TRUE(CsvHas(lines, "TryToConnectToQETA", "Will try to reconnect 1|1(0)|1"));
    EXPECT_TRUE(CsvHas(lines, "TryToConnectToQETA", "Second factor window: OTP. auth_type=3. type_ext=1. profile id=7"));
    Disconnect("", true, Zorv::AttemptTicket::Any());
}

TEST_F(ConnectTest, AOneTimePasswordErrorShowsTheStageAndThenItsOwnId) {
    // The reply waits until the dispatcher has taken the code of 62.
    ASSERT_TRUE(service.command("hold 3"));
    ASSERT_TRUE(service.command("during_connect 1 send 62 5"));
    ASSERT_TRUE(service.command("connect_plan 9:62:10"));
    ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
    // The reply is released only after the code 5 is stored; released sooner, it could be handled
    // before the code is known.
    ASSERT_TRUE(runUntil([] { return AttemptRecord().otpError() == 5; }));
    ASSERT_TRUE(service.command("release 3"));
    ASSERT_TRUE(settle());
    const int first = journal->find("main.showError(" + idOf(9, 62) + ")");
    ASSERT_GE(first, 0);
    // The search starts behind the first message. A missing second message gives a negative index,
    // so this one comparison checks both presence and order.
    EXPECT_GT(journal->find("main.showError(01-0064-0)", first + 1), first);
    EXPECT_EQ(AttemptRecord().lastErrorId(), "01-0064-0");
    // The code is used up by the failure it explains, so a later failure does not report it again.
    EXPECT_EQ(AttemptRecord().otpError(), 0);
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    EXPECT_EQ(AttemptRecord().requests(), 1u);
    EXPECT_GT(logCount("Got OTP error: 5"), 0);
}

TEST_F(ConnectTest, AnExpiredPushEndsWithTheRetryOffer) {
    // The replacement reports success with an empty output whatever it is given, so the short test
    // message passes. It applies beyond this attempt and is taken out again at the end of the
    // test.
    Zorv::ServicePki::SetAttachedVerifierForTest([](char*, unsigned, char*, unsigned* outLen) {
        *outLen = 0;
        return 0;
    });
    // With the reply held back, the push prompt is already open when -9999 arrives.
    ASSERT_TRUE(service.command("hold 3"));
    ASSERT_TRUE(service.command("during_connect 1 send_pki59 mode=attached p7hex=30800000 push=Approve"));
    ASSERT_TRUE(service.command("connect_plan 9:-9999:10 0:0:10"));
    gui->setConnection(true, false);
    // The client answered the 59 while 3 is open: the push prompt shows.
    ASSERT_TRUE(service.waitForRecords("in", "srv_cl", 1));
    ASSERT_TRUE(runUntil([&] { return windowLogged("main.showPush(Approve, 60)"); }));
    ASSERT_TRUE(service.command("release 3"));
    ASSERT_TRUE(runUntil([] { return !zorv_test::ThreadRunning(); }));
    loop->drain();
    EXPECT_TRUE(windowLogged("main.expirePush(true)"));
    EXPECT_EQ(gui->pushStateNow(), GuiMain::PushFinishedAfterExpiry);
    EXPECT_EQ(journal->startingWith("main.showError(").size(), 0u);
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    EXPECT_EQ(iconAtRest(), 0);

    // The retry is a fresh connect.
    windows->main->userRetryPush();
    ASSERT_TRUE(runUntil([] { return zorv_test::AttemptState() == Zorv::ConnectionSession::Connected && !zorv_test::ThreadRunning(); }));
    // One request for the expired push and one for the retry: the client did not try again by
    // itself before the user asked.
    EXPECT_EQ(connectRequests().size(), 2u);
    Zorv::ServicePki::SetAttachedVerifierForTest(nullptr);
    Disconnect("", true, Zorv::AttemptTicket::Any());
}

TEST_F(ConnectTest, AConnectWaitingForTheUserBringsTheMainWindowUnlessTheWakeHoldsItBack) {
    for (const bool afterWake : {false, true}) {
        SCOPED_TRACE(afterWake);
        journal->clear();
        // Notifications of the round before are dropped, so the count of one below belongs to this
        // round alone.
        zorv_test::tray::Reset();
        ASSERT_TRUE(service.command("connect_plan 9:-9998:10"));
        if (afterWake)
            gui->noteWake();
        // A connect after a wake is automatic; a user's connect ends the quiet.
        ASSERT_EQ(Connect(afterWake, Zorv::AttemptTicket::Fresh()), 0);
        ASSERT_TRUE(settle());
        EXPECT_EQ(windowLogged("main.openFocused"), !afterWake);
        EXPECT_EQ(journal->startingWith("main.showError(").size(), 0u);
        const std::vector<zorv_test::tray::Call> notes = zorv_test::tray::Notifications();
        // The notification comes in both rounds; the wake holds back only the window.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].text, LNGS(36));
        EXPECT_EQ(notes[0].type, 1);
        EXPECT_EQ(iconAtRest(), 0);
        EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
        gui->clearWakeQuiet();
    }
}

TEST_F(ConnectTest, AForcedDisconnectWhileAPromptIsOpenLetsTheNextConnectBegin) {
    ASSERT_TRUE(service.command("during_connect 1 send 60 0x300"));
    // The second entry is for the Connect after the forced disconnect. The first attempt ends at
    // its prompt and uses only the first entry.
    ASSERT_TRUE(service.command("connect_plan 9:-16:10 0:0:10"));
    gui->setConnection(true, false);
    ASSERT_TRUE(runUntil([&] { return PromptShown(*journal) == 2 && !zorv_test::ThreadRunning(); }));
    // The prompt keeps the connect going with no connection thread left.
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Connecting);
    Disconnect("GUI reconnected to service, forcing local disconnect state", true, Zorv::AttemptTicket::Any());
    EXPECT_GT(sent(30, "cl_srv").size(), 0u);
    // No thread is left to take up a stop request, so one still set here could end the next
    // attempt instead.
    EXPECT_FALSE(zorv_test::StopFlag());
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    ASSERT_TRUE(settle());
    EXPECT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
    ASSERT_TRUE(runUntil([] { return zorv_test::AttemptState() == Zorv::ConnectionSession::Connected && !zorv_test::ThreadRunning(); }));
}
