#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace Zorv::UI {

class WndPushLayout;

// The interface of WndPushLayout.qml, the push popup next to the tray: whether the popup has been
// placed, the push view's three callbacks and its three functions.
class WndPushLayoutBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    // The view is drawn only while true.
    Q_PROPERTY(bool tray_position_ready MEMBER tray_position_ready_ NOTIFY tray_position_ready_changed FINAL)

    friend class WndPushLayout;

public:
    using QObject::QObject;

signals:
    void tray_position_ready_changed();

    // Callbacks.
    void push_rejected();
    void push_retry_requested();
    void push_timed_out();

    // Public functions, performed by the markup.
    void show_push(const QString& text, int seconds);
    void expire_push(bool can_retry);
    void close_push();

private:
    bool tray_position_ready_ = true;
};

}  // namespace Zorv::UI
