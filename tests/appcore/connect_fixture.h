// Connect and Disconnect as the client runs them: the process's GuiMain on a
// UI loop the test drains, the recording windows with their second-factor
// answerer, the recording tray, the real dispatcher on the service link to
// the fake service, and the test clock, so pauses and timed waits go on only
// when the test moves the clock.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "client_state.h"
#include "common/err_msg.h"
#include "common/profileConfig.h"
#include "common/zorv_error_interpreter.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "connection_session.h"
#include "fake_service.h"
#include "fake_tray.h"
#include "fake_windows.h"
#include "gui_connect.h"
#include "gui_connect_thread.h"
#include "gui_context.h"
#include "gui_main.h"
#include "gui_service.h"
#include "session_state.h"
#include "statusUpdater.h"
#include "test_clock.h"
#include "test_support.h"
#include "test_ui_loop.h"
#include "connection_calls.h"
#include "tray_frontend_calls.h"
#include "tray_icon_presenter.h"
#include "utils/utl_ipc_af_client.h"
#include "window_journal.h"

namespace zorv_test::connect {

constexpr int32_t kProfileId = 7;

// A profile that can connect (gateway 10.0.0.1), with a subject, token-less
// one-time codes (type_ext 1) and one tunnel group.
inline Profile UsableProfile() {
    Profile p = appcore::UsableProfile();
    p.type_ext = 1;
    p.cryptoAlg = 2;
    p.certificate.cn = "Иванов Иван";
    p.certificate.upn = "ivanov@corp.example";
    p.certificate.certSubjInfo = "CN=Иванов Иван, O=Corp";
    p.tunnelGroups = {"office"};
    p.usingTunnelGroup = 0;
    return p;
}

using appcore::SetActiveProfile;

// The attempt's run record.
inline Zorv::AttemptRun& AttemptRecord() {
    return Zorv::ConnectionSession::instance().run();
}

inline int32_t StoredStatus(int32_t id = kProfileId) {
    return WithProfile(id, [](Profile& p) { return p.status; });
}

struct StatusAt {
    Zorv::GUIStatus status;
    int64_t atMs;
    // The tray icon's animation ran once the presenter had seen the status.
    bool animating = false;
};

class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetContext();
        tray::Reset();
        clock = std::make_unique<TestClock>(5'000'000);
        // As the composition root does: the tray icon follows the session.
        Zorv::TrayIconPresenter::Start();
        Zorv::TrayIconPresenter::ResetForTest();
        // The tray is read once the presenter has handed over what it decided.
        tray::SetSettle([] { Zorv::TrayIconPresenter::AwaitShown(); });
        previousAnimationSleep = Zorv::TrayIconPresenter::SetAnimationSleep([](int) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        SetActiveProfile(UsableProfile());
        AttemptRecord().resetForTest();

        ASSERT_TRUE(g_errorInterpreter->loadFromJson(ZORV_ERROR_CATALOGUE));
        GetLog()->CreateLogFileInDir(logDir.path().c_str(), "ClientLog.csv");

        // As the composition root does: the session, the service link and the
        // tray reach the controller it registers.
        gui = GuiMain::instance();
        Zorv::RegisterController(gui);
        loop = std::make_shared<windows::TestUiLoop>();
        gui->setUiLoop(loop);
        gui->setTrayFrontend(zorv_test::TrayFrontendCalls());
        gui->setConnectionCalls(zorv_test::ConnectionCalls());
        journal = std::make_shared<windows::WindowJournal>();
        windows = windows::FakeWindowFactory::install(*gui, journal);
        gui->init();
        loop->drain();

        statusLink = Zorv::StatusUpdater::statusChanged.connect([this](Zorv::GUIStatus status) {
            std::lock_guard<std::mutex> lock(statusMutex);
            statuses.push_back({status, clock->now(), Zorv::TrayIconPresenter::AnimationRunning()});
        });

        ASSERT_TRUE(service.started());
        IPC_SetSocketDir(service.socketDir());
        IPC_SetServiceUid(::geteuid());
        ASSERT_TRUE(RegisterInService(0));
        InstallServiceDispatcher();
        RunServiceMessagesHandler();
        zorv_test::SetServiceLink(GuiContext::ServiceLink::Registered);
    }

    void TearDown() override {
        // A connected client animates until the access level comes: end it.
        if (zorv_test::AttemptState() == Zorv::ConnectionSession::Connected && !zorv_test::ThreadRunning())
            Disconnect("end of test", true, Zorv::AttemptTicket::Any());
        if (!settle() || zorv_test::AttemptState() != Zorv::ConnectionSession::Idle) {
            Disconnect("end of test", true, Zorv::AttemptTicket::Any());
            settle();
        }
        CloseIPCSockets();
        runUntil([] { return IPC_ActiveReceiveThreads() == 0; });
        statusLink.disconnect();
        loop->dropAll();
        gui->shutdown();
        loop->dropAll();
        IPC_SetSocketDir("/var/run/zorvlink");
        IPC_SetServiceUid(0);
        g_ServiceLink.clientId = -1;
        Zorv::TrayIconPresenter::SetAnimationSleep(previousAnimationSleep);
        tray::SetSettle(nullptr);
        clock.reset();
        WithProfileConfig([](ProfileConfig& store) {
            store.profiles.clear();
            store.size = 0;
            store.in_use = -1;
        });
        ResetContext();
    }

