#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "app_mode.h"
#include "connection_status.h"
#include "connection_status_data.h"

namespace Zorv::UI {

class WndTrayLayout;

// The interface of WndTrayLayout.qml, the tray popup menu: the properties its controller writes,
// the two constant sizes, the callbacks the menu fires and its two functions.
class WndTrayLayoutBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    // Certificate shows the certificate profile, any other value the tunnel group.
    Q_PROPERTY(Zorv::UI::AppMode::Value app_mode MEMBER app_mode_ NOTIFY app_mode_changed FINAL)
    // The connection status.
    Q_PROPERTY(Zorv::UI::ConnectionStatus::Value status MEMBER status_ NOTIFY status_changed FINAL)
    Q_PROPERTY(Zorv::UI::ConnectionStatusData status_info MEMBER status_info_ NOTIFY
                   status_info_changed FINAL)
    Q_PROPERTY(QString profile_name MEMBER profile_name_ NOTIFY profile_name_changed FINAL)
    Q_PROPERTY(QString tunnel_group MEMBER tunnel_group_ NOTIFY tunnel_group_changed FINAL)
    Q_PROPERTY(bool square_frame MEMBER square_frame_ NOTIFY square_frame_changed FINAL)
    Q_PROPERTY(bool tray_position_ready MEMBER tray_position_ready_ NOTIFY
                   tray_position_ready_changed FINAL)
    Q_PROPERTY(bool native_activation_ready MEMBER native_activation_ready_ NOTIFY
                   native_activation_ready_changed FINAL)
    Q_PROPERTY(qreal tray_popup_width READ tray_popup_width CONSTANT FINAL)
    Q_PROPERTY(qreal tray_popup_height READ tray_popup_height CONSTANT FINAL)

    friend class WndTrayLayout;

public:
    using QObject::QObject;

    // The card's size, the window's (logical pixels).
    static constexpr qreal popup_width = 260;
    static constexpr qreal popup_height = 294;
    qreal tray_popup_width() const { return popup_width; }
    qreal tray_popup_height() const { return popup_height; }

signals:
    void app_mode_changed();
    void status_changed();
    void status_info_changed();
    void profile_name_changed();
    void tunnel_group_changed();
    void square_frame_changed();
    void tray_position_ready_changed();
    void native_activation_ready_changed();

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

private:
    AppMode::Value app_mode_ = AppMode::Certificate;
    ConnectionStatus::Value status_ = ConnectionStatus::Disconnected;
    ConnectionStatusData status_info_;
    QString profile_name_;
    QString tunnel_group_;
    bool square_frame_ = false;
    bool tray_position_ready_ = true;
    bool native_activation_ready_ = true;
};

}  // namespace Zorv::UI
