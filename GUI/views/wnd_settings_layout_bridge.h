#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app_mode.h"
#include "two_factor_method.h"
#include "window_app.h"

namespace Zorv::UI {

class WndSettingsLayout;

// The interface of WndSettingsLayout.qml, the settings window: the form's properties, the
// callbacks the form fires, and (from WindowAppBridge) the square frame, the message box's
// button state, the minimise button and the message box's functions. The base is named in full:
// the QML type registration finds a base class only by its full name.
class WndSettingsLayoutBridge : public Zorv::UI::WindowAppBridge {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    // Certificate shows the local network card, any other value the two-factor block.
    Q_PROPERTY(Zorv::UI::AppMode::Value app_mode MEMBER app_mode_ NOTIFY app_mode_changed FINAL)
    // The two-factor block writes it back.
    Q_PROPERTY(Zorv::UI::TwoFactorMethod::Value auth_method MEMBER auth_method_ NOTIFY auth_method_changed FINAL)
    // The most height the window may take (logical pixels); 0 = no limit.
    Q_PROPERTY(
        qreal available_height MEMBER available_height_ NOTIFY available_height_changed FINAL)
    Q_PROPERTY(
        bool capture_available MEMBER capture_available_ NOTIFY capture_available_changed FINAL)
    Q_PROPERTY(bool capture_running MEMBER capture_running_ NOTIFY capture_running_changed FINAL)
    Q_PROPERTY(QString certificate_tooltip MEMBER certificate_tooltip_ NOTIFY
                   certificate_tooltip_changed FINAL)
    Q_PROPERTY(
        bool connection_active MEMBER connection_active_ NOTIFY connection_active_changed FINAL)
    Q_PROPERTY(bool connection_editable MEMBER connection_editable_ NOTIFY
                   connection_editable_changed FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled_ NOTIFY enabled_changed FINAL)
    Q_PROPERTY(bool flush_dns MEMBER flush_dns_ NOTIFY flush_dns_changed FINAL)
    Q_PROPERTY(int language_index MEMBER language_index_ NOTIFY language_index_changed FINAL)
    Q_PROPERTY(bool local_settings_busy MEMBER local_settings_busy_ NOTIFY
                   local_settings_busy_changed FINAL)
    Q_PROPERTY(bool local_settings_loaded MEMBER local_settings_loaded_ NOTIFY
                   local_settings_loaded_changed FINAL)
    Q_PROPERTY(QString mac_address MEMBER mac_address_ NOTIFY mac_address_changed FINAL)
    Q_PROPERTY(QString message MEMBER message_ NOTIFY message_changed FINAL)
    // The window's preferred height for its content, kept by the markup.
    Q_PROPERTY(qreal natural_height MEMBER natural_height_ NOTIFY natural_height_changed FINAL)
    Q_PROPERTY(qreal natural_width READ natural_width CONSTANT FINAL)
    Q_PROPERTY(int profile_index MEMBER profile_index_ NOTIFY profile_index_changed FINAL)
    Q_PROPERTY(QStringList profiles MEMBER profiles_ NOTIFY profiles_changed FINAL)
    Q_PROPERTY(
        QList<bool> profiles_valid MEMBER profiles_valid_ NOTIFY profiles_valid_changed FINAL)
    Q_PROPERTY(bool restart_adapters MEMBER restart_adapters_ NOTIFY restart_adapters_changed FINAL)
    Q_PROPERTY(int server_address_index MEMBER server_address_index_ NOTIFY
                   server_address_index_changed FINAL)
    // Why the address typed into the add row was refused ("": not refused); the text stays in
    // the field, marked invalid, until it is edited, which clears this.
    Q_PROPERTY(QString server_address_problem MEMBER server_address_problem_ NOTIFY
                   server_address_problem_changed FINAL)
    // A line about the last address added; cleared by the next edit of the add row.
    Q_PROPERTY(QString server_address_note MEMBER server_address_note_ NOTIFY
                   server_address_note_changed FINAL)
    // A name typed into the add row is being looked up: the row waits, its text kept.
    Q_PROPERTY(bool server_address_pending MEMBER server_address_pending_ NOTIFY
                   server_address_pending_changed FINAL)
    Q_PROPERTY(
        QStringList server_addresses MEMBER server_addresses_ NOTIFY server_addresses_changed FINAL)
    // 0 dark, 1 light.
    Q_PROPERTY(int theme_index MEMBER theme_index_ NOTIFY theme_index_changed FINAL)
    Q_PROPERTY(
        int tunnel_group_index MEMBER tunnel_group_index_ NOTIFY tunnel_group_index_changed FINAL)
    Q_PROPERTY(QStringList tunnel_groups MEMBER tunnel_groups_ NOTIFY tunnel_groups_changed FINAL)
    Q_PROPERTY(QString version_text MEMBER version_text_ NOTIFY version_text_changed FINAL)

