// The connection thread against the fake service: attempts and their pauses,
// the attempt limit of the reply, the request's layout, the stage lines of
// the log, and the ends that must leave the client idle.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "connect_fixture.h"
#include "gui_tray_icon_id.h"
#include "session_state.h"

using namespace zorv_test::connect;
using zorv_test::tray::Call;

namespace {

// Takes the error id out of each journal entry. The prefix "main.showError(" has 15 characters and
// the closing bracket one more, so from "main.showError(01-0124-0)", 25 characters long,
// substr(15, 9) leaves "01-0124-0".
std::vector<std::string> ErrorsShown(const zorv_test::windows::WindowJournal& journal) {
    std::vector<std::string> out;
    for (const std::string& entry : journal.startingWith("main.showError("))
        out.push_back(entry.substr(15, entry.size() - 16));
    return out;
}

}  // namespace

TEST_F(ConnectTest, TenRetryableFailuresThenTheLastErrorAndLongerPausesForTheRest) {
    // Stage 2 with error 16 is a failure the client retries. Set this way it answers every
    // request, whereas connect_plan, used further down, lists the replies one by one.
    ASSERT_TRUE(service.command("set connect_stage 2"));
    ASSERT_TRUE(service.command("set connect_error 16"));
    ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Connecting);
    for (int pause = 1; pause <= 9; ++pause) {
        SCOPED_TRACE(pause);
        // The connection thread sleeps on the test clock, so once it is blocked the request count
        // stands still and can be compared: before pause n exactly n requests have gone out. Ten
        // attempts have nine pauses between them.
        ASSERT_TRUE(clock->awaitBlocked());
        EXPECT_EQ(AttemptRecord().requests(), uint32_t(pause));
        ASSERT_EQ(clock->advanceToNextEnd(), 2000);
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(connectRequests().size(), 10u);
    // settle() would have moved the clock past a further pause too, so a list of exactly nine
    // shows that the thread doesn't sleep after its last attempt.
    EXPECT_EQ(clock->pauses(), std::vector<int64_t>(9, 2000));
    const std::string id = idOf(2, 16);
    EXPECT_EQ(AttemptRecord().lastErrorId(), id);
    EXPECT_EQ(ErrorsShown(*journal), std::vector<std::string>{id});
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    EXPECT_EQ(StoredStatus(), 0);
    EXPECT_EQ(Zorv::StatusUpdater::lastStatus(), Zorv::GUIStatus::Disconnected);
    EXPECT_EQ(AttemptRecord().statusText(), LNGS(24));
    // The pause length lives in the run record and outlasts the connect that used up its attempts.
    // The second connect below starts with this value.
    EXPECT_EQ(AttemptRecord().pauseMs(), 4000);
    const std::vector<Call> notes = zorv_test::tray::Notifications();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().text, LNGS(41));
    EXPECT_EQ(notes.back().type, 2);
    EXPECT_EQ(notes.back().title, "Зорвлинк");
    EXPECT_EQ(notes.back().milliseconds, 1000);
    EXPECT_EQ(iconAtRest(), 0);

    // The next connect of the same run pauses 4000 ms.
    ASSERT_TRUE(service.command("connect_plan 2:16:2 2:16:2"));
    // Each reply of this plan sets the limit to 2, so the connect makes two requests with one
    // pause between them, which brings the total from 10 to 12.
    ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
    EXPECT_EQ(clock->advanceToNextEnd(), 4000);
    ASSERT_TRUE(settle());
    EXPECT_EQ(connectRequests().size(), 12u);
}

