#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "bridge_callback.h"
#include "bridge_property.h"
#include "app_mode.h"
#include "connection_status.h"
#include "connection_status_data.h"

// The tray menu's properties (bridge_property.h).
#define ZORV_WND_TRAY_PROPERTIES(P)                                                          \
    /* Certificate shows the certificate profile, any other mode the tunnel group. */        \
    P(Zorv::UI::AppMode::Value, app_mode, Zorv::UI::AppMode::Certificate, rw)                \
    /* The connection status. */                                                             \
    P(Zorv::UI::ConnectionStatus::Value, status, Zorv::UI::ConnectionStatus::Disconnected, rw) \
    P(Zorv::UI::ConnectionStatusData, status_info, {}, rw)                                   \
    P(QString, profile_name, {}, rw)                                                         \
    P(QString, tunnel_group, {}, rw)                                                         \
    P(bool, square_frame, false, rw)                                                         \
    P(bool, tray_position_ready, true, rw)                                                   \
    P(bool, native_activation_ready, true, rw)                                               \
    /* The card's size, the window's (logical pixels). */                                    \
    P(qreal, tray_popup_width, 260, constant)                                                \
    P(qreal, tray_popup_height, 294, constant)

// The tray menu's callbacks (bridge_callback.h).
#define ZORV_WND_TRAY_CALLBACKS(C)               \
    C(action, close_requested, void)             \
    C(action, connect_clicked, void)             \
    C(action, deactivation_requested, void)      \
    C(action, exit_requested, void)              \
    C(action, open_requested, void)              \
    C(action, request_connection_time, void)

namespace Zorv::UI {

class WndTrayLayout;

// The interface of WndTrayLayout.qml, the tray popup menu: the properties its controller writes,
// the two constant sizes, the callbacks the menu fires and its two functions.
class WndTrayLayoutBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    ZORV_WND_TRAY_PROPERTIES(ZORV_BRIDGE_PROPERTY)
    ZORV_WND_TRAY_CALLBACKS(ZORV_BRIDGE_CALLBACK)

    friend class WndTrayLayout;

public:
    using QObject::QObject;

signals:
    // Public functions.
    void set_connection_time(qint64 start_ms, qint64 now_ms);
    void focus_menu();
};

}  // namespace Zorv::UI