    friend class WndSettingsLayout;

public:
    using WindowAppBridge::WindowAppBridge;

    // The width of the window's content, a constant.
    static constexpr qreal content_width = 680;
    qreal natural_width() const { return content_width; }

    // What the tunnel-group add field keeps of a text typed into it.
    Q_INVOKABLE QString limit_tunnel_group(const QString& text) const {
        return limit_tunnel_group_(text);
    }

signals:
    void app_mode_changed();
    void auth_method_changed();
    void available_height_changed();
    void capture_available_changed();
    void capture_running_changed();
    void certificate_tooltip_changed();
    void connection_active_changed();
    void connection_editable_changed();
    void enabled_changed();
    void flush_dns_changed();
    void language_index_changed();
    void local_settings_busy_changed();
    void local_settings_loaded_changed();
    void mac_address_changed();
    void message_changed();
    void natural_height_changed();
    void profile_index_changed();
    void profiles_changed();
    void profiles_valid_changed();
    void restart_adapters_changed();
    void server_address_index_changed();
    void server_address_problem_changed();
    void server_address_note_changed();
    void server_address_pending_changed();
    void server_addresses_changed();
    void theme_index_changed();
    void tunnel_group_index_changed();
    void tunnel_groups_changed();
    void version_text_changed();

    // Callbacks the form fires.
    void auth_method_selected(int method);
    void capture_clicked();
    void export_logs();
    void language_selected(int index);
    void local_settings_changed();
    void profile_renamed(const QString& name);
    void profile_selected(int index);
    void refresh_certificates();
    void server_address_added(const QString& address);
    void server_address_removed(int index);
    void server_address_selected(int index);
    void theme_selected(int index);
    void tunnel_group_added(const QString& name);
    void tunnel_group_removed(int index);
    void tunnel_group_selected(int index);

private:
    AppMode::Value app_mode_ = AppMode::Certificate;
    TwoFactorMethod::Value auth_method_ = TwoFactorMethod::Unselected;
    qreal available_height_ = 0;
    bool capture_available_ = false;
    bool capture_running_ = false;
    QString certificate_tooltip_;
    bool connection_active_ = false;
    bool connection_editable_ = true;
    bool enabled_ = true;
    bool flush_dns_ = false;
    int language_index_ = 0;
    bool local_settings_busy_ = false;
    bool local_settings_loaded_ = false;
    QString mac_address_;
    QString message_;
    qreal natural_height_ = 0;
    int profile_index_ = -1;
    QStringList profiles_;
    QList<bool> profiles_valid_;
    bool restart_adapters_ = false;
    int server_address_index_ = -1;
    QString server_address_problem_;
    QString server_address_note_;
    bool server_address_pending_ = false;
    QStringList server_addresses_;
    int theme_index_ = 0;
    int tunnel_group_index_ = -1;
    QStringList tunnel_groups_;
    QString version_text_;

    // Without a handler the text stays as typed.
    Callback<QString(QString)> limit_tunnel_group_{[](QString text) { return text; }};
};

}  // namespace Zorv::UI