// A plan entry reads stage:error:limit, and the limit in the reply replaces the client's own ten
// attempts. Limits 1 and 0 both end after one request and keep the error id, but only limit 1
// opens the error window.
TEST_F(ConnectTest, TheReplysAttemptLimitAndAFirstSuccess) {
    struct Row {
        const char* name;
        const char* plan;
        size_t attempts;
        bool errorShown;
        int32_t state;
        std::string lastError;
    };
    const std::vector<Row> rows = {
        {"limit 1: the first retryable failure is final", "2:16:1", 1, true, 0, idOf(2, 16)},
        {"limit 0: used up at once, no window", "2:16:0", 1, false, 0, idOf(2, 16)},
        {"stage 0 first: connected", "0:0:10", 1, false, 2, "01-0000-0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        journal->clear();
        // The service's records pile up over the rows, so each row counts the requests added since
        // this point.
        const size_t before = connectRequests().size();
        ASSERT_TRUE(service.command(std::string("connect_plan ") + row.plan));
        ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
        // Waits for the thread alone and not for settle(): a connected client keeps its tray icon
        // animating, so the fixture would not come to rest before the Disconnect below.
        ASSERT_TRUE(runUntil([] { return !zorv_test::ThreadRunning(); }));
        EXPECT_EQ(connectRequests().size() - before, row.attempts);
        EXPECT_TRUE(clock->pauses().empty());
        EXPECT_EQ(ErrorsShown(*journal).size(), row.errorShown ? 1u : 0u);
        EXPECT_EQ(zorv_test::AttemptState(), row.state);
        // The session state and the status stored in the profile use the same numbers here, 0 for
        // idle and 2 for connected, so one column serves both checks.
        EXPECT_EQ(StoredStatus(), row.state);
        EXPECT_EQ(AttemptRecord().lastErrorId(), row.lastError);
        EXPECT_FALSE(zorv_test::StopFlag());
        if (row.state == Zorv::ConnectionSession::Connected) {
            EXPECT_EQ(filterState, 7);
            EXPECT_EQ(AttemptRecord().statusText(), "");
            EXPECT_TRUE(logCount(LNGS(26)) > 0);
            Disconnect("", true, Zorv::AttemptTicket::Any());
        }
        ASSERT_TRUE(settle());
    }
}

TEST_F(ConnectTest, TheRequestCarriesTheProfileAtItsOffsets) {
    Profile profile = UsableProfile();
    profile.type = 0;
    profile.type_ext = 2;
    profile.cryptoAlg = 0x01020304;
    // The second group is the chosen one and is longer than its field. The request carries its
    // first 20 characters, and the subject, cn and upn are likewise cut to 511, 255 and 255
    // without failing the connect.
    profile.tunnelGroups = {"first", std::string(30, 'g')};
    profile.usingTunnelGroup = 1;
    profile.certificate.certSubjInfo = std::string(600, 's');
    profile.certificate.cn = std::string(300, 'c');
    profile.certificate.upn = std::string(300, 'u');
    SetActiveProfile(profile);
    // Replaces the id the fixture's registration left here, so the request is seen to take its
    // client id from the service link at the time of the connect.
    g_ServiceLink.clientId = 41;
    ASSERT_TRUE(service.command("connect_plan 0:0:10"));
    ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
    ASSERT_TRUE(runUntil([] { return !zorv_test::ThreadRunning(); }));
    const std::vector<nlohmann::json> requests = connectRequests();
    ASSERT_EQ(requests.size(), 1u);
    const nlohmann::json& r = requests[0];
    EXPECT_EQ(r["zero"], 0);
    EXPECT_EQ(r["connectClientId"], 41);
    EXPECT_EQ(r["profileId"], kProfileId);
    EXPECT_EQ(r["type"], 0);
    std::string idHex;
    // The certificate id is 32 bytes of 0x5A, which the decoded request shows as 64 hex digits.
    for (int i = 0; i < 32; ++i)
        idHex += "5a";
    EXPECT_EQ(r["uniqId"], idHex);
    EXPECT_EQ(r["gateway"], 0x0A000001);
    EXPECT_EQ(r["typeExt"], 2);
    EXPECT_EQ(r["tunnelGroup"], std::string(20, 'g'));
    EXPECT_EQ(r["certSubjInfo"], std::string(511, 's'));
    EXPECT_EQ(r["cryptoAlg"], 0x01020304);
    EXPECT_EQ(r["cn"], std::string(255, 'c'));
    EXPECT_EQ(r["upn"], std::string(255, 'u'));
    Disconnect("", true, Zorv::AttemptTicket::Any());
}

TEST_F(ConnectTest, AGatewayNameIsResolvedForTheRequestAndKept) {
    struct Row {
        const char* name;
        uint32_t sent;
    };
    for (const Row& row : {Row{"localhost", 0x7F000001}, Row{"gateway.invalid", 0}}) {
        SCOPED_TRACE(row.name);
        Profile profile = UsableProfile();
        profile.qetaAddrs[0].type = 2;
        profile.qetaAddrs[0].fa_ipaddr = 0;
        profile.qetaAddrs[0].fa_url = row.name;
        SetActiveProfile(profile);
        const size_t before = connectRequests().size();
        // The limit of 1 ends the connect after a single request, so exactly one record is added
        // whatever the lookup gave.
        ASSERT_TRUE(service.command("connect_plan 2:3:1"));
        ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
        ASSERT_TRUE(settle());
        const std::vector<nlohmann::json> requests = connectRequests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back()["gateway"], row.sent);
        // The address was set to 0 above, so a value found here was written back to the stored
        // profile by the connect and not just used in the request.
        EXPECT_EQ(WithProfile(kProfileId, [](Profile& p) { return p.qetaAddrs[0].fa_ipaddr; }), row.sent);
        // The address line names the gateway by its name too.
        EXPECT_GT(logCount(std::string(LNGS(28)) + " " + GetQETAIPstr(CurrentProfileCopy()) + " " + row.name), 0);
    }
}