    static void ResetContext() {
        GuiContext& c = g_GuiContext;
        c.connectArg = false;
        AttemptRecord().resetForTest();
        appcore::ResetClientContext();
    }

    // Nothing runs: no connect, no disconnect (a forced one may have cleared
    // the flag of one still on its way), no stop flag, no animation, no thread
    // on the clock.
    bool idle() const {
        return !zorv_test::ThreadRunning() && !zorv_test::Disconnecting() && !zorv_test::StopFlag() &&
               !zorv_test::TheSession().lookingUp() && !Zorv::TrayIconPresenter::AnimationRunning() &&
               ActiveDisconnectThreads() == 0 && clock->blocked() == 0;
    }

    // Waits until `done` holds without running the UI loop (real time, at
    // most timeoutMs): for a thread other than the one that drains it.
    template <class Done>
    static bool waitUntil(Done done, int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // Drains the UI loop until `done` holds (real time, at most timeoutMs).
    template <class Done>
    bool runUntil(Done done, int timeoutMs = 10000) {
        return waitUntil(
            [&] {
                loop->drain();
                return done();
            },
            timeoutMs);
    }

    // Drains the loop and moves the clock past every pause until `done`
    // holds (real time, at most timeoutMs).
    template <class Done>
    bool driveUntil(Done done, int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            loop->drain();
            if (done())
                return true;
            if (clock->blocked() > 0) {
                const int64_t step = clock->nextEndIn();
                if (step >= 0)
                    clock->advance(step);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        loop->drain();
        return done();
    }

    // Lets everything run to its end: drains the loop and moves the clock to
    // the end of every pause or wait; false when it does not come to rest.
    bool settle(int timeoutMs = 20000) {
        return driveUntil([this] { return idle(); }, timeoutMs);
    }

    // Decoded records of one code the client sent on a socket.
    std::vector<nlohmann::json> sent(int code, const std::string& socket) const {
        std::vector<nlohmann::json> out;
        for (const nlohmann::json& record : service.records("in", socket))
            if (record.at("decoded").at("code") == code)
                out.push_back(record.at("decoded"));
        return out;
    }
    std::vector<nlohmann::json> connectRequests() const { return sent(3, "connection"); }
    std::vector<nlohmann::json> disconnectRequests() const { return sent(6, "connection"); }

    // The codes of the fake's journal in order: "in 3", "out 60", ...
    std::vector<std::string> wire() const {
        std::vector<std::string> out;
        for (const nlohmann::json& line : service.journal())
            if (line.value("kind", "") == "message")
                out.push_back(line.at("dir").get<std::string>() + " " +
                              std::to_string(line.at("decoded").at("code").get<int>()));
        return out;
    }

    std::vector<StatusAt> statusHistory() {
        std::lock_guard<std::mutex> lock(statusMutex);
        return statuses;
    }

    // The tray icon once its animation has ended (-2 when it runs on).
    int iconAtRest() {
        if (!runUntil([] { return !Zorv::TrayIconPresenter::AnimationRunning(); }))
            return -2;
        return tray::LastIcon();
    }

    // Every Connecting published so far found the tray icon animating; the
    // announcements reach the presenter before this fixture's slot.
    bool animatedWhileConnecting() {
        for (const StatusAt& s : statusHistory())
            if (s.status == Zorv::GUIStatus::Connecting && !s.animating)
                return false;
        return true;
    }

    std::string logText() const {
        std::ifstream in(logDir.path() + "/ClientLog.csv", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    int logCount(const std::string& text) const {
        const std::string all = logText();
        int count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    }

    // The event lines of ClientLog.csv as python's csv module reads them:
    // [{"file", "function", "message"}, ...].
    nlohmann::json csvLines() const {
        return nlohmann::json::parse(command_output(std::string(ZORV_PYTHON) + " " + ZORV_READ_CLIENT_LOG + " " +
                                                    logDir.path() + "/ClientLog.csv"));
    }
    static bool CsvHas(const nlohmann::json& lines, const std::string& function, const std::string& message) {
        for (const nlohmann::json& line : lines)
            if (line["file"] == "gui_connect.cpp" && line["function"] == function && line["message"] == message)
                return true;
        return false;
    }

    bool windowLogged(const std::string& entry) const { return journal->count(entry) > 0; }

    std::string idOf(int stage, int error) const {
        std::string id;
        GetConnectToQETAError(stage, error, id);
        return id;
    }

    std::unique_ptr<TestClock> clock;
    Zorv::TrayIconPresenter::AnimationSleep previousAnimationSleep = nullptr;
    TempDir logDir;
    FakeService service;
    GuiMain* gui = nullptr;
    std::shared_ptr<windows::TestUiLoop> loop;
    std::shared_ptr<windows::WindowJournal> journal;
    std::shared_ptr<windows::FakeWindowState> windows;
    Zorv::scoped_connection statusLink;
    std::mutex statusMutex;
    std::vector<StatusAt> statuses;
};

}  // namespace zorv_test::connect
