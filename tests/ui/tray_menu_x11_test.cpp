// The tray popup menu as a user meets it on X11: a real window on Xvfb (with the Record extension)
// under openbox, pointer and keys from xdotool through the X server, the controller on a GuiMain
// of the test's own. A press outside closes the menu at the next poll, whatever the button; a
// press inside keeps it; a click on another window deactivates and closes it; without the
// watcher only the menu's own callbacks close it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <QGuiApplication>
#include <QQuickWindow>

#include "gui_main_fixture.h"
#include "test_support.h"
#include "x_input_support.h"
#include "zorv_windows/wndTrayMenu.h"

namespace {

using namespace zorv_test::appcore;
using x_input::run_for;
using x_input::run_until;
using x_input::xdotool;

class TrayMenuOnX : public GuiMainTest {
protected:
    void SetUp() override {
        GuiMainTest::SetUp();
        menu = std::make_unique<Zorv::UI::TrayMenu>(gui.get());
        menu->setReleaseCallback([this](Zorv::TrayMenu*) { ++releases; });
    }
    void TearDown() override {
        menu.reset();
        GuiMainTest::TearDown();
    }
    // Opens the menu at (100, 100) and waits until it is on screen, active and placed. When the
    // window manager hands the focus back to the window it fell back to while the menu was hidden,
    // the menu takes that for a deactivation and closes: it is opened again, as a user would.
    void open() {
        xdotool("mousemove 700 700");
        for (int attempt = 0; attempt < 3; ++attempt) {
            menu->setPosition(100, 100);
            menu->openFocused();
            const bool up = run_until([&] {
                QQuickWindow* window = menuWindow();
                return window && window->isExposed() && window->isActive() &&
                       window->framePosition() == QPoint(100, 100);
            });
            run_for(150);
            if (up && menu->isOpen()) {
                releases = 0;
                return;
            }
        }
        FAIL() << "the menu did not come up at (100, 100)";
    }
    static QQuickWindow* menuWindow() {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (quick && quick->isVisible() && quick->property("bridge").value<QObject*>())
                return quick;
        }
        return nullptr;
    }
    bool closedWithin(int ms) {
        return run_until([&] { return !menu->isOpen(); }, ms);
    }

    std::unique_ptr<Zorv::UI::TrayMenu> menu;
    int releases = 0;
};

TEST_F(TrayMenuOnX, PressesInsideKeepTheMenuAndAnyPressOutsideClosesIt) {
    // Outside presses go to another window: on the bare root the window manager keeps the wheel
    // (desktop switching) and the right and middle buttons (its own menus).
    QQuickWindow other;
    x_input::show_other_window(other, 600, 100);
    open();
    // Inside: the card's empty part, a click and a wheel turn.
    xdotool("mousemove 230 110 click 1 click 5");
    run_for(300);
    EXPECT_TRUE(menu->isOpen());
    EXPECT_EQ(releases, 0);

    for (const char* button : {"5", "4", "3", "2", "1"}) {
        SCOPED_TRACE(button);
        xdotool(std::string("mousemove 700 200 click ") + button);
        EXPECT_TRUE(closedWithin(2000));
        EXPECT_EQ(releases, 1);
        open();
    }
    // Just past the right edge of the 260 x 294 menu, on the root.
    xdotool("mousemove 360 200 click 1");
    EXPECT_TRUE(closedWithin(2000));
}

TEST_F(TrayMenuOnX, AClickOnAnotherWindowClosesTheMenu) {
    QQuickWindow other;
    x_input::show_other_window(other, 600, 100);
    open();
    xdotool("mousemove 700 200 click 1");
    EXPECT_TRUE(closedWithin(2000));
    EXPECT_EQ(releases, 1);
}

// A session the watcher does not run in.
class TrayMenuOnXWithoutWatcher : public TrayMenuOnX {
protected:
    zorv_test::ScopedEnv wayland_{"WAYLAND_DISPLAY", "wayland-0"};
};

TEST_F(TrayMenuOnXWithoutWatcher, OnlyTheMenusOwnCallbacksCloseIt) {
    QQuickWindow other;
    x_input::show_other_window(other, 600, 100);

    open();
    // Wheel turns over another window change no activation: the menu stays.
    xdotool("mousemove 700 200 click 5 click 4");
    run_for(400);
    EXPECT_TRUE(menu->isOpen());
    // Deactivation by a click on another window closes it.
    xdotool("mousemove 700 200 click 1");
    EXPECT_TRUE(closedWithin(2000));
    EXPECT_EQ(releases, 1);
    // Escape closes it.
    open();
    xdotool("key Escape");
    EXPECT_TRUE(closedWithin(2000));
    EXPECT_EQ(releases, 1);
}

}  // namespace

int main(int argc, char** argv) {
    return x_input::run_on_x_server(argc, argv);
}
