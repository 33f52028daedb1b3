// The settings window with its message box open, as a user meets it: a real window on Xvfb under
// openbox, pointer and keys from xdotool through the X server. The box keeps every key and click
// from the form, the title bar's minimise and close still act, and a key closes the box with the
// keyboard focus back on the window; closed, the form's buttons act and Escape hides the
// window. The selects open by keys and by the pointer, their popups choose and close. Registered at
// QT_SCALE_FACTOR 1 and 2.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "fake_ui_app_core.h"
#include "qt_x_main.h"
#include "settings_test_support.h"
#include "test_support.h"
#include "x_input_support.h"
#include "zorv_windows/window_binding.h"

using Zorv::UI::MessageBoxType;
using Zorv::UI::WndSettingsLayout;

namespace {

using x_input::run_for;
using x_input::run_until;

class SettingsOnX : public ::testing::Test {
protected:
    void SetUp() override {
        Zorv::UI::fake::SetCurrentUITheme(0);
        binding = Zorv::InitUI(ui);
        window()->resize(680, 618);
        window()->setPosition(100, 100);
        ui->show();
        ASSERT_TRUE(run_until([&] { return window()->isExposed(); }));
        window()->requestActivate();
        ASSERT_TRUE(run_until([&] { return window()->isActive(); }));
        probe = settings_test::add_probe(window(), find("content_column"));
        ASSERT_TRUE(probe);
        find("window_keys")->installEventFilter(&keys);
        ui->on_message_button_clicked([this] { ++clicked; });
        run_for(100);
    }
    void TearDown() override { find("window_keys")->removeEventFilter(&keys); }

    QQuickWindow* window() const { return ui->window(); }
    QQuickItem* find(const char* name) const { return ui_test::item(window(), name); }
    bool shown() const { return find("message_box")->property("shown").toBool(); }