TEST_F(ConnectTest, EveryStageHasItsLineInTheLogAsCsvReadsIt) {
    // Retryable failures at stages 1..9 and an unknown one, then stage 10.
    std::string plan = "connect_plan";
    // The limit of 20 is above the eleven entries, so it can't end the run early. Stage 10 must
    // come last because it stops the connect, and 12 stands for a stage the client has no text
    // for. The fourth field is the filterState the log lines report.
    for (int stage : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 10})
        plan += " " + std::to_string(stage) + ":77:20:3";
    ASSERT_TRUE(service.command(plan));
    ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(connectRequests().size(), 11u);

    // Python's csv module reads the file back, so a message whose commas or quotes were not
    // escaped properly would come out changed and fail the exact comparison.
    const nlohmann::json lines = csvLines();
    auto has = [&](const std::string& function, const std::string& message) { return CsvHas(lines, function, message); };
    auto stageLine = [&](int stage, const std::string& prefix, const std::string& separator) {
        // Stage 10 has an id of its own that doesn't depend on the error: 77 here and 16 in the
        // test of stages ten and eleven both give 01-0124-0.
        const std::string id = stage == 10 ? "01-0124-0" : idOf(stage, 77);
        return prefix + id + separator + g_errorInterpreter->getTitle(id);
    };
    // The texts are compared whole, down to the separator: some lines have a space between the
    // closing bracket and the title and others have none.
    const std::vector<std::string> expected = {
        stageLine(1, "Синхронизация не завершена (неожиданное состояние фильтра, filterState=3): [", "] "),
        stageLine(2, "Ошибка на этапе инициализации фильтра: [", "]"),
        stageLine(3, "Ошибка соединения с прокси-сервером: [", "] "),
        stageLine(4, "Ошибка на этапе подготовки первичного пакета синхронизации: [", "]"),
        stageLine(5, "Ошибка сетевого сокета при обмене с КЕТА: [", "] "),
        stageLine(6, "Ошибка на этапе отправки первичного пакета синхронизации: [", "]"),
        stageLine(7, "Ошибка на этапе обработки первичного пакета синхронизации от КЕТА: [", "]"),
        stageLine(8, "Ошибка на этапе обработки финального пакета синхронизации от КЕТА: [", "]"),
        stageLine(9, "Ошибка на этапе применения ключевых данных: [", "]"),
        stageLine(12, "Неизвестная ошибка (Ret1=12, Ret3=77, filterState=3): [", "] "),
        stageLine(10, "[", "] "),
    };
    for (const std::string& line : expected)
        EXPECT_TRUE(has("TryToConnectToQETA", line)) << line;
    EXPECT_TRUE(has("TryToConnectToQETA", "ConnectToQeta result: Ret1(stage)=5 Ret3(error)=77 filterState=3"));
    EXPECT_TRUE(has("ConnectionThreadFunction", "Попытка соединения..."));
    EXPECT_TRUE(has("ConnectionThreadFunction", "Connection thread closed"));
    EXPECT_TRUE(has("Connect", "Run connection thread..."));
    EXPECT_TRUE(has("Connect", "Connect: start function"));
    EXPECT_TRUE(has("ConnectionThreadFunction", std::string(LNGS(28)) + " 10.0.0.1"));
}

// --- ends that leave the client idle -------------------------------------------------

