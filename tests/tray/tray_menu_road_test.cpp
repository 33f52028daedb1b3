// The user's road through the tray on a private session bus and a real X server: the tray
// extension's stand-in owns its name, GuiMain runs on the toolkit's event loop with the real tray
// front end and the real tray popup menu (the main window is the recording one), and the fake
// service takes the unregistration. A click on the icon opens the card at the click; a click
// elsewhere hides it; a double click opens the main window; Exit disconnects, unregisters and
// ends the event loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "common/zorv_lng.h"
#include "connection_calls.h"
#include "fake_connect.h"
#include "fake_service.h"
#include "fake_windows.h"
#include "gui_clock.h"
#include "gui_main.h"
#include "test_support.h"
#include "tray_scenario.h"
#include "trayicon/trayicon_linux.h"
#include "utils/utl_ipc_af_client.h"
#include "x_input_support.h"
#include "zorv_windows/qt_ui_loop.h"
#include "zorv_windows/qt_window_factory.h"

namespace {

using x_input::run_for;
using x_input::run_until;
using x_input::xdotool;

// The client's real tray menu; every other window is the recording one.
class RoadFactory : public Zorv::UI::QtWindowFactory {
public:
    RoadFactory(GuiMain& owner, std::shared_ptr<zorv_test::windows::WindowJournal> journal)
        : QtWindowFactory(owner), fakes_(owner, std::move(journal)) {}
    std::unique_ptr<Zorv::WindowMain> createMainWindow() override {
        return fakes_.createMainWindow();
    }
    std::unique_ptr<Zorv::WindowPush> createPushWindow() override {
        return fakes_.createPushWindow();
    }

private:
    zorv_test::windows::FakeWindowFactory fakes_;
};

QQuickWindow* VisibleMenu() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible() && quick->property("bridge").value<QObject*>())
            return quick;
    }
    return nullptr;
}

QString Shown(QQuickWindow* window, const char* name) {
    QQuickItem* item = window->findChild<QQuickItem*>(name);
    return item ? item->property("text").toString() : QString("(missing)");
}

TEST(TrayRoad, ClickOpenElsewhereDoubleClickAndExit) {
    zorv_test::tray_link::Scene scene;
    SetLanguageID(0);
    zorv_test::FakeService service;
    ASSERT_TRUE(service.started());
    IPC_SetSocketDir(service.socketDir());
    IPC_SetServiceUid(::geteuid());
    ASSERT_TRUE(RegisterInService(0));

    GuiMain* gui = GuiMain::instance();
    Zorv::RegisterController(gui);
    gui->setConnectionCalls(zorv_test::ConnectionCalls());
    auto loop = std::make_shared<Zorv::UI::QtUiLoop>();
    gui->setUiLoop(loop);
    gui->setWindowFactory(std::make_unique<RoadFactory>(*gui, scene.journal));

    auto& extension = scene.startExtension();
    ASSERT_EQ(trayicon_init(), 0);
    ASSERT_TRUE(start_linux_tray_frontend());
    run_for(200);

    // A click on the icon: the card at the click, with its texts.
    xdotool("mousemove 700 700");
    ASSERT_TRUE(extension.emitClicked(3, 100, 100));
    ASSERT_TRUE(run_until([] {
        QQuickWindow* menu = VisibleMenu();
        return menu && menu->isExposed() && menu->isActive() &&
               menu->framePosition() == QPoint(100, 100);
    }));
    QQuickWindow* menu = VisibleMenu();
    EXPECT_EQ(Shown(menu, "tray_button_caption"), "Подключить");
    EXPECT_EQ(Shown(menu, "tray_open_row"), "Открыть");
    EXPECT_EQ(Shown(menu, "tray_exit_row"), "Выход");
    EXPECT_TRUE(gui->isOpenTrayMenu());

    // A click elsewhere hides it.
    run_for(150);
    xdotool("mousemove 600 300 click 1");
    EXPECT_TRUE(run_until([] { return VisibleMenu() == nullptr; }));
    EXPECT_TRUE(run_until([&] { return !gui->isOpenTrayMenu(); }));

    // Two presses: the main window. Their distance is measured as they arrive, and on a
    // busy machine the bus alone may spread them past the double-click bound, so the
    // clock stands still while they travel; the distances themselves are the clicks
    // test's, on the test clock.
    const auto previous = Zorv::Clock::SetMonotonic(+[] { return Zorv::Clock::Reading{1000, 0}; });
    ASSERT_TRUE(extension.emitClicked(1, 5, 5));
    ASSERT_TRUE(extension.emitClicked(1, 5, 5));
    EXPECT_TRUE(run_until([&] { return scene.journal->count("main.openFocused") == 1; }));
    Zorv::Clock::SetMonotonic(previous);
    run_for(300);
    EXPECT_EQ(VisibleMenu(), nullptr) << "a double click opens no menu";

    // The menu again, then Exit.
    xdotool("mousemove 700 700");
    ASSERT_TRUE(extension.emitClicked(3, 100, 100));
    ASSERT_TRUE(run_until([] {
        QQuickWindow* shown = VisibleMenu();
        return shown && shown->isExposed() && shown->framePosition() == QPoint(100, 100);
    }));
    run_for(150);
    xdotool("mousemove 230 370 click 1");  // the Exit row at (8, 254) of the card
    ASSERT_TRUE(run_until([] { return VisibleMenu() == nullptr; }));
    const auto disconnects = zorv_test::app_core::DisconnectCalls();
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(disconnects[0].reason, "Application exit from tray menu");
    EXPECT_TRUE(disconnects[0].wait);
    ASSERT_TRUE(service.waitFor([&](const auto&) { return !service.events("unregister").empty(); }));
    EXPECT_EQ(service.events("unregister")[0]["clientKind"], 0);
    EXPECT_FALSE(loop->post([] {})) << "the event loop was told to end";

    // The released menu's destruction was posted before the loop was told to end: let it run
    // while the toolkit still lives, then end as the client does.
    run_for(200);
    gui->shutdown();
    run_for(100);
    CloseIPCSockets();
}

}  // namespace

int main(int argc, char** argv) {
    return x_input::run_on_x_server(argc, argv);
}
