// What the main window reports to assistive technologies: the logo, the settings button with its
// enabled state and default action, the chooser caption and the chooser, the connect button, the
// feedback link, the connection time and the status line.
#include <gtest/gtest.h>

#include <QAccessibleActionInterface>

#include "main_window_test_support.h"

using chrome_test::accessible;
using main_window_test::MainWindow;
using Zorv::UI::ConnectionStatusData;

namespace {

TEST_F(MainWindow, ReportsItsElements) {
    ui->set_status(4);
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

}  // namespace
