// The main window's keys and focus as a user meets them: a real window on Xvfb under openbox,
// pointer and keys from xdotool through the X server. Escape hides the idle window and does
// nothing while a prompt is shown; after a click on the push backdrop a key stays in the push's
// key scope; Tab from the idle window reaches the settings button, and never leaves an open
// message box; clicks on the connect button, the feedback link and a row of the profile list fire
// their callbacks, and the title bar's minimise button minimises the window. Registered at
// QT_SCALE_FACTOR 1 and 2.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
        // Whole on the 1280 x 1024 screen at both scale factors.
        window()->setPosition(20, 20);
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
    // xdotool clicks the centre of the item named `name`.
    void click(const char* name) const {
        QQuickItem* item = find(name);
        ASSERT_TRUE(item) << name;
        click(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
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


TEST_F(MainWindowOnX, ClicksFireTheCallbacksOfTheirControls) {
    int connects = 0;
    int feedbacks = 0;
    std::vector<int> picks;
    int index_when_picked = -1;
    ui->on_connect_clicked([&] { ++connects; });
    ui->on_feedback_requested([&] { ++feedbacks; });
    ui->on_profile_selected([&](int index) {
        picks.push_back(index);
        index_when_picked = ui->get_profile_index();
    });
    ui->set_profiles({"Офис", "Дом", "Дача"});
    run_for(50);

    click("connect_area");
    EXPECT_TRUE(run_until([&] { return connects == 1; }));
    // The feedback link only while connected.
    click("feedback_link");
    ui->set_status(Zorv::UI::ConnectionStatus::Connected);
    run_for(50);
    click("feedback_link");
    EXPECT_TRUE(run_until([&] { return feedbacks == 1; }));
    run_for(100);
    EXPECT_EQ(feedbacks, 1);
    ui->set_status(Zorv::UI::ConnectionStatus::Disconnected);
    run_for(50);

    // A row of the profile list, in the list's own window.
    QQuickItem* chooser = find("profile_chooser");
    click("profile_chooser");
    QQuickWindow* list = nullptr;
    ASSERT_TRUE(run_until([&] {
        list = qobject_cast<QQuickWindow*>(chooser->property("popup").value<QObject*>());
        return list && list->isExposed();
    }));
    QList<QQuickItem*> rows;
    for (QQuickItem* item : ui_test::item(list, "select_list_rows")->childItems()) {
        if (item->objectName() == "select_list_row")
            rows << item;
    }
    ASSERT_EQ(rows.size(), 3);
    QQuickItem* row = rows[2];
    x_input::click_at(list, row->mapToScene(QPointF(50, row->height() / 2)));
    EXPECT_TRUE(run_until([&] { return !picks.empty(); }));
    EXPECT_EQ(picks, std::vector<int>{2});
    EXPECT_EQ(index_when_picked, 2);
    EXPECT_EQ(connects, 1);
}

// InitUI installed the minimise action: the window leaves the screen and says so.
TEST_F(MainWindowOnX, TheMinimiseButtonMinimisesTheWindow) {
    EXPECT_FALSE(ui->get_is_minimized());
    click("minimize_button");
    EXPECT_TRUE(run_until([&] { return ui->get_is_minimized(); }));
    EXPECT_EQ(window()->visibility(), QWindow::Minimized);
}

}  // namespace

int main(int argc, char** argv) { return x_input::run_on_x_server(argc, argv); }
