#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "bridge_callback.h"
#include "bridge_property.h"

// The push popup's properties (bridge_property.h).
#define ZORV_WND_PUSH_PROPERTIES(P)                \
    /* The view is drawn only while true. */       \
    P(bool, tray_position_ready, true, rw)

// The push view's callbacks (bridge_callback.h).
#define ZORV_WND_PUSH_CALLBACKS(C)               \
    C(action, push_rejected, void)               \
    C(action, push_retry_requested, void)        \
    C(action, push_timed_out, void)

namespace Zorv::UI {

class WndPushLayout;

// The interface of WndPushLayout.qml, the push popup next to the tray: whether the popup has been
// placed, the push view's three callbacks and its three functions.
class WndPushLayoutBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    ZORV_WND_PUSH_PROPERTIES(ZORV_BRIDGE_PROPERTY)
    ZORV_WND_PUSH_CALLBACKS(ZORV_BRIDGE_CALLBACK)

    friend class WndPushLayout;

public:
    using QObject::QObject;

signals:
    // Public functions, performed by the markup.
    void show_push(const QString& text, int seconds);
    void expire_push(bool can_retry);
    void close_push();
};

}  // namespace Zorv::UI
