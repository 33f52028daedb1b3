#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "bridge_property.h"
#include "connection_status_data.h"

// The tray menu's properties (bridge_property.h).
#define ZORV_WND_TRAY_PROPERTIES(P)                                                          \
    /* An AppMode value: 0 shows the certificate profile, any other value the tunnel       \
       group; the facade types it. */                                                       \
    P(int, app_mode, 0, own)                                                                 \
    /* A connection status (0 disconnected, 1 disconnecting, 2 connecting, 3 checks,        \
       4 connected, 5 and 6 further access levels). */                                      \
    P(int, status, 0, rw)                                                                    \
    P(Zorv::UI::ConnectionStatusData, status_info, {}, rw)                                   \
    P(QString, profile_name, {}, rw)                                                         \
    P(QString, tunnel_group, {}, rw)                                                         \
    P(bool, square_frame, false, rw)                                                         \
    P(bool, tray_position_ready, true, rw)                                                   \
    P(bool, native_activation_ready, true, rw)                                               \
    /* The card's size, the window's (logical pixels). */                                    \
    P(qreal, tray_popup_width, 260, constant)                                                \
    P(qreal, tray_popup_height, 294, constant)

namespace Zorv::UI {

class WndTrayLayout;

// The interface of WndTrayLayout.qml, the tray popup menu: the properties its controller writes,
// the two constant sizes, the callbacks the menu fires and its two functions.
class WndTrayLayoutBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    ZORV_WND_TRAY_PROPERTIES(ZORV_BRIDGE_PROPERTY)

    friend class WndTrayLayout;

public:
    using QObject::QObject;

signals:
    // Callbacks.
    void close_requested();
    void connect_clicked();
    void deactivation_requested();
    void exit_requested();
    void open_requested();
    void request_connection_time();

    // Public functions.
    void set_connection_time(qint64 start_ms, qint64 now_ms);
    void focus_menu();
};

}  // namespace Zorv::UI
