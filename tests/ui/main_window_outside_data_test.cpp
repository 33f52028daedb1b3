// Outside data in the main window (a status text, profile names, a message box's texts, a push
// code) is shown as plain text: markup in it is neither rendered nor fetched. A server on
// 127.0.0.1 counts the requests; a rich-text control shows that a fetch would be seen.
#include <gtest/gtest.h>

#include "main_window_test_support.h"
#include "request_counter.h"

using main_window_test::MainWindow;
using Zorv::UI::MessageBoxType;

namespace {

TEST_F(MainWindow, MarkupInOutsideDataIsShownLiterally) {
    ui_test::RequestCounter server;
    ASSERT_GT(server.port(), 0);
    const QString markup =
        QStringLiteral("<b>x</b><img src=http://127.0.0.1:%1/x>").arg(server.port());
    ui->set_status_info({markup, markup, QColor("#30C070"), QColor("#208050")});
    ui->set_profiles({markup});
    ui->set_profile_index(0);
    ui->show_push(markup, 30);
    ui->show_message_box(markup, markup, true, MessageBoxType::detailed, markup, markup);
    settle();
    window()->grabWindow();

    for (const char* name : {"connect_status_text", "select_value", "code_text", "message_title",
                             "message_text", "message_detail", "message_action_caption"}) {
        QQuickItem* text = find(name);
        ASSERT_TRUE(text) << name;
        EXPECT_EQ(text->property("text").toString(), markup) << name;
        EXPECT_EQ(text->property("textFormat").toInt(), 0) << name;  // Text.PlainText
    }
    ASSERT_TRUE(ui_test::control_fetches(
        server, QStringLiteral("<img src=http://127.0.0.1:%1/control>").arg(server.port()),
        "/control"));
    EXPECT_EQ(server.count("/x"), 0);
}

}  // namespace
