// A GuiMain of its own per test, on a UI loop the test runs by hand, with the
// recording window fakes, the recording Connect/Disconnect, the recording tray
// and a steady clock the test sets. The client context starts idle with the
// service link registered, and the active profile is usable.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client_state.h"
#include "common/profileConfig.h"
#include "fake_connect.h"
#include "fake_tray.h"
#include "fake_windows.h"
#include "gui_clock.h"
#include "gui_context.h"
#include "gui_main.h"
#include "session_state.h"
#include "statusUpdater.h"
#include "test_ui_loop.h"
#include "connection_calls.h"
#include "tray_frontend_calls.h"
#include "window_journal.h"

namespace zorv_test::appcore {

inline std::atomic<int64_t> testClockMs{0};
inline int64_t TestClock() {
    return testClockMs.load();
}

// What the client's Connect does with the gates: a fresh connect takes the
// current generation, a non-automatic one ends the wake quiet period, then the
// second-factor gate decides; a granted connect is connecting and has a push
// attempt. The grant is kept for the test.
struct GatedConnect {
    GuiMain* gui;
    std::atomic<int> grants{0};

    // The ticket of the latest grant.
    Zorv::AttemptTicket last() const {
        std::lock_guard<std::mutex> lock(mutex);
        return lastTicket;
    }

    int operator()(bool autoMode, Zorv::AttemptTicket ticket) {
        Zorv::ConnectionSession& session = Zorv::ConnectionSession::instance();
        if (ticket.fresh())
            ticket = session.freshTicket();
        if (!autoMode)
            gui->clearWakeQuiet();
        else if (zorv_test::PromptPending())
            return -1;
        if (zorv_test::StopFlag())
            return -1;
        Zorv::ConnectionSession::ConnectGrant grant = session.beginConnect(autoMode, ticket);
        grant.announce();
        if (!grant)
            return -1;
        {
            std::lock_guard<std::mutex> lock(mutex);
            lastTicket = grant.ticket;
        }
        ++grants;
        zorv_test::SetAttemptState(Zorv::ConnectionSession::Connecting);
        gui->beginPushAttempt();
        return 0;
    }

private:
    mutable std::mutex mutex;
    Zorv::AttemptTicket lastTicket;
};

// What the client's Disconnect does with the gate: the prompts of the
// generation it ends are closed by `gui`.
inline Zorv::ConnectionSession::DisconnectGrant GatedDisconnect(GuiMain& gui, Zorv::AttemptTicket ticket,
                                                                bool force) {
    Zorv::ConnectionSession::DisconnectGrant grant =
        Zorv::ConnectionSession::instance().beginDisconnect(ticket, force);
    grant.announce();
    if (grant.invalidatedGeneration)
        gui.secondFactorInvalidated(*grant.invalidatedGeneration);
    return grant;
}

class GuiMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSession();
        app_core::Reset();
        tray::Reset();
        testClockMs = 5'000'000;
        previousClock = Zorv::Clock::SetSteadyMs(&TestClock);
        SetActiveProfile(UsableProfile());
        loop = std::make_shared<windows::TestUiLoop>();
        gui = std::make_unique<GuiMain>();
        gui->setUiLoop(loop);
        gui->setTrayFrontend(zorv_test::TrayFrontendCalls());
        gui->setConnectionCalls(zorv_test::ConnectionCalls());
        journal = std::make_shared<windows::WindowJournal>();
        windows = windows::FakeWindowFactory::install(*gui, journal);
    }

    void TearDown() override {
        loop->dropAll();
        gui.reset();
        app_core::Reset();
        Zorv::Clock::SetSteadyMs(previousClock);
        WithProfileConfig([](ProfileConfig& store) {
            store.profiles.clear();
            store.size = 0;
            store.in_use = -1;
        });
        ResetClientContext();
    }

    // Connect behaves as the client's, on this controller's gates.
    GatedConnect& useGatedConnect() {
        gated = std::make_shared<GatedConnect>();
        gated->gui = gui.get();
        std::shared_ptr<GatedConnect> hook = gated;
        app_core::SetConnectHook([hook](bool autoMode, Zorv::AttemptTicket ticket) {
            return (*hook)(autoMode, ticket);
        });
        return *gated;
    }

    // A connect whose attempt asked for a second factor: the connection
    // thread has called showSecondFactor and ended.
    void connectUntilPrompt(bool fromTray, Zorv::AuthSecondFactorController::Type type =
                                                 Zorv::AuthSecondFactorController::OTP) {
        GatedConnect& connect = gated ? *gated : useGatedConnect();
        gui->setConnection(true, fromTray);
        ASSERT_EQ(connect.grants.load(), 1);
        ASSERT_TRUE(gui->showSecondFactor(type, connect.last()));
        zorv_test::SetThreadRunning(false);  // the thread has ended
    }

    // Every window and the tray menu exist; the popups come with prompts
    // placed next to the tray.
    void openEveryWindow() {
        gui->showMainWindow();
        gui->showSettingsWindow();
        gui->showTrayMenu(1, 2);
        loop->drain();
        connectUntilPrompt(true);
        gui->beginPushAttempt();
        gui->showPush("approve", 60);
        loop->drain();
    }

    // Waits until `done` holds without running the loop, for a state other
    // threads bring about; false after ten seconds.
    template <class Done>
    static bool waitUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Drains the loop until `done` holds, for answers that come from other
    // threads; false after ten seconds.
    template <class Done>
    bool drainUntil(Done done) {
        return waitUntil([&] {
            loop->drain();
            return done();
        });
    }

    std::vector<std::string> entries() const { return journal->entries(); }
    bool logged(const std::string& entry) const { return journal->count(entry) > 0; }

    Zorv::Clock::SteadyMsSource previousClock = nullptr;
    std::shared_ptr<windows::TestUiLoop> loop;
    std::unique_ptr<GuiMain> gui;
    std::shared_ptr<windows::WindowJournal> journal;
    std::shared_ptr<windows::FakeWindowState> windows;
    std::shared_ptr<GatedConnect> gated;
};

}  // namespace zorv_test::appcore