TEST_F(ConnectTest, AConnectRefusedForWantOfACertificateLeavesTheClientIdle) {
    Profile noCertificate = UsableProfile();
    // An empty uniqId is enough to make the profile unusable. Connect then returns -1 with no
    // thread started and no request sent, and the session must be idle again or the next connect
    // could not begin.
    noCertificate.certificate.uniqId.clear();
    SetActiveProfile(noCertificate);
    EXPECT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), -1);
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    EXPECT_EQ(StoredStatus(), 0);
    EXPECT_FALSE(zorv_test::ThreadRunning());
    EXPECT_EQ(AttemptRecord().statusText(), "Отсутствует актуальный профиль для соединения");
    EXPECT_GT(logCount("Отсутствует актуальный профиль для соединения"), 0);
    EXPECT_TRUE(connectRequests().empty());

    // The user picks a usable profile: the next connect is not refused.
    SetActiveProfile(UsableProfile());
    ASSERT_TRUE(service.command("connect_plan 0:0:10"));
    EXPECT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
    // Waits for the thread's end as well as the state, so the Disconnect that follows meets no
    // attempt still running.
    ASSERT_TRUE(runUntil([] { return zorv_test::AttemptState() == Zorv::ConnectionSession::Connected && !zorv_test::ThreadRunning(); }));
    Disconnect("", true, Zorv::AttemptTicket::Any());
}

// Stands in for the signer and fails at once with -106, leaving its output arguments untouched.
int RefusedKeyPassword(unsigned, const std::vector<uint8_t>&, void*, unsigned, char*, unsigned*,
                       TCertAUXInfoStream_t*, int*) {
    return -106;
}

// A signing failure that stops a running attempt (a wrong key password)
// arriving while none runs leaves nothing behind: the next connect goes on.
TEST_F(ConnectTest, ASigningFailureWhileIdleLeavesTheNextConnectAlone) {
    // SetSignerForTest returns the signer it replaces. It is put back before the first ASSERT,
    // since a failing ASSERT leaves the test at once and later tests would inherit the refusing
    // signer.
    const auto signer = Zorv::ServicePki::SetSignerForTest(&RefusedKeyPassword);
    auto msg = std::make_unique<ServicePipeMessage_t>();
    msg->code = Request_SrvCreatePKIData;
    msg->Ret2 = kProfileId;
    // The request handler runs directly on the test's thread, so its outcome can be read as soon
    // as it returns. Ret2 names the profile to sign for, and Ret1 comes back with the signer's
    // result.
    GettingMessagesFromServiceThreadFunctionRequest(msg.get());
    Zorv::ServicePki::SetSignerForTest(signer);
    ASSERT_EQ(msg->Ret1, -106) << "the key was signed for";
    // The flag has no attempt to stop at this point. Left set, it would end the next connect
    // instead.
    EXPECT_FALSE(zorv_test::StopFlag());

    ASSERT_TRUE(service.command("connect_plan 0:0:10"));
    EXPECT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
    ASSERT_TRUE(runUntil([] { return zorv_test::AttemptState() == Zorv::ConnectionSession::Connected && !zorv_test::ThreadRunning(); }));
    EXPECT_EQ(connectRequests().size(), 1u);
    Disconnect("", true, Zorv::AttemptTicket::Any());
}

TEST_F(ConnectTest, AThreadWhoseProfileWentAwayReleasesEverything) {
    // What Connect leaves for the thread, with a profile the store no longer has.
    Zorv::ConnectionSession& session = Zorv::ConnectionSession::instance();
    // These steps repeat by hand what Connect does before it starts the thread: claim the session,
    // publish Connecting and begin a push attempt. The thread function is expected to undo each of
    // them.
    ASSERT_TRUE(session.beginConnect(false, session.freshTicket()));
    zorv_test::SetAttemptState(Zorv::ConnectionSession::Connecting);
    // Connecting published: the tray icon animates.
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Connecting);
    const unsigned long push = gui->beginPushAttempt();
    // Called as a plain function and not on a thread, so it has finished when the checks start. No
    // profile has id 99, so the lookup fails and no request is sent.
    ConnectionThreadFunction(AttemptRecord(), 99, push, session.currentTicket());
    EXPECT_FALSE(zorv_test::ThreadRunning());
    EXPECT_FALSE(zorv_test::StopFlag());
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    EXPECT_EQ(Zorv::StatusUpdater::lastStatus(), Zorv::GUIStatus::Disconnected);
    EXPECT_EQ(gui->pushStateNow(), GuiMain::PushIdle);
    // The animation winds down separately from the thread function, so this has to be waited for,
    // unlike the checks above.
    EXPECT_TRUE(runUntil([] { return !Zorv::TrayIconPresenter::AnimationRunning(); }));
    EXPECT_GT(logCount("Соединение прервано. Отсутствует актуальный профиль!"), 0);
    EXPECT_TRUE(connectRequests().empty());
    // And a connect can begin again.
    ASSERT_TRUE(service.command("connect_plan 2:3:1"));
    EXPECT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
}

