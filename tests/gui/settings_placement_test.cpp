// Where the settings window opens: the arithmetic alone, then openFocused on the recording view
// with the work area and the anchor given by the test.
#include "settings_window_fixture.h"
#include "zorv_windows/settings_placement.h"

namespace zorv_test {
namespace {

using Zorv::SettingsPlacement;
using Zorv::WorkArea;

TEST(SettingsPlacementTest, Table) {
    struct Case {
        const char* what;
        double scale;
        WorkArea area;
        double width, height;
        SettingsPlacement expected;
    };
    const Case cases[] = {
        {"too tall at scale 1", 1, {0, 0, 1920, 1080}, 680, 1200, {1080, true, 680, 1080, 620, 0}},
        {"fits at scale 2", 2, {0, 0, 3840, 2160}, 680, 900, {0, true, 1360, 1800, 1240, 180}},
        {"offset area", 1, {1920, 24, 1280, 1000}, 680, 600, {0, true, 680, 600, 2220, 224}},
        {"wider than the area starts left of it", 1, {100, 0, 600, 800}, 680, 400, {0, true, 680, 400, 60, 200}},
        {"fractional scale rounds up", 1.25, {0, 0, 1920, 1080}, 680, 601, {0, true, 850, 752, 535, 164}},
        {"odd halves truncate toward zero", 1, {0, 0, 1001, 1001}, 680, 500, {0, true, 680, 500, 160, 250}},
        {"scale 0 places nothing", 0, {0, 0, 1920, 1080}, 680, 1200, {0, false, 0, 0, 0, 0}},
        {"negative scale places nothing", -1, {0, 0, 1920, 1080}, 680, 500, {0, false, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SettingsPlacement p = Zorv::PlaceSettingsWindow(c.scale, c.area, c.width, c.height);
        EXPECT_DOUBLE_EQ(p.availableHeight, c.expected.availableHeight);
        EXPECT_EQ(p.place, c.expected.place);
        EXPECT_EQ(std::make_tuple(p.width, p.height, p.x, p.y),
                  std::make_tuple(c.expected.width, c.expected.height, c.expected.x, c.expected.y));
    }
}

TEST_F(SettingsWindowTest, OpenFocusedSizesAndCentresOnTheAnchorsArea) {
    anchor = Zorv::UI::SettingsAnchor{100, 200, 401, 301, 1};
    workArea = WorkArea{0, 0, 1920, 1080};
    view->naturalHeight = 1200;
    int handle = 0;
    make().openFocused(&handle);
    ASSERT_EQ(workAreaAsked.size(), 1u);
    EXPECT_EQ(workAreaAsked[0], std::make_pair(300, 350));
    EXPECT_DOUBLE_EQ(view->available_height_, 1080);
    EXPECT_EQ(view->toolkitWindow().width, 680);
    EXPECT_EQ(view->toolkitWindow().height, 1080);
    EXPECT_EQ(view->toolkitWindow().x, 620);
    EXPECT_EQ(view->toolkitWindow().y, 0);
    EXPECT_EQ(activated, std::vector<std::string>{"Настройки"});
    // Reset before the refresh, so that the natural size is the whole content's; then placed,
    // activated, un-minimised and raised.
    auto& j = view->journal();
    const int reset = j.find("settings.set_available_height(0)");
    const int shown = j.find("settings.show");
    const int sized = j.find("settings.set_size(680, 1080)");
    EXPECT_TRUE(reset >= 0 && reset < shown && shown < sized);
    EXPECT_LT(sized, j.find("settings.unminimize"));
    EXPECT_LT(j.find("settings.unminimize"), j.find("settings.raise"));
}

TEST_F(SettingsWindowTest, OpenFocusedWithoutAnchorOrAreaKeepsTheWindowWhereItIs) {
    struct Case {
        const char* what;
        bool withAnchor;
        std::optional<WorkArea> area;
        double scale;
    };
    const Case cases[] = {
        {"no anchor", false, WorkArea{0, 0, 1920, 1080}, 1},
        {"no area", true, std::nullopt, 1},
        {"scale 0", true, WorkArea{0, 0, 1920, 1080}, 0},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->journal().clear();
        workArea = c.area;
        anchor = Zorv::UI::SettingsAnchor{0, 0, 800, 600, c.scale};
        int handle = 0;
        controller->openFocused(c.withAnchor ? &handle : nullptr);
        EXPECT_EQ(view->journal().find("settings.set_size", 0), -1);
        for (const std::string& e : view->journal().entries()) {
            EXPECT_EQ(e.rfind("settings.set_size", 0), std::string::npos);
            EXPECT_EQ(e.rfind("settings.set_position", 0), std::string::npos);
        }
        EXPECT_DOUBLE_EQ(view->available_height_, 0);
        EXPECT_GE(view->journal().find("settings.raise"), 0);
        EXPECT_TRUE(view->toolkitWindow().visible);
    }
}

}  // namespace
}  // namespace zorv_test
