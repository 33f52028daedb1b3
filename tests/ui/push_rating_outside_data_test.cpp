// Outside data in the push and rating views (a gateway's push code, a host's error text) is shown
// as plain text: markup in it is neither rendered nor fetched. A server on 127.0.0.1 counts the
// requests; the same kind of text as rich text in a control element shows that a fetch would be
// seen. The control lives in an engine of its own, so that its image loader ends with the test.
#include <gtest/gtest.h>

#include "push_rating_support.h"
#include "request_counter.h"

namespace {

class OutsideData : public push_rating_test::MountedView {};

TEST_F(OutsideData, MarkupInAPushCodeOrARatingErrorIsShownLiterally) {
    ui_test::RequestCounter server;
    ASSERT_GT(server.port(), 0);
    const QString view_markup = QStringLiteral("<img src=http://127.0.0.1:%1/x>").arg(server.port());
    const QString control_markup =
        QStringLiteral("<img src=http://127.0.0.1:%1/control>").arg(server.port());
    mount_view(QStringLiteral(R"(
        Item {
            Push { objectName: "push"; width: 300 }
            CSAT { objectName: "csat"; x: 300; width: 320 }
        })"),
               QSize(620, 340));
    QQuickItem* push = part("push");
    QQuickItem* csat = part("csat");
    ASSERT_TRUE(push && csat);
    QMetaObject::invokeMethod(push, "start", Q_ARG(QString, view_markup), Q_ARG(int, 60));
    QMetaObject::invokeMethod(csat, "start");
    csat->setProperty("error", view_markup);
    ui_test::SteppedClock::settle();
    const QImage shot = ui_test::grab(el);
    ASSERT_FALSE(shot.isNull());

    for (const char* name : {"code_text", "error_line"}) {
        QQuickItem* text = part(name);
        ASSERT_TRUE(text) << name;
        EXPECT_EQ(text->property("text").toString(), view_markup) << name;
        EXPECT_EQ(text->property("textFormat").toInt(), 0) << name;  // Text.PlainText
    }
    // The error line is long enough to wrap: the literal characters are laid out.
    EXPECT_GT(part("error_line")->property("contentWidth").toReal(), 100);

    // The control fetches its picture; by then the views would have asked first.
    ASSERT_TRUE(ui_test::control_fetches(server, control_markup, "/control"));
    EXPECT_EQ(server.count("/x"), 0);
}

}  // namespace