TEST_F(ConnectTest, StagesTenAndElevenWithARetryableCodeStopTheConnect) {
    struct Row {
        int stage;
        const char* id;
    };
    // Error 16 is the code retried ten times at stage 2, and the reply's limit of 10 would allow
    // more attempts. The single request therefore shows that the stage decides here, not the code.
    for (const Row& row : {Row{10, "01-0124-0"}, Row{11, "01-0128-0"}}) {
        SCOPED_TRACE(row.stage);
        // The journal and the tray are emptied for each row, so exactly one window and one
        // notification can be asked of it. The request count needs no such reset, as it starts
        // over with each connect.
        journal->clear();
        zorv_test::tray::Reset();
        ASSERT_TRUE(service.command("connect_plan " + std::to_string(row.stage) + ":16:10"));
        ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
        ASSERT_TRUE(settle());
        EXPECT_EQ(AttemptRecord().requests(), 1u);
        EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
        EXPECT_EQ(StoredStatus(), 0);
        EXPECT_EQ(Zorv::StatusUpdater::lastStatus(), Zorv::GUIStatus::Disconnected);
        EXPECT_EQ(ErrorsShown(*journal), std::vector<std::string>{row.id});
        EXPECT_EQ(iconAtRest(), 0);
        const std::vector<Call> notes = zorv_test::tray::Notifications();
        ASSERT_EQ(notes.size(), 1u);
        // The notification carries the title of the error and has type 1, whereas running out of
        // attempts gives a general text with type 2.
        EXPECT_EQ(notes[0].text, g_errorInterpreter->getTitle(row.id));
        EXPECT_EQ(notes[0].type, 1);
    }
}

TEST_F(ConnectTest, TheProfileStoreMayBeRebuiltWhileAConnectRuns) {
    // Code 3 is the connect request. Its reply is held back until the release below, which keeps
    // the attempt in flight while the store changes.
    ASSERT_TRUE(service.command("hold 3"));
    ASSERT_TRUE(service.command("connect_plan 0:0:10"));
    ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
    // Without this wait the rebuilds could happen before the thread had read the profile, and the
    // test would miss the case it is for.
    ASSERT_TRUE(service.waitForRecords("in", "connection", 1));
    // A rebuild replaces every profile object, several times over.
    for (int round = 0; round < 5; ++round) {
        WithProfileConfig([&](ProfileConfig& store) {
            std::vector<Profile> rebuilt;
            // Round 0 puts three other profiles in front and round 4 seven, so profile 7 moves
            // from index 3 to index 7. A pointer or an index kept by the thread would go wrong;
            // only the id still finds the profile.
            for (int i = 0; i < 3 + round; ++i) {
                Profile other = UsableProfile();
                other.id = 100 + i;
                rebuilt.push_back(other);
            }
            rebuilt.push_back(UsableProfile());
            store.profiles = std::move(rebuilt);
            store.size = int32_t(store.profiles.size());
        });
    }
    ASSERT_TRUE(service.command("release 3"));
    ASSERT_TRUE(runUntil([] { return !zorv_test::ThreadRunning(); }));
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Connected);
    // The rebuilt profile is a new object that was never marked connected, so the 2 was written
    // after the rebuild, to the profile found by its id.
    EXPECT_EQ(StoredStatus(), 2);
    Disconnect("", true, Zorv::AttemptTicket::Any());
    EXPECT_EQ(StoredStatus(), 0);
}

// --- small parts --------------------------------------------------------------------------

// Before the composition root registers the controller, the session's gates
// refuse: a connect or a disconnect does nothing, and nothing is published.
TEST_F(ConnectTest, WithNoListenerRegisteredConnectAndDisconnectDoNothing) {
    Zorv::RegisterController(nullptr);
    // Counting from here leaves out statuses published earlier, so that equal counts at the end
    // mean neither call announced anything.
    const size_t statusesBefore = statusHistory().size();
    EXPECT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), -1);
    EXPECT_EQ(Connect(true, Zorv::AttemptTicket::Fresh()), -1);
    Disconnect("no listener", false, Zorv::AttemptTicket::Any());
    Disconnect("no listener", true, Zorv::AttemptTicket::Any());
    // The controller is back before the first ASSERT, because TearDown runs even after a failed
    // one and may need it to disconnect.
    Zorv::RegisterController(gui);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(connectRequests().empty());
    EXPECT_TRUE(disconnectRequests().empty());
    EXPECT_EQ(statusHistory().size(), statusesBefore);
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    EXPECT_EQ(StoredStatus(), 0);
    // Registered again, the controller's connect goes out.
    ASSERT_TRUE(service.command("connect_plan 0:0:10"));
    ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
    ASSERT_TRUE(runUntil([] { return !zorv_test::ThreadRunning(); }));
    EXPECT_EQ(connectRequests().size(), 1u);
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Connected);
    Disconnect("", true, Zorv::AttemptTicket::Any());
}