    // xdotool at a logical point of the window: the pointer moves there and clicks.
    void click(QPointF logical) const {
        x_input::click_at(window(), logical);
        run_for(150);
    }
    void click(const QQuickItem* item) const {
        click(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
    }
    static void key(const std::string& name) { xdotool("key " + name); }
    static void xdotool(const std::string& arguments) {
        x_input::xdotool(arguments);
        run_for(150);
    }

    std::shared_ptr<WndSettingsLayout> ui = WndSettingsLayout::create();
    Zorv::scoped_connection binding;
    QQuickItem* probe = nullptr;
    settings_test::KeyCounter keys;
    int clicked = 0;
};

TEST_F(SettingsOnX, TheBoxKeepsKeysAndClicksFromTheForm) {
    // Closed, the form has the pointer and the window's key scope the keys.
    click(QPointF(60, 500));
    key("a");
    ASSERT_TRUE(
        run_until([&] { return probe->property("clicks").toInt() == 1 && keys.keys == 1; }));

    ui->invoke_show_message_box("Не удалось обновить сертификаты.", "Закрыть", true,
                                MessageBoxType::detailed, "01-0042-0", "Зорвлинк");
    run_for(100);
    click(QPointF(60, 500));
    click(QPointF(670, 600));
    xdotool("click 5");  // the wheel, where the pointer rests
    for (const char* name : {"a", "space", "Up", "Next"}) {
        key(name);
    }
    EXPECT_TRUE(shown());
    EXPECT_EQ(window()->activeFocusItem()->objectName(), "message_keys");

    // Escape is the action button: the box closes and the window has the keys again. The X
    // server hands the events over in order, so everything above has been seen by then.
    key("Escape");
    ASSERT_TRUE(run_until([&] { return !shown(); }));
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(probe->property("clicks").toInt(), 1);
    EXPECT_EQ(probe->property("wheels").toInt(), 0);
    EXPECT_EQ(keys.keys, 1);
    EXPECT_EQ(window()->activeFocusItem(), find("window_keys"));
    key("b");
    EXPECT_TRUE(run_until([&] { return keys.keys == 2; }));
}

TEST_F(SettingsOnX, TheTitleBarActsWhileTheBoxIsOpen) {
    ui->invoke_show_message_box("Идёт сбор диагностической информации...", "Открыть", false,
                                MessageBoxType::plain, "", "Зорвлинк");
    run_for(100);
    QQuickItem* bar = find("title_bar");
    click(bar->findChild<QQuickItem*>("minimize_button"));
    EXPECT_TRUE(run_until([&] { return ui->is_minimized(); }));
    EXPECT_TRUE(shown());

    ui->set_minimized(false);
    ui->show();
    ASSERT_TRUE(run_until([&] { return window()->isExposed() && !ui->is_minimized(); }));
    run_for(200);
    click(bar->findChild<QQuickItem*>("close_button"));
    EXPECT_TRUE(run_until([&] { return !ui->is_visible(); }));
    // Hidden, the window keeps its box; only the host closes a box with a disabled button.
    EXPECT_TRUE(shown());
    EXPECT_EQ(clicked, 0);
    ui->invoke_close_message_box();
    EXPECT_FALSE(shown());
    EXPECT_EQ(clicked, 0);
}

// The form as a user meets it: the appearance and export buttons answer the pointer, and Escape
// hides the window, which keeps its state.
TEST_F(SettingsOnX, TheFormsButtonsActAndEscapeHidesTheWindow) {
    probe->setVisible(false);
    std::vector<int> themes;
    int exports = 0;
    ui->on_theme_selected([&](int value) { themes.push_back(value); });
    ui->on_export_logs([&] { ++exports; });
    click(find("theme_light"));
    click(find("theme_light"));
    click(find("export_logs_button"));
    ASSERT_TRUE(run_until([&] { return themes.size() == 2 && exports == 1; }));
    EXPECT_EQ(themes, (std::vector<int>{1, 1}));
    EXPECT_EQ(ui->get_theme_index(), 1);

    key("Escape");
    EXPECT_TRUE(run_until([&] { return !ui->is_visible(); }));
    EXPECT_EQ(ui->get_theme_index(), 1);
    EXPECT_TRUE(find("theme_light"));
}

// The selects as a user meets them: Tab from the title bar to the language box, Return opens its
// popup, Down chooses, Return closes; the address box opens by a click, a click on a row chooses
// it, and a click outside closes the popup.
TEST_F(SettingsOnX, TheSelectsByKeysAndPointer) {
    probe->setVisible(false);
    std::vector<int> languages, addresses;
    ui->on_language_selected([&](int index) { languages.push_back(index); });
    ui->on_server_address_selected([&](int index) { addresses.push_back(index); });
    ui->set_server_addresses({"192.0.2.1", "192.0.2.2", "192.0.2.3"});
    run_for(100);
    QQuickItem* language = find("language_select");
    QQuickItem* address = find("server_address_select");
    auto popup = [](const QQuickItem* select) {
        return qobject_cast<QQuickWindow*>(select->property("popup").value<QObject*>());
    };

    // minimise, close, certificate, address, tunnel group, language
    for (int i = 0; i < 6; ++i) {
        key("Tab");
    }
    ASSERT_TRUE(run_until([&] { return language->property("focus_ring_visible").toBool(); }));
    key("Return");
    ASSERT_TRUE(run_until([&] { return popup(language) && popup(language)->isActive(); }));
    key("Down");
    key("Return");
    ASSERT_TRUE(run_until([&] { return !popup(language); }));
    EXPECT_EQ(languages, (std::vector<int>{1}));
    EXPECT_EQ(ui->get_language_index(), 1);
    // The keyboard is the window's again: the box has it, Return opens the list once more and
    // Escape closes it; then Tab goes on to the title bar.
    EXPECT_TRUE(run_until([&] { return window()->isActive(); }));
    key("Return");
    ASSERT_TRUE(run_until([&] { return popup(language) && popup(language)->isActive(); }));
    key("Escape");
    ASSERT_TRUE(run_until([&] { return !popup(language); }));
    EXPECT_TRUE(run_until([&] { return window()->isActive(); }));
    key("Tab");
    EXPECT_TRUE(run_until([&] {
        return find("minimize_button")->findChild<QQuickItem*>("title_button_keys")->hasActiveFocus();
    }));

    click(address);
    ASSERT_TRUE(run_until([&] { return popup(address) && popup(address)->isExposed(); }));
    EXPECT_FALSE(address->property("focus_ring_visible").toBool());
    QQuickWindow* list = popup(address);
    QQuickItem* second = nullptr;
    for (QQuickItem* row : ui_test::item(list, "select_list_rows")->childItems()) {
        if (row->objectName() == "select_list_row" && row->property("text") == "192.0.2.2") {
            second = row;
        }
    }
    ASSERT_TRUE(second);
    const QPoint at = (second->mapToScene(QPointF(60, 20)) * list->effectiveDevicePixelRatio())
                          .toPoint();
    xdotool("mousemove --window " + std::to_string(list->winId()) + " " +
            std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
    ASSERT_TRUE(run_until([&] { return !popup(address); }));
    EXPECT_EQ(addresses, (std::vector<int>{1}));
    EXPECT_EQ(ui->get_server_address_index(), 1);

    click(address);
    ASSERT_TRUE(run_until([&] { return popup(address) && popup(address)->isExposed(); }));
    click(find("server_address_label"));
    ASSERT_TRUE(run_until([&] { return !popup(address); }));
    click(address);
    EXPECT_TRUE(run_until([&] { return popup(address) && popup(address)->isExposed(); }));
    QMetaObject::invokeMethod(address, "close_popup");
    EXPECT_EQ(addresses, (std::vector<int>{1}));
}

// Once a list has closed, however it was opened and closed, the window has the keys again: it is
// the active window and Escape hides it, with no click needed first.
TEST_F(SettingsOnX, TheWindowHasTheKeysAgainOnceAListCloses) {
    probe->setVisible(false);
    QQuickItem* language = find("language_select");
    auto popup = [&] {
        return qobject_cast<QQuickWindow*>(language->property("popup").value<QObject*>());
    };
    struct Case {
        const char* name;
        bool by_click;
        const char* closing;
    };
    for (const Case& c : {Case{"Tab, Return, Down, Return", false, "Down Return"},
                          Case{"a click, Escape", true, "Escape"},
                          Case{"a click, Up, Return", true, "Up Return"}}) {
        SCOPED_TRACE(c.name);
        ui->show();
        ASSERT_TRUE(run_until([&] { return window()->isExposed(); }));
        window()->requestActivate();
        ASSERT_TRUE(run_until([&] { return window()->isActive(); }));
        run_for(100);
        if (c.by_click) {
            click(language);
        } else {
            // minimise, close, certificate, address, tunnel group, language
            for (int i = 0; i < 6; ++i) {
                key("Tab");
            }
            key("Return");
        }
        ASSERT_TRUE(run_until([&] { return popup() && popup()->isActive(); }));
        xdotool(std::string("key --delay 100 ") + c.closing);
        ASSERT_TRUE(run_until([&] { return !popup(); }));
        EXPECT_TRUE(run_until([&] { return window()->isActive(); }));
        key("Escape");
        EXPECT_TRUE(run_until([&] { return !ui->is_visible(); }));
    }
}

}  // namespace

int main(int argc, char** argv) {
    return zorv_test::run_qt_tests_on_x(argc, argv, {.screen = "1600x1400x24"});
}
