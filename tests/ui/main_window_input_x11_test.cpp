// The main window's keys and focus as a user meets them: a real window on Xvfb under openbox,
// pointer and keys from xdotool through the X server. Escape hides the idle window and does
// nothing while a prompt is shown; after a click on the push backdrop a key stays in the push's
// key scope; Tab from the idle window reaches the settings button, and never leaves an open
// message box. Registered at QT_SCALE_FACTOR 1 and 2.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QQuickItem>
#include <QQuickWindow>

#include "fake_ui_app_core.h"
#include "settings_test_support.h"
#include "ui_test_support.h"
#include "views/wnd_main_layout.h"
#include "x_input_support.h"
#include "zorv_windows/window_binding.h"

using Zorv::UI::MessageBoxType;
using Zorv::UI::WndMainLayout;

namespace {

using x_input::run_for;
using x_input::run_until;

class MainWindowOnX : public ::testing::Test {
protected:
    void SetUp() override {
        Zorv::UI::fake::SetCurrentUITheme(0);
        binding = Zorv::InitUI(ui);
        window()->resize(440, 484);
        window()->setPosition(100, 100);
        ui->show();
        ASSERT_TRUE(run_until([&] { return window()->isExposed(); }));
        window()->requestActivate();
        ASSERT_TRUE(run_until([&] { return window()->isActive(); }));
        find("window_keys")->installEventFilter(&window_keys);
        ui->on_settings_requested([this] { ++settings_requests; });
        run_for(100);
    }
    void TearDown() override { find("window_keys")->removeEventFilter(&window_keys); }

    QQuickWindow* window() const { return ui->window(); }
    QQuickItem* find(const char* name) const { return ui_test::item(window(), name); }
    bool focused(const char* name) const { return find(name)->hasActiveFocus(); }
    // Whether the keyboard focus is on the item named `name` or inside it.
    bool focus_inside(const char* name) const {
        QQuickItem* outer = find(name);
        for (QQuickItem* item = window()->activeFocusItem(); item; item = item->parentItem()) {
            if (item == outer)
                return true;
        }
        return false;
    }

    // xdotool at a logical point of the window: the pointer moves there and clicks.
    void click(QPointF logical) const {
        x_input::click_at(window(), logical);
        run_for(150);
    }
    static void key(const std::string& name) { xdotool("key " + name); }
    static void xdotool(const std::string& arguments) {
        x_input::xdotool(arguments);
        run_for(150);
    }

    std::shared_ptr<WndMainLayout> ui = WndMainLayout::create();
    Zorv::scoped_connection binding;
    settings_test::KeyCounter window_keys;
    int settings_requests = 0;
};

TEST_F(MainWindowOnX, EscapeHidesTheIdleWindowButNotWhileAPromptIsShown) {
    ui->show_push("42", 30);
    key("Escape");
    key("shift+Escape");
    run_for(150);
    EXPECT_TRUE(ui->is_visible());
    ui->close_push();
    ui->show_message_box("Нет связи", "", false, MessageBoxType::plain, "", "");
    key("Escape");
    EXPECT_TRUE(ui->is_visible());
    EXPECT_TRUE(find("message_box")->property("shown").toBool());
    ui->close_captive_message(false);
    run_for(50);

    key("ctrl+Escape");
    EXPECT_TRUE(run_until([&] { return !ui->is_visible(); }));
}

TEST_F(MainWindowOnX, AKeyAfterAPushBackdropClickStaysInThePushScope) {
    ui->show_push("42", 30);
    run_for(50);
    QMetaObject::invokeMethod(window(), "focus");
    run_for(50);
    ASSERT_FALSE(focused("push_keys"));
    click(QPointF(40, 300));
    EXPECT_TRUE(run_until([&] { return focused("push_keys"); }));
    const int before = window_keys.keys;
    key("a");
    key("Tab");
    key("Escape");
    EXPECT_EQ(window_keys.keys, before);
    EXPECT_TRUE(focused("push_keys"));
    EXPECT_TRUE(ui->is_visible());
}

TEST_F(MainWindowOnX, TabReachesTheSettingsButtonAndNeverLeavesAnOpenBox) {
    for (int i = 0; i < 12 && !focused("settings_keys"); ++i) {
        key("Tab");
    }
    ASSERT_TRUE(focused("settings_keys"));
    EXPECT_TRUE(find("settings_focus_ring")->isVisible());
    key("Return");
    key("space");
    EXPECT_EQ(settings_requests, 2);

    ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::detailed, "01-0042-0", "");
    run_for(50);
    for (int i = 0; i < 5; ++i) {
        key("Tab");
        EXPECT_TRUE(focus_inside("message_box")) << i;
    }
    key("shift+Tab");
    EXPECT_TRUE(focus_inside("message_box"));
    EXPECT_EQ(find("message_box")->property("focused_button").toInt(), 2);
    key("Return");
    EXPECT_TRUE(run_until([&] { return !find("message_box")->property("shown").toBool(); }));
    EXPECT_TRUE(focused("window_keys"));
    EXPECT_EQ(settings_requests, 2);
}

}  // namespace

int main(int argc, char** argv) { return x_input::run_on_x_server(argc, argv); }