// A connect that fails at once while the service link is not registered:
// the failure shows the error icon, and the connect's own start never paints
// over it, since Connecting reaches the tray icon before the connection
// thread exists (that is, before the connect's push attempt begins, the last
// thing before the thread starts).
TEST_F(ConnectTest, AFastFailureOnALinkNotRegisteredEndsWithTheErrorIcon) {
    using Link = GuiContext::ServiceLink;
    for (const Link link : {Link::Lost, Link::NotYetRegistered}) {
        SCOPED_TRACE(int(link));
        zorv_test::SetServiceLink(link);
        ASSERT_TRUE(service.command("connect_plan 2:3:1"));
        // The push attempt's number changes just before the connection thread starts. If the slot
        // below still sees this number when Connecting arrives, the announcement came before the
        // thread.
        const unsigned long pushBefore = gui->pushAttemptNow();
        // Atomic because the slot runs on whichever thread publishes the status, while the test
        // reads the values on its own.
        std::atomic<int> connectings{0};
        std::atomic<bool> threadBeforeConnecting{false};
        Zorv::scoped_connection seen = Zorv::StatusUpdater::statusChanged.connect([&](Zorv::GUIStatus status) {
            if (status != Zorv::GUIStatus::Connecting)
                return;
            ++connectings;
            if (gui->pushAttemptNow() != pushBefore)
                threadBeforeConnecting = true;
        });
        ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
        ASSERT_TRUE(settle());
        EXPECT_EQ(connectings.load(), 1);
        EXPECT_FALSE(threadBeforeConnecting.load()) << "Connecting was announced after the connection thread began";
        EXPECT_EQ(Zorv::StatusUpdater::lastStatus(), Zorv::GUIStatus::Disconnected);
        EXPECT_TRUE(animatedWhileConnecting());
        // With a registered link a failed connect comes to rest on icon 0, as the tests above
        // show. Here the same Disconnected status ends on the error icon because of the link.
        EXPECT_EQ(iconAtRest(), int(Zorv::TrayIconId::Error));
        EXPECT_TRUE(Zorv::TrayIconPresenter::ErrorIconShows());
    }
}

TEST(ConnectParts, TheGatewayAddressText) {
    struct Row {
        int32_t index;
        uint32_t address;
        int type;
        const char* text;
    };
    for (const Row& row : {Row{0, 0xC0A80A01, 1, "192.168.10.1"}, Row{3, 0x0A000001, 1, "10.0.0.1"},
                           Row{4, 0x0A000001, 1, "0.0.0.0"}, Row{-1, 0x0A000001, 1, "0.0.0.0"},
                           Row{0, 0, 2, "0.0.0.0"}}) {
        SCOPED_TRACE(row.index);
        Profile profile;
        QETAAddress address;
        address.type = row.type;
        address.fa_ipaddr = row.address;
        address.fa_url = "gateway.invalid";
        profile.qetaAddrs.assign(5, address);
        profile.usingQetaAddr = row.index;
        EXPECT_EQ(GetQETAIPstr(profile), row.text);
    }
    // A profile without addresses must give the same text and not read from the empty list.
    EXPECT_EQ(GetQETAIPstr(Profile()), "0.0.0.0");
}

TEST(ConnectParts, TheCertificateSummaryHasTheEightTexts) {
    // The first member, the raw id bytes, has no key in the JSON; the id appears only as the text
    // strUniqId. The whole object is compared, so an added key would fail the test as surely as a
    // missing one.
    const CertificateInfoJSON info{{1, 2, 3}, "AQID", "cn", "alias", "upn", "mail", "subject", "issuer", "01.02.2030"};
    const nlohmann::json j = info;
    EXPECT_EQ(j, nlohmann::json::parse(R"({"strUniqId":"AQID","cn":"cn","alias":"alias","upn":"upn",
        "email":"mail","certSubjInfo":"subject","issuer":"issuer","expire_time":"01.02.2030"})"));
}
