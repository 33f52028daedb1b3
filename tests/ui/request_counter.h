#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include "ui_test_support.h"

namespace ui_test {

// A server on 127.0.0.1 (request_counter.py) that counts the requests for each path: outside
// data shown as plain text must make none.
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

// Whether a rich-text control element showing `markup` (an image from the server) makes the
// server see a request for `path`: proof that a fetch by the elements under test would have been
// seen. The control lives in an engine of its own, so that its image loader ends with it.
inline bool control_fetches(RequestCounter& server, const QString& markup, const QString& path) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nText { width: 200; height: 40; textFormat: Text.RichText }",
                      QUrl(QStringLiteral("qrc:/ui_test/Control.qml")));
    std::unique_ptr<QObject> control(component.create());
    if (!control) {
        return false;
    }
    control->setProperty("text", markup);
    return wait_until([&] { return server.count(path) > 0; });
}

}  // namespace ui_test
