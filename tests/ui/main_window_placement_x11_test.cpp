// The main window's placement on a real X server with a window manager: a
// frameless 440 x 484 window on a 3840 x 1200 Xvfb under openbox, the work
// area of the current desktop set on the root window, positions read back
// with xwininfo. Registered at QT_SCALE_FACTOR 1 and 2: every position is in
// physical pixels either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>

#include "placement_printers.h"
#include "qt_x_main.h"
#include "test_support.h"
#include "views/frameless_window.h"
#include "x_input_support.h"
#include "x_window_move.h"
#include "zorv_windows/main_window_placement.h"
#include "zorv_windows/placement_on_toolkit.h"

namespace {

using Zorv::detail::PlacementPoint;
using Clock = std::chrono::steady_clock;

// The root window's work area of desktop 0: it holds the screen's centre and
// starts right of the centred window's left edge.
constexpr int kWorkX = 1900, kWorkY = 40, kWorkWidth = 1940, kWorkHeight = 1160;

// Where xwininfo sees the window's top-left corner.
PlacementPoint OnTheServer(unsigned long id) {
    const std::string info = zorv_test::command_output("xwininfo -id " + std::to_string(id));
    PlacementPoint at{-1, -1};
    const auto field = [&](const char* name) {
        const size_t found = info.find(name);
        return found == std::string::npos
                   ? -1
                   : std::atoi(info.c_str() + found + std::string(name).size());
    };
    at.x = field("Absolute upper-left X:");
    at.y = field("Absolute upper-left Y:");
    return at;
}

class RealWindow : public ::testing::Test {
protected:
    // What the controller does when it opens the window, and when the user
    // closes it.
    void open() {
        const bool keep = lastPlacement.has_value();
        Zorv::detail::placeBeforeShow(*seam, lastPlacement, savedPosition, pending);
        ui->show();
        opened = Clock::now();
        Zorv::detail::confirmPlacement(seam, timer, lastPlacement, pending, keep);
    }
    void closeByUser() {
        if (lastPlacement && ui->is_visible())
            savedPosition = seam->position();
        ui->hide();
        x_input::run_for(50);
    }
    // Past the confirmation period.
    void settle() { x_input::run_for(600); }
    unsigned long id() const { return ui->window()->winId(); }
    PlacementPoint facade() const { return seam->position(); }

    // The centre of the 3840 x 1200 screen for the window's physical size,
    // moved into the work area.
    PlacementPoint centredInWorkArea() const {
        const QSize size = ui->size();
        const int x =
            std::clamp((3840 - size.width()) / 2, kWorkX, kWorkX + kWorkWidth - size.width());
        const int y =
            std::clamp((1200 - size.height()) / 2, kWorkY, kWorkY + kWorkHeight - size.height());
        return {x, y};
    }

    std::optional<PlacementPoint> lastPlacement;
    std::optional<PlacementPoint> savedPosition;
    bool pending = false;
    std::shared_ptr<FramelessWindow> ui = FramelessWindow::create();
    std::shared_ptr<Zorv::UI::FacadePlacementWindow> seam =
        std::make_shared<Zorv::UI::FacadePlacementWindow>(ui);
    Zorv::UI::ToolkitPlacementTimer timer;
    Clock::time_point opened;
};

TEST_F(RealWindow, TheFirstOpeningIsCentredInTheWorkArea) {
    const float scale = ui->scale_factor();
    EXPECT_EQ(ui->size(), QSize(qRound(440 * scale), qRound(484 * scale)));
    open();
    settle();
    const PlacementPoint expected = centredInWorkArea();
    EXPECT_EQ(expected, (scale == 2.0f ? PlacementPoint{1900, 116} : PlacementPoint{1900, 358}));
    EXPECT_EQ(OnTheServer(id()), expected);
    EXPECT_EQ(facade(), expected);
    EXPECT_EQ(lastPlacement, expected);

    // The whole screen, to look at: the window against the right-hand work area.
    const QString directory = qEnvironmentVariable("ZORV_SCREENSHOT_DIR", "screenshots");
    QDir().mkpath(directory);
    const QString name = QStringLiteral("main_window_placement@%1x.png").arg(scale);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(directory + "/" + name));
}

TEST_F(RealWindow, AWindowMovedAndClosedReopensWhereItWasLeft) {
    open();
    settle();
    ui_test::MoveWindowAsAnotherClient(id(), 600, 300);
    ASSERT_TRUE(x_input::run_until([&] { return facade() == PlacementPoint{600, 300}; }, 5000));
    closeByUser();
    open();
    settle();
    EXPECT_EQ(OnTheServer(id()), (PlacementPoint{600, 300}));
    EXPECT_EQ(facade(), (PlacementPoint{600, 300}));
}

TEST_F(RealWindow, ANudgeOfAPixelStaysAndOfTwoIsUndoneWithin250ms) {
    open();
    settle();
    const PlacementPoint target = OnTheServer(id());
    ASSERT_EQ(target, centredInWorkArea());
    // At scale 2 the toolkit holds positions in steps of two pixels.
    const int smallest = ui->scale_factor() == 2.0f ? 2 : 1;
    for (int nudge = smallest; nudge <= 2; ++nudge) {
        SCOPED_TRACE(nudge);
        bool seenInTime = false;
        // The nudge has to reach the window before the 250 ms tick; on a busy
        // machine an opening may miss that and is tried again.
        for (int attempt = 0; attempt < 5 && !seenInTime; ++attempt) {
            ui->hide();
            x_input::run_for(50);
            open();
            x_input::run_for(40);
            const PlacementPoint moved{target.x + nudge, target.y};
            ui_test::MoveWindowAsAnotherClient(id(), moved.x, moved.y);
            x_input::run_until([&] { return facade() == moved; }, 1000);
            seenInTime = Clock::now() - opened < std::chrono::milliseconds(200);
            settle();
        }
        ASSERT_TRUE(seenInTime);
        const PlacementPoint expected =
            nudge == 1 ? PlacementPoint{target.x + 1, target.y} : target;
        EXPECT_EQ(OnTheServer(id()), expected);
        EXPECT_EQ(facade(), expected);
        // Back on the target for the next round.
        ui_test::MoveWindowAsAnotherClient(id(), target.x, target.y);
        ASSERT_TRUE(x_input::run_until([&] { return facade() == target; }, 5000));
    }
}

}  // namespace

int main(int argc, char** argv) {
    return zorv_test::run_qt_tests_on_x(
        argc, argv,
        {.screen = "3840x1200x24", .workArea = {kWorkX, kWorkY, kWorkWidth, kWorkHeight}});
}
