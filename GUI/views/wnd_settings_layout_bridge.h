#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "bridge_property.h"
#include "app_mode.h"
#include "two_factor_method.h"
#include "window_app.h"

// The settings window's properties (bridge_property.h).
#define ZORV_WND_SETTINGS_PROPERTIES(P)                                                      \
    /* Certificate shows the local network card, any other mode the two-factor block. */     \
    P(Zorv::UI::AppMode::Value, app_mode, Zorv::UI::AppMode::Certificate, rw)                \
    /* The two-factor block writes it back. */                                               \
    P(Zorv::UI::TwoFactorMethod::Value, auth_method, Zorv::UI::TwoFactorMethod::Unselected, rw) \
    /* The most height the window may take (logical pixels); 0 = no limit. */               \
    P(qreal, available_height, 0, rw)                                                        \
    P(bool, capture_available, false, rw)                                                    \
    P(bool, capture_running, false, rw)                                                      \
    P(QString, certificate_tooltip, {}, rw)                                                  \
    P(bool, connection_active, false, rw)                                                    \
    P(bool, connection_editable, true, rw)                                                   \
    P(bool, enabled, true, rw)                                                               \
    P(bool, flush_dns, false, rw)                                                            \
    P(int, language_index, 0, rw)                                                            \
    P(bool, local_settings_busy, false, rw)                                                  \
    P(bool, local_settings_loaded, false, rw)                                                \
    P(QString, mac_address, {}, rw)                                                          \
    P(QString, message, {}, rw)                                                              \
    /* The window's preferred height for its content, kept by the markup. */                \
    P(qreal, natural_height, 0, ro)                                                          \
    /* The width of the window's content. */                                                 \
    P(qreal, natural_width, 680, constant)                                                   \
    P(int, profile_index, -1, rw)                                                            \
    P(QStringList, profiles, {}, rw)                                                         \
    P(QList<bool>, profiles_valid, {}, rw)                                                   \
    P(bool, restart_adapters, false, rw)                                                     \
    P(int, server_address_index, -1, rw)                                                     \
    /* Why the address typed into the add row was refused ("": not refused); the text      \
       stays in the field, marked invalid, until it is edited, which clears this. */        \
    P(QString, server_address_problem, {}, rw)                                               \
    /* A line about the last address added; cleared by the next edit of the add row. */     \
    P(QString, server_address_note, {}, rw)                                                  \
    /* A name typed into the add row is being looked up: the row waits, its text kept. */   \
    P(bool, server_address_pending, false, rw)                                               \
    P(QStringList, server_addresses, {}, rw)                                                 \
    /* 0 dark, 1 light. */                                                                   \
    P(int, theme_index, 0, rw)                                                               \
    P(int, tunnel_group_index, -1, rw)                                                       \
    P(QStringList, tunnel_groups, {}, rw)                                                    \
    P(QString, version_text, {}, rw)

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

    ZORV_WND_SETTINGS_PROPERTIES(ZORV_BRIDGE_PROPERTY)

    friend class WndSettingsLayout;

public:
    using WindowAppBridge::WindowAppBridge;

    // What the tunnel-group add field keeps of a text typed into it.
    Q_INVOKABLE QString limit_tunnel_group(const QString& text) const {
        return limit_tunnel_group_(text);
    }

signals:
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
    // Without a handler the text stays as typed.
    Callback<QString(QString)> limit_tunnel_group_{[](QString text) { return text; }};
};

}  // namespace Zorv::UI
