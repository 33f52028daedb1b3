// Outside data in the push and rating views (a gateway's push code, a host's error text) is shown
// as plain text: markup in it is neither rendered nor fetched. A server on 127.0.0.1 counts the
// requests; the same kind of text as rich text in a control element shows that a fetch would be
// seen. The control lives in an engine of its own, so that its image loader ends with the test.
#include <gtest/gtest.h>

#include <memory>

#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>

#include "push_rating_support.h"

namespace {

class RequestCounter {
public:
    RequestCounter() {
        server_.start(QStringLiteral(ZORV_PYTHON3), {QStringLiteral(ZORV_REQUEST_COUNTER_SCRIPT)});
        if (server_.waitForStarted(10000) && server_.waitForReadyRead(10000)) {
            port_ = server_.readLine().trimmed().toInt();
        }
    }
    ~RequestCounter() {
        server_.closeWriteChannel();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }

    int port() const { return port_; }

    // Requests for `path` so far.
    int count(const QString& path) {
        // Each question carries a number that its answer repeats; older answers are skipped.
        const QByteArray question = QByteArray::number(++questions_);
        server_.write(question + ' ' + path.toUtf8() + '\n');
        for (;;) {
            while (!server_.canReadLine()) {
                if (!server_.waitForReadyRead(10000)) {
                    return -1;
                }
            }
            const QList<QByteArray> answer = server_.readLine().trimmed().split(' ');
            if (answer.size() == 2 && answer[0] == question) {
                return answer[1].toInt();
            }
        }
    }

private:
    QProcess server_;
    int port_ = 0;
    int questions_ = 0;
};

class OutsideData : public push_rating_test::MountedView {};

TEST_F(OutsideData, MarkupInAPushCodeOrARatingErrorIsShownLiterally) {
    RequestCounter server;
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
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nText { width: 200; height: 40; "
                          "textFormat: Text.RichText }",
                          QUrl(QStringLiteral("qrc:/ui_test/Control.qml")));
        std::unique_ptr<QObject> control(component.create());
        ASSERT_TRUE(control) << component.errorString().toStdString();
        control->setProperty("text", control_markup);
        ASSERT_TRUE(ui_test::wait_until([&] { return server.count("/control") > 0; }));
    }
    EXPECT_EQ(server.count("/x"), 0);
}

}  // namespace
