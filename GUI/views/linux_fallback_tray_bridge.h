#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "bridge_property.h"

// The fallback tray icon's properties (bridge_property.h).
#define ZORV_LINUX_FALLBACK_TRAY_PROPERTIES(P)                                               \
    P(int, elapsed_seconds, 0, rw)                                                           \
    P(bool, english, false, rw)                                                              \
    P(bool, global_mode, false, rw)                                                          \
    P(Zorv::UI::TrayIconId::Value, icon_id, Zorv::UI::TrayIconId::Disconnected, rw)          \
    P(QString, profile_label, {}, rw)                                                        \
    P(Zorv::UI::ConnectionStatus::Value, status, Zorv::UI::ConnectionStatus::Disconnected, rw) \
    P(QString, status_label, {}, rw)                                                         \
    P(bool, tray_visible, false, rw)
#include "connection_status.h"
#include "tray_icon_id.h"

namespace ZorvLinuxSni {

class LinuxFallbackTray;

// The interface of LinuxFallbackTray.qml, the fallback tray icon: its eight properties and its
// callbacks (signals the markup fires when the host activates the icon or a menu row, tells where
// the icon was clicked, or shows or closes the menu).
class LinuxFallbackTrayBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its facade")

    ZORV_LINUX_FALLBACK_TRAY_PROPERTIES(ZORV_BRIDGE_PROPERTY)

public:
    using QObject::QObject;

signals:
    void connect_requested();
    void exit_requested();
    void open_requested();
    void settings_requested();
    // Where on the screen the host says the icon was clicked (physical pixels).
    void tray_clicked(int x, int y);
    // The host began (true) or stopped (false) showing the icon's menu.
    void menu_shown(bool shown);

private:
    friend class LinuxFallbackTray;
};

}  // namespace ZorvLinuxSni
