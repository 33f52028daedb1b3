#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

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

    Q_PROPERTY(int elapsed_seconds MEMBER elapsed_seconds_ NOTIFY elapsed_seconds_changed FINAL)
    Q_PROPERTY(bool english MEMBER english_ NOTIFY english_changed FINAL)
    Q_PROPERTY(bool global_mode MEMBER global_mode_ NOTIFY global_mode_changed FINAL)
    Q_PROPERTY(Zorv::UI::TrayIconId::Value icon_id MEMBER icon_id_ NOTIFY icon_id_changed FINAL)
    Q_PROPERTY(QString profile_label MEMBER profile_label_ NOTIFY profile_label_changed FINAL)
    Q_PROPERTY(Zorv::UI::ConnectionStatus::Value status MEMBER status_ NOTIFY status_changed FINAL)
    Q_PROPERTY(QString status_label MEMBER status_label_ NOTIFY status_label_changed FINAL)
    Q_PROPERTY(bool tray_visible MEMBER tray_visible_ NOTIFY tray_visible_changed FINAL)

public:
    using QObject::QObject;

signals:
    void elapsed_seconds_changed();
    void english_changed();
    void global_mode_changed();
    void icon_id_changed();
    void profile_label_changed();
    void status_changed();
    void status_label_changed();
    void tray_visible_changed();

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

    int elapsed_seconds_ = 0;
    bool english_ = false;
    bool global_mode_ = false;
    Zorv::UI::TrayIconId::Value icon_id_ = Zorv::UI::TrayIconId::Disconnected;
    QString profile_label_;
    Zorv::UI::ConnectionStatus::Value status_ = Zorv::UI::ConnectionStatus::Disconnected;
    QString status_label_;
    bool tray_visible_ = false;
};

}  // namespace ZorvLinuxSni
