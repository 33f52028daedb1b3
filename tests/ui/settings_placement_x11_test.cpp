// The settings window placed by its controller on a real X server under a window manager: the
// work area comes from the root window's _GTK_WORKAREAS_D0 (CARDINAL, written with
// XChangeProperty), else, as on window managers that keep no per-monitor areas, from
// _NET_WORKAREA, else from the monitor; the anchor is a window of the test's own, and the settings
// window lands where the placement table says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include "common/profileConfig.h"
#include "gui_main.h"
#include "qt_x_main.h"
#include "settings_controller_support.h"
#include "statusUpdater.h"
#include "ui_test_support.h"
#include "x_root_cardinals.h"
#include "zorv_windows/settings_placement.h"
#include "zorv_windows/settings_view_on_toolkit.h"

namespace {

// Which root-window properties give the work area, and the area the window is centred on.
struct Source {
    const char* name;
    bool toolkit_areas;  // _GTK_WORKAREAS_D0 holds `area`
    bool desktop_area;   // _NET_WORKAREA holds `area` (the whole screen besides the toolkit's areas)
    Zorv::WorkArea area;
};

void PrintTo(const Source& source, std::ostream* out) {
    *out << source.name;
}

class SettingsOnX : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        *g_ProfileConfigPtr = ProfileConfig();
        Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
        view_ = std::make_shared<Zorv::UI::SettingsViewOnToolkit>(Zorv::UI::WndSettingsLayout::create());
        controller_ = std::make_unique<Zorv::UI::WindowSettings>(view_, settings_test::quiet_seams(view_));
    }
    void TearDown() override {
        controller_.reset();
        view_.reset();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<Zorv::UI::SettingsViewOnToolkit> view_;
    std::unique_ptr<Zorv::UI::WindowSettings> controller_;
};

TEST_P(SettingsOnX, LandsWhereTheTableSays) {
    const Source& source = GetParam();
    const Zorv::WorkArea area = source.area;
    QWindow anchor;
    const qreal scale = anchor.devicePixelRatio();
    anchor.setGeometry(QRect(QPoint(int((area.x + 40) / scale), int((area.y + 40) / scale)), QSize(200, 100)));
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
    // Once the window manager has managed a window, its start-up is over: it writes its own
    // _NET_WORKAREA no more.
    x_input::set_root_cardinals("_NET_CURRENT_DESKTOP", {0});
    if (source.toolkit_areas)
        x_input::set_root_cardinals("_GTK_WORKAREAS_D0", {area.x, area.y, area.width, area.height});
    else
        x_input::remove_root_property("_GTK_WORKAREAS_D0");
    if (source.desktop_area)
        x_input::set_root_cardinals("_NET_WORKAREA", {area.x, area.y, area.width, area.height});
    else if (source.toolkit_areas)
        x_input::set_root_cardinals("_NET_WORKAREA", {0, 0, 3840, 1200});
    else
        x_input::remove_root_property("_NET_WORKAREA");
    QTest::qWait(200);

    Zorv::UI::WndSettingsLayout& facade = *view_->facade();
    controller_->update();
    const Zorv::SettingsPlacement expected = Zorv::PlaceSettingsWindow(
        facade.window()->devicePixelRatio(), area, facade.get_natural_width(), facade.get_natural_height());
    controller_->openFocused(&anchor);
    ASSERT_TRUE(expected.place);
    const QRect target(expected.x, expected.y, expected.width, expected.height);
    const bool landed = ui_test::wait_until(
        [&] { return QRect(facade.position(), facade.size()) == target; }, std::chrono::milliseconds(5000));
    EXPECT_TRUE(landed) << "at " << facade.position().x() << "," << facade.position().y() << " "
                        << facade.size().width() << "x" << facade.size().height() << ", expected " << target.x()
                        << "," << target.y() << " " << target.width() << "x" << target.height();
    EXPECT_DOUBLE_EQ(facade.get_available_height(), expected.availableHeight);
    EXPECT_TRUE(facade.is_visible());
}

INSTANTIATE_TEST_SUITE_P(
    Areas, SettingsOnX,
    ::testing::Values(Source{"toolkit_area", true, false, {100, 50, 1800, 1000}},
                      Source{"toolkit_area_right", true, false, {2000, 0, 1800, 500}},
                      Source{"desktop_area", false, true, {0, 40, 3840, 1160}},
                      Source{"monitor", false, false, {0, 0, 3840, 1200}}),
    [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    return zorv_test::run_qt_tests_on_x(argc, argv, {.screen = "3840x1200x24"});
}
