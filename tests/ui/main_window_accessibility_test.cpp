// What the main window reports to assistive technologies: the logo, the settings button with its
// enabled state and default action, the chooser caption and the chooser with its expand action,
// the connect button, the feedback link, the connection time and the status line; which of them
// take the keyboard focus.
#include <gtest/gtest.h>

#include <QAccessibleActionInterface>
#include <QSet>

#include "main_window_test_support.h"

using chrome_test::accessible;
using main_window_test::MainWindow;
using Zorv::UI::ConnectionStatusData;

namespace {

TEST_F(MainWindow, ReportsItsElements) {
    ui->set_profiles({"Офис"});
    ui->set_profile_index(0);
    ui->set_status(Zorv::UI::ConnectionStatus::Connected);
    ui->set_status_info({"Подключено", "Connected", QColor("#30C070"), QColor("#208050")});
    settle();
    EXPECT_TRUE(accessible(window(), QAccessible::Button, QString::fromUtf8("Настройки")));
    EXPECT_TRUE(
        accessible(window(), QAccessible::StaticText, QString::fromUtf8("Выбранный сертификат")));
    QAccessibleInterface* chooser =
        accessible(window(), QAccessible::ComboBox, QString::fromUtf8("Выбранный сертификат"));
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->state().expandable);
    EXPECT_FALSE(chooser->state().expanded);
    // Connected, the chooser is disabled.
    EXPECT_TRUE(chooser->state().disabled);
    EXPECT_TRUE(accessible(window(), QAccessible::StaticText, QString::fromUtf8("Обратная связь")));
    EXPECT_TRUE(accessible(window(), QAccessible::StaticText, QString::fromUtf8("Подключено")));
    EXPECT_TRUE(accessible(window(), QAccessible::StaticText, "00:00:00"));
    bool logo = false;
    bool connect = false;
    for (const auto& element : chrome_test::accessible_elements(window())) {
        logo |= element.role == QAccessible::Graphic;
        connect |= element.role == QAccessible::Button && element.name != QString::fromUtf8("Настройки") &&
                   !element.name.isEmpty();
    }
    EXPECT_TRUE(logo);
    EXPECT_TRUE(connect);
}

TEST_F(MainWindow, TheBoxsCopyTextIsAReadOnlyTextInput) {
    ui->show_message_box("Нет связи", "Закрыть", true, Zorv::UI::MessageBoxType::detailed,
                         "01-0042-0", "Ошибка");
    settle();
    QAccessibleInterface* field = clipboard_field();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->state().readOnly);
    EXPECT_FALSE(field->state().disabled);
    EXPECT_EQ(field->text(QAccessible::Value),
              QString::fromUtf8("01-0042-0\nОшибка\nНет связи"));
}

// The box's title, text and button label each have a measuring copy that is never drawn; the
// main window reports each copy as a text named like the text it measures.
TEST_F(MainWindow, TheBoxsMeasuringCopiesAreNamedTexts) {
    ui->show_message_box("Нет связи", "Повторить", true, Zorv::UI::MessageBoxType::detailed,
                         "01-0042-0", "Ошибка");
    settle();
    for (const char* text : {"Ошибка", "Нет связи", "Повторить"}) {
        int shown = 0;
        int hidden = 0;
        for (const auto& element : chrome_test::accessible_elements(window())) {
            if (element.role == QAccessible::StaticText && element.name == QString::fromUtf8(text)) {
                ++(element.invisible ? hidden : shown);
            }
        }
        EXPECT_EQ(shown, 1) << text;
        EXPECT_EQ(hidden, 1) << text;
    }
}

TEST_F(MainWindow, AnOverlayDisablesTheChooser) {
    ui->set_profiles({"Офис"});
    ui->set_profile_index(0);
    settle();
    QAccessibleInterface* chooser =
        accessible(window(), QAccessible::ComboBox, QString::fromUtf8("Выбранный сертификат"));
    ASSERT_TRUE(chooser);
    EXPECT_FALSE(chooser->state().disabled);
    EXPECT_EQ(chooser->text(QAccessible::Value), QString::fromUtf8("Офис"));
    ui->show_csat();
    settle();
    EXPECT_TRUE(chooser->state().disabled);
    ui->close_csat();
    settle();
    EXPECT_FALSE(chooser->state().disabled);
}

