#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app_mode.h"
#include "connection_status.h"
#include "connection_status_data.h"
#include "window_app.h"
#include "window_component.h"

namespace Zorv::UI {

class WndMainLayout;

// The interface of WndMainLayout.qml, the main window: the properties its elements read, the
// callbacks its elements fire and the functions that show and close its overlays; the square
// frame, the minimise button and the message box come from WindowAppBridge. The choosers take
// this bridge as their host. The base is named in full: the QML type registration finds a base
// class only by its full name.
class WndMainLayoutBridge : public Zorv::UI::WindowAppBridge {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    // Certificate offers the profile chooser, any other value the tunnel-group chooser.
    Q_PROPERTY(Zorv::UI::AppMode::Value app_mode MEMBER app_mode_ NOTIFY app_mode_changed FINAL)
    // The connection status.
    Q_PROPERTY(Zorv::UI::ConnectionStatus::Value status MEMBER status_ NOTIFY status_changed FINAL)
    Q_PROPERTY(Zorv::UI::ConnectionStatusData status_info MEMBER status_info_ NOTIFY
                   status_info_changed FINAL)
    Q_PROPERTY(QStringList profiles MEMBER profiles_ NOTIFY profiles_changed FINAL)
    // Linked both ways with the profile chooser's selected row.
    Q_PROPERTY(int profile_index MEMBER profile_index_ NOTIFY profile_index_changed FINAL)
    Q_PROPERTY(QStringList tunnel_groups MEMBER tunnel_groups_ NOTIFY tunnel_groups_changed FINAL)
    // Linked both ways with the tunnel-group chooser's selected row.
    Q_PROPERTY(
        int tunnel_group_index MEMBER tunnel_group_index_ NOTIFY tunnel_group_index_changed FINAL)
    Q_PROPERTY(bool tunnel_group_editable MEMBER tunnel_group_editable_ NOTIFY
                   tunnel_group_editable_changed FINAL)
    // The rating view's states, linked both ways with it.
    Q_PROPERTY(bool csat_accepted MEMBER csat_accepted_ NOTIFY csat_accepted_changed FINAL)
    Q_PROPERTY(bool csat_busy MEMBER csat_busy_ NOTIFY csat_busy_changed FINAL)
    Q_PROPERTY(QString csat_error MEMBER csat_error_ NOTIFY csat_error_changed FINAL)
    // Outputs the markup keeps: the window is minimised; no overlay is shown.
    Q_PROPERTY(bool is_minimized MEMBER is_minimized_ NOTIFY is_minimized_changed FINAL)
    Q_PROPERTY(bool issuer_warning_ready MEMBER issuer_warning_ready_ NOTIFY
                   issuer_warning_ready_changed FINAL)

    friend class WndMainLayout;

public:
    using WindowAppBridge::WindowAppBridge;

    // Asked by the choosers before they open their list or take a choice.
    Q_INVOKABLE bool chooser_action_allowed() const { return chooser_action_allowed_(); }

signals:
    void app_mode_changed();
    void status_changed();
    void status_info_changed();
    void profiles_changed();
    void profile_index_changed();
    void tunnel_groups_changed();
    void tunnel_group_index_changed();
    void tunnel_group_editable_changed();
    void csat_accepted_changed();
    void csat_busy_changed();
    void csat_error_changed();
    void is_minimized_changed();
    void issuer_warning_ready_changed();

    // Callbacks.
    void connect_clicked();
    void settings_requested();
    void feedback_requested();
    void request_connection_time();
    void profile_selected(int index);
    void tunnel_group_selected(int index);
    void push_rejected();
    void push_retry_requested();
    void push_timed_out();
    void second_factor_submitted(const QString& login, const QString& secret);
    void second_factor_rejected();
    void second_factor_login_added(const QString& login);
    void second_factor_login_removed(int index);
    void second_factor_login_selected(int index);
    void csat_submitted(int rating, const QString& comment);
    void csat_rejected();

    // Functions the markup performs.
    void set_connection_time(double connected_at_ms, double now_ms);
    void show_push(const QString& code, int seconds);
    void expire_push(bool can_retry);
    void close_push();
    void show_second_factor(int type, const QStringList& logins, const QString& login, bool flag);
    void close_second_factor();
    void second_factor_error(const QString& message);
    void set_second_factor_logins(const QStringList& logins);
    void show_csat();
    void close_csat();

private:
    AppMode::Value app_mode_ = AppMode::Certificate;
    ConnectionStatus::Value status_ = ConnectionStatus::Disconnected;
    ConnectionStatusData status_info_;
    QStringList profiles_;
    int profile_index_ = -1;
    QStringList tunnel_groups_;
    int tunnel_group_index_ = -1;
    bool tunnel_group_editable_ = true;
    bool csat_accepted_ = false;
    bool csat_busy_ = false;
    QString csat_error_;
    bool is_minimized_ = false;
    bool issuer_warning_ready_ = true;

    // Without a handler every chooser action is allowed.
    Callback<bool()> chooser_action_allowed_{[] { return true; }};
};

}  // namespace Zorv::UI
