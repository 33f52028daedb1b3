#pragma once

#include <memory>

#include <QtQml/qqmlregistration.h>
#include <QString>

#include "views/window_app.h"

// The interface of SettingsSectionsWindow.qml: the settings window's members that its form
// sections read and write, and the callbacks they fire (signals a test records).
class SettingsSectionsBridge : public Zorv::UI::WindowAppBridge {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    Q_PROPERTY(int app_mode MEMBER app_mode NOTIFY app_mode_changed FINAL)
    Q_PROPERTY(int auth_method MEMBER auth_method NOTIFY auth_method_changed FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled NOTIFY enabled_changed FINAL)
    Q_PROPERTY(bool connection_active MEMBER connection_active NOTIFY connection_active_changed FINAL)
    Q_PROPERTY(bool flush_dns MEMBER flush_dns NOTIFY flush_dns_changed FINAL)
    Q_PROPERTY(bool restart_adapters MEMBER restart_adapters NOTIFY restart_adapters_changed FINAL)
    Q_PROPERTY(bool local_settings_loaded MEMBER local_settings_loaded NOTIFY
                   local_settings_loaded_changed FINAL)
    Q_PROPERTY(
        bool local_settings_busy MEMBER local_settings_busy NOTIFY local_settings_busy_changed FINAL)
    Q_PROPERTY(bool capture_available MEMBER capture_available NOTIFY capture_available_changed FINAL)
    Q_PROPERTY(bool capture_running MEMBER capture_running NOTIFY capture_running_changed FINAL)
    Q_PROPERTY(QString message MEMBER message NOTIFY message_changed FINAL)
    Q_PROPERTY(QString mac_address MEMBER mac_address NOTIFY mac_address_changed FINAL)
    Q_PROPERTY(QString version_text MEMBER version_text NOTIFY version_text_changed FINAL)
    Q_PROPERTY(QString certificate_tooltip MEMBER certificate_tooltip NOTIFY
                   certificate_tooltip_changed FINAL)
    Q_PROPERTY(int theme_index MEMBER theme_index NOTIFY theme_index_changed FINAL)

public:
    using WindowAppBridge::WindowAppBridge;

    int app_mode = 0;
    int auth_method = 0;
    bool enabled = true;
    bool connection_active = false;
    bool flush_dns = false;
    bool restart_adapters = false;
    bool local_settings_loaded = false;
    bool local_settings_busy = false;
    bool capture_available = false;
    bool capture_running = false;
    QString message;
    QString mac_address;
    QString version_text;
    QString certificate_tooltip;
    int theme_index = 0;

signals:
    void app_mode_changed();
    void auth_method_changed();
    void enabled_changed();
    void connection_active_changed();
    void flush_dns_changed();
    void restart_adapters_changed();
    void local_settings_loaded_changed();
    void local_settings_busy_changed();
    void capture_available_changed();
    void capture_running_changed();
    void message_changed();
    void mac_address_changed();
    void version_text_changed();
    void certificate_tooltip_changed();
    void theme_index_changed();

    // Callbacks the sections fire.
    void auth_method_selected(int method);
    void local_settings_changed();
    void capture_clicked();
    void export_logs();
    void refresh_certificates();
    void theme_selected(int index);
};

// A window on the window base holding the settings form's sections as the settings window
// embeds them: the certificate row's label, row captions and separators, the two-factor rows, the
// local network card, the capture block, the footer, and the glyphs of the icon and theme buttons
// (the buttons themselves are simple stand-ins). A test reaches the members through `bridge()`.
class SettingsSectionsWindow final : public Zorv::UI::WindowApp<SettingsSectionsBridge> {
public:
    static std::shared_ptr<SettingsSectionsWindow> create();

    SettingsSectionsBridge& members() const { return bridge(); }

private:
    SettingsSectionsWindow();
};