TEST_F(MainWindow, TheSettingsButtonReportsItsStateAndActs) {
    int requests = 0;
    ui->on_settings_requested([&] { ++requests; });
    QAccessibleInterface* button =
        accessible(window(), QAccessible::Button, QString::fromUtf8("Настройки"));
    ASSERT_TRUE(button);
    auto* action = button->actionInterface();
    ASSERT_TRUE(action);
    EXPECT_FALSE(button->state().disabled);
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(requests, 1);

    ui->show_push("42", 30);
    settle();
    EXPECT_TRUE(button->state().disabled);
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(requests, 1);
    ui->close_push();
    settle();
    EXPECT_FALSE(button->state().disabled);

    // A click does the same.
    QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(400, 68));
    EXPECT_EQ(requests, 2);
}

// The chooser's one action opens its list, and only while it has entries; the box reports
// whether it can open and whether it is open.
TEST_F(MainWindow, TheChoosersExpandActionOpensItsList) {
    QAccessibleInterface* chooser =
        accessible(window(), QAccessible::ComboBox, QString::fromUtf8("Выбранный сертификат"));
    ASSERT_TRUE(chooser);
    QAccessibleActionInterface* action = chooser->actionInterface();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::showMenuAction()});
    QQuickItem* box = find("profile_chooser");
    ASSERT_TRUE(box);
    EXPECT_FALSE(chooser->state().expandable);
    action->doAction(QAccessibleActionInterface::showMenuAction());
    settle();
    EXPECT_FALSE(box->property("popup_open").toBool());

    ui->set_profiles({"Офис", "Дом"});
    ui->set_profile_index(0);
    settle();
    EXPECT_TRUE(chooser->state().expandable);
    EXPECT_FALSE(chooser->state().expanded);
    action->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_FALSE(box->property("popup_open").toBool());
    action->doAction(QAccessibleActionInterface::showMenuAction());
    settle();
    EXPECT_TRUE(box->property("popup_open").toBool());
    EXPECT_TRUE(chooser->state().expanded);
    QMetaObject::invokeMethod(box, "close_popup");
    settle();
    EXPECT_FALSE(chooser->state().expanded);
}

// Each control that takes the keyboard is focusable and reports the focus of its key element;
// the key elements themselves stay out of the tree. An overlay takes the title-bar buttons'
// focus away with their enabled state.
TEST_F(MainWindow, ControlsReportTheKeyboardFocusOfTheirKeyElements) {
    struct Case {
        QStringList keys;  // the key element, found by these names from the outside in
        QAccessible::Role role;
        const char* name;
    };
    const Case cases[] = {
        {{"title_bar", "minimize_button", "title_button_keys"}, QAccessible::Button, "Свернуть"},
        {{"title_bar", "close_button", "title_button_keys"}, QAccessible::Button, "Закрыть"},
        {{"settings_button", "settings_keys"}, QAccessible::Button, "Настройки"},
        {{"profile_chooser", "select_key_area"}, QAccessible::ComboBox, "Выбранный сертификат"},
        {{"connect_keys"}, QAccessible::Button, "Подключить"},
    };
    QSet<QObject*> in_tree;
    for (const auto& element : chrome_test::accessible_elements(window())) {
        in_tree.insert(element.iface->object());
    }
    for (const Case& c : cases) {
        QAccessibleInterface* control = accessible(window(), c.role, QString::fromUtf8(c.name));
        ASSERT_TRUE(control) << c.name;
        EXPECT_TRUE(control->state().focusable) << c.name;
        EXPECT_FALSE(control->state().focused) << c.name;
        QQuickItem* keys = find(c.keys.first());
        for (qsizetype i = 1; i < c.keys.size(); ++i) {
            keys = chrome_test::inside(keys, c.keys[i]);
        }
        ASSERT_TRUE(keys) << c.keys.join('/').toStdString();
        EXPECT_FALSE(in_tree.contains(keys)) << c.keys.join('/').toStdString();
        keys->forceActiveFocus(Qt::TabFocusReason);
        settle();
        EXPECT_TRUE(control->state().focused) << c.name;
    }
    QAccessibleInterface* maximise =
        accessible(window(), QAccessible::Button, QString::fromUtf8("Развернуть"));
    ASSERT_TRUE(maximise);
    EXPECT_FALSE(maximise->state().focusable);
    EXPECT_TRUE(maximise->state().disabled);

    QAccessibleInterface* minimise =
        accessible(window(), QAccessible::Button, QString::fromUtf8("Свернуть"));
    ui->show_push("42", 30);
    settle();
    EXPECT_TRUE(minimise->state().disabled);
    EXPECT_FALSE(minimise->state().focusable);
    ui->close_push();
    settle();
    EXPECT_TRUE(minimise->state().focusable);
}

}  // namespace
