// The main window's controller places its real window on an X server under openbox: two monitors
// (the primary one on the right, listed second), a work area on the primary one. The first
// opening centres the window there, Escape hides it, the next opening puts it back where the user
// left it, and once that monitor is gone the window is centred again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include <QGuiApplication>
#include <QQuickWindow>

#include "gui_main_fixture.h"
#include "qt_x_main.h"
#include "test_support.h"
#include "x_input_support.h"
#include "x_window_move.h"
#include "zorv_windows/wndMain.h"

namespace {

using Zorv::detail::PlacementPoint;
using zorv_test::appcore::GuiMainTest;

// Work area of desktop 0 on the primary (right-hand) monitor.
constexpr int kWorkX = 1920, kWorkY = 40, kWorkWidth = 1920, kWorkHeight = 1160;

void Shell(const std::string& command) {
    int status = 0;
    const std::string output = zorv_test::command_output(command, &status);
    ASSERT_EQ(status, 0) << command << ": " << output;
}

class MainWindowOnX : public GuiMainTest {
protected:
    void SetUp() override {
        GuiMainTest::SetUp();
        Shell("xrandr --setmonitor L 1920/500x1200/300+0+0 screen");
        Shell("xrandr --setmonitor '*R' 1920/500x1200/300+1920+0 none");
        controller = std::make_unique<Zorv::UI::WindowMain>(gui.get());
        window = controller->layout()->window();
    }
    void TearDown() override {
        controller.reset();
        zorv_test::command_output("xrandr --delmonitor L; xrandr --delmonitor R");
        GuiMainTest::TearDown();
    }

    PlacementPoint position() const {
        const QPoint at = controller->layout()->position();
        return {at.x(), at.y()};
    }
    QSize physicalSize() const { return controller->layout()->size(); }
    // Centred on a monitor at (x, 0) of 1920 x 1200, clamped to the work area when given.
    PlacementPoint centred(int monitorX, bool clamp) const {
        const QSize size = physicalSize();
        PlacementPoint at{monitorX + (1920 - size.width()) / 2, (1200 - size.height()) / 2};
        if (clamp) {
            at.x = std::clamp(at.x, kWorkX, std::max(kWorkX, kWorkX + kWorkWidth - size.width()));
            at.y = std::clamp(at.y, kWorkY, std::max(kWorkY, kWorkY + kWorkHeight - size.height()));
        }
        return at;
    }
    void openAndSettle() {
        controller->openFocused();
        ASSERT_TRUE(x_input::run_until([&] { return window->isExposed(); }));
        x_input::run_for(600);
    }
    void escape() {
        x_input::xdotool("windowactivate --sync " + std::to_string(window->winId()));
        ASSERT_TRUE(x_input::run_until([&] { return window->isActive(); }));
        x_input::xdotool("key Escape");
        ASSERT_TRUE(x_input::run_until([&] { return !window->isVisible(); }));
    }

    std::unique_ptr<Zorv::UI::WindowMain> controller;
    QQuickWindow* window = nullptr;
};

TEST_F(MainWindowOnX, CentredOnThePrimaryThenWhereLeftThenCentredAgainWithoutIt) {
    openAndSettle();
    EXPECT_TRUE(controller->isOpen());
    EXPECT_EQ(position(), centred(1920, true));
    EXPECT_EQ(controller->placement(), centred(1920, true));

    // The user moves it and presses Escape: hidden, the controller stays.
    const PlacementPoint left{2100, 150};
    ui_test::MoveWindowAsAnotherClient(window->winId(), left.x, left.y);
    ASSERT_TRUE(x_input::run_until([&] { return position() == left; }));
    escape();
    EXPECT_FALSE(controller->isOpen());

    openAndSettle();
    EXPECT_EQ(position(), left);

    // Without the primary monitor less than a quarter of the window stays on a monitor: centred
    // on the one left, which has no work area.
    escape();
    Shell("xrandr --delmonitor R");
    x_input::run_for(200);
    openAndSettle();
    EXPECT_EQ(position(), centred(0, false));
}

}  // namespace

int main(int argc, char** argv) {
    return zorv_test::run_qt_tests_on_x(argc, argv,
                                        {.screen = "3840x1200x24",
                                         .x11Session = true,
                                         .workArea = {kWorkX, kWorkY, kWorkWidth, kWorkHeight}});
}
