// InitUI, BindUITheme and ShowAtTray over real windows, with the application core and the tray
// client replaced by stand-ins.
#include <gtest/gtest.h>

#include <QQuickWindow>

#include "fake_tray.h"
#include "fake_ui_app_core.h"
#include "ui_test_support.h"
#include "views/app_globals.h"
#include "views/gallery_window.h"
#include "views/ui_runtime.h"
#include "zorv_windows/window_binding.h"

using Zorv::UI::Theme;
namespace fake = Zorv::UI::fake;

namespace {

// The `menu` argument of every prepare_window_at_tray call so far.
std::vector<bool> TrayPreparations() {
    std::vector<bool> out;
    for (const auto& call : zorv_test::tray::CallsOf(zorv_test::tray::Call::PrepareWindowAtTray))
        out.push_back(call.flag);
    return out;
}

static_assert(Zorv::detail::HasMinimizeButton<GalleryWindow>);
static_assert(!Zorv::detail::HasMinimizeButton<PlainWindow>);

class Binding : public ::testing::Test {
protected:
    void SetUp() override {
        fake::SetCurrentUITheme(0);
        zorv_test::tray::Reset();
        // All windows share one Theme: start every case dark.
        Zorv::UI::Runtime::instance().globals().theme().set_light(false);
    }
};

TEST_F(Binding, WindowStartsInTheCurrentAppearance) {
    auto ui = GalleryWindow::create();
    fake::SetCurrentUITheme(1);
    auto connection = Zorv::InitUI(ui);
    EXPECT_TRUE(ui->global<Theme>().get_light());
    EXPECT_EQ(ui->window()->color(), QColor("#F9F6FF"));
}

TEST_F(Binding, AppearanceChangesReachEveryLiveWindow) {
    auto a = GalleryWindow::create();
    auto b = PlainWindow::create();
    auto ca = Zorv::InitUI(a);
    auto cb = Zorv::InitUI(b);
    ASSERT_FALSE(a->global<Theme>().get_light());

    Zorv::UI::UIThemeChanged()(1);
    EXPECT_TRUE(a->global<Theme>().get_light());
    EXPECT_TRUE(b->global<Theme>().get_light());
    EXPECT_EQ(a->window()->color(), QColor("#F9F6FF"));
    for (int dark : {0, 2}) {
        Zorv::UI::UIThemeChanged()(1);
        Zorv::UI::UIThemeChanged()(dark);
        EXPECT_FALSE(a->global<Theme>().get_light()) << dark;
        EXPECT_EQ(a->window()->color(), QColor("#27252D"));
    }
}

TEST_F(Binding, DroppedConnectionEndsTheBinding) {
    auto ui = GalleryWindow::create();
    {
        auto connection = Zorv::BindUITheme(ui);
        EXPECT_EQ(Zorv::UI::UIThemeChanged().slot_count(), 1u);
    }
    EXPECT_EQ(Zorv::UI::UIThemeChanged().slot_count(), 0u);
    Zorv::UI::UIThemeChanged()(1);
    EXPECT_FALSE(ui->global<Theme>().get_light());
}

TEST_F(Binding, NotificationAfterTheWindowIsGoneIsHarmless) {
    auto ui = GalleryWindow::create();
    auto connection = Zorv::BindUITheme(ui);
    ui.reset();
    // The binding outlives its window: the notification reaches its slot,
    // which finds no window and leaves the shared Theme alone (a slot that
    // kept a dangling window would write it, and the ASan build reports the
    // access).
    ASSERT_EQ(Zorv::UI::UIThemeChanged().slot_count(), 1u);
    Zorv::UI::UIThemeChanged()(1);
    EXPECT_FALSE(Zorv::UI::Runtime::instance().globals().theme().get_light());
}

TEST_F(Binding, MatchesHandlerUpdatesValidityComputedBeforeIt) {
    auto ui = GalleryWindow::create();
    // No handler yet: matches() answers false.
    Zorv::UI::Runtime::instance().globals().input_validator().on_matches(nullptr);
    ui->set_group("tunnel_1");
    EXPECT_FALSE(ui->get_group_valid());

    auto connection = Zorv::InitUI(ui);
    EXPECT_TRUE(ui->get_group_valid());
    ui->set_group("tunnel 1");
    EXPECT_FALSE(ui->get_group_valid());
}

TEST_F(Binding, MatchesHandlerIsTheWholeTextCheck) {
    auto ui = PlainWindow::create();
    auto connection = Zorv::InitUI(ui);
    auto& validator = ui->global<Zorv::UI::InputValidatorUtils>();
    EXPECT_TRUE(validator.invoke_matches("", ""));
    EXPECT_TRUE(validator.invoke_matches("abc", "a.c"));
    EXPECT_FALSE(validator.invoke_matches("abc", "ab"));
    EXPECT_FALSE(validator.invoke_matches("abc", "("));
}

TEST_F(Binding, MinimiseAlwaysEndsMinimised) {
    auto ui = GalleryWindow::create();
    auto connection = Zorv::InitUI(ui);
    ui->show();
    ui->invoke_minimize_clicked();
    EXPECT_TRUE(ui->is_minimized());
    // Pressed again while the window counts as minimised: still minimised.
    ui->invoke_minimize_clicked();
    EXPECT_TRUE(ui->is_minimized());
}

TEST_F(Binding, ShowAtTrayPreparesAHiddenWindow) {
    ui_test::LeaveCounter counter;
    auto ui = PlainWindow::create();
    ui->window()->installEventFilter(&counter);

    Zorv::ShowAtTray(ui, false);
    EXPECT_EQ(TrayPreparations(), std::vector<bool>{false});
    EXPECT_EQ(counter.leaves, 1);
    EXPECT_TRUE(ui->is_visible());

    // Already visible: neither the tray extension nor the pointer event, only shown.
    Zorv::ShowAtTray(ui, true);
    EXPECT_EQ(TrayPreparations().size(), 1u);
    EXPECT_EQ(counter.leaves, 1);
    EXPECT_TRUE(ui->is_visible());

    ui->hide();
    Zorv::ShowAtTray(ui, true);
    EXPECT_EQ(TrayPreparations(), (std::vector<bool>{false, true}));
    EXPECT_EQ(counter.leaves, 2);
}

}  // namespace
