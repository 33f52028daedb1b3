#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include "bridge_property.h"
#include "app_mode.h"
#include "connection_status.h"
#include "connection_status_data.h"
#include "window_app.h"
#include "window_component.h"

// The main window's properties (bridge_property.h).
#define ZORV_WND_MAIN_PROPERTIES(P)                                                          \
    /* Certificate offers the profile chooser, any other mode the tunnel-group chooser. */   \
    P(Zorv::UI::AppMode::Value, app_mode, Zorv::UI::AppMode::Certificate, rw)                \
    /* The connection status. */                                                             \
    P(Zorv::UI::ConnectionStatus::Value, status, Zorv::UI::ConnectionStatus::Disconnected, rw) \
    P(Zorv::UI::ConnectionStatusData, status_info, {}, rw)                                   \
    P(QStringList, profiles, {}, rw)                                                         \
    /* Linked both ways with the profile chooser's selected row. */                          \
    P(int, profile_index, -1, rw)                                                            \
    P(QStringList, tunnel_groups, {}, rw)                                                    \
    /* Linked both ways with the tunnel-group chooser's selected row. */                     \
    P(int, tunnel_group_index, -1, rw)                                                       \
    P(bool, tunnel_group_editable, true, rw)                                                 \
    /* The rating view's states, linked both ways with it. */                                \
    P(bool, csat_accepted, false, rw)                                                        \
    P(bool, csat_busy, false, rw)                                                            \
    P(QString, csat_error, {}, rw)                                                           \
    /* Outputs the markup keeps: the window is minimised; no overlay is shown. */            \
    P(bool, is_minimized, false, ro)                                                         \
    P(bool, issuer_warning_ready, true, ro)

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

    ZORV_WND_MAIN_PROPERTIES(ZORV_BRIDGE_PROPERTY)

    friend class WndMainLayout;

public:
    using WindowAppBridge::WindowAppBridge;

    // Asked by the choosers before they open their list or take a choice.
    Q_INVOKABLE bool chooser_action_allowed() const { return chooser_action_allowed_(); }

signals:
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
    // Without a handler every chooser action is allowed.
    Callback<bool()> chooser_action_allowed_{[] { return true; }};
};

}  // namespace Zorv::UI
