// The one route up to the controller, in a process of its own: the process's
// GuiMain exists, with a loop and the recording windows, but is reached only
// once it is registered. Before that, and after it is removed again, every call
// of the tray frontends, of the service link and of the connection session
// does nothing: nothing is posted, no window is made, every gate refuses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app_controller.h"
#include "connection_calls.h"
#include "connection_session.h"
#include "fake_windows.h"
#include "gui_app_calls.h"
#include "gui_main.h"
#include "test_ui_loop.h"
#include "trayicon/trayicon_linux.h"

namespace {

namespace windows = zorv_test::windows;

struct Call {
    const char* name;
    std::function<void()> run;
};

// What the tray frontends and the service link ask, each as they ask it.
const Call kCalls[] = {
    {"the tray icon's menu click", [] { activate_tray_menu(100, 200); }},
    {"the tray's main window", [] { Zorv::TrayController().showMainWindow(); }},
    {"the tray's settings window", [] { Zorv::TrayController().showSettingsWindow(); }},
    {"the tray's menu", [] { Zorv::TrayController().showTrayMenu(100, 200); }},
    {"the tray's click position", [] { Zorv::TrayController().noteTrayClick(100, 200); }},
    {"the tray's connect", [] { Zorv::TrayController().requestConnection(true); }},
    {"the tray's disconnect", [] { Zorv::TrayController().requestConnection(false); }},
    {"the service's main window", [] { Zorv::AppCalls::showMainWindow(); }},
    {"the service's automatic main window", [] { Zorv::AppCalls::showMainWindowAuto(); }},
    {"the service's error", [] { Zorv::AppCalls::showError("01-0129-0"); }},
    {"the service's push", [] { Zorv::AppCalls::showPush("42", 30); }},
    {"the service's wake", [] {
         Zorv::AppCalls::noteWake();
         Zorv::AppCalls::clearWakeQuiet();
     }},
};

class OneRouteUp : public ::testing::Test {
protected:
    void SetUp() override {
        gui = GuiMain::instance();
        gui->setUiLoop(loop);
        state = windows::FakeWindowFactory::install(*gui, journal);
    }
    void TearDown() override {
        Zorv::RegisterController(nullptr);
        loop->dropAll();
    }

    // Runs every call and checks that none of them reached the controller.
    void ExpectNothingReached() {
        for (const Call& call : kCalls) {
            SCOPED_TRACE(call.name);
            call.run();
            EXPECT_EQ(loop->pending(), 0u);
            EXPECT_EQ(loop->drain(), 0u);
            EXPECT_TRUE(journal->entries().empty());
        }
        EXPECT_FALSE(Zorv::AppCalls::isOpenTrayMenu());
        EXPECT_EQ(Zorv::TrayController().uiLoop(), nullptr);
        Zorv::ConnectionSessionListener& session = Zorv::ConnectionSession::instance().listener();
        EXPECT_NE(&session, static_cast<Zorv::ConnectionSessionListener*>(GuiMain::instance()));
        // The session's requests to show something reach nobody.
        EXPECT_FALSE(session.showSecondFactor(Zorv::SecondFactorKind::OTP, {1, 1}));
        session.showError("01-0129-0");
        EXPECT_EQ(loop->pending(), 0u);
    }

    std::shared_ptr<windows::TestUiLoop> loop = std::make_shared<windows::TestUiLoop>();
    std::shared_ptr<windows::WindowJournal> journal = std::make_shared<windows::WindowJournal>();
    std::shared_ptr<windows::FakeWindowState> state;
    GuiMain* gui = nullptr;
};

// Making the process's controller registers nothing: the calls reach nobody.
TEST_F(OneRouteUp, BeforeTheRegistrationTheCallsDoNothing) {
    ExpectNothingReached();
    EXPECT_EQ(gui->promptRecord().trayMenuX, 0);
}

// Registered once, the controller hears the tray, the service link and the
// session; removed, nobody does again.
TEST_F(OneRouteUp, TheRegisteredControllerHearsEveryRouteUntilItIsRemoved) {
    Zorv::RegisterController(gui);
    gui->setConnectionCalls(zorv_test::ConnectionCalls());
    EXPECT_EQ(Zorv::TrayController().uiLoop(), loop);
    EXPECT_EQ(&Zorv::ConnectionSession::instance().listener(), static_cast<Zorv::ConnectionSessionListener*>(gui));

    activate_tray_menu(100, 200);
    EXPECT_GT(loop->drain(), 0u);
    EXPECT_EQ(journal->count("tray_menu.create"), 1) << ::testing::PrintToString(journal->entries());
    EXPECT_EQ(gui->promptRecord().trayMenuX, 100);
    EXPECT_TRUE(Zorv::AppCalls::isOpenTrayMenu());

    Zorv::TrayController().showSettingsWindow();
    loop->drain();
    EXPECT_EQ(journal->count("settings.create"), 1) << ::testing::PrintToString(journal->entries());

    Zorv::RegisterController(nullptr);
    journal->clear();
    ExpectNothingReached();
}

}  // namespace
