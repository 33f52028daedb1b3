// The settings window's interface, listed once: every property and every callback of
// WndSettingsLayout.qml, from which each layer takes its members. The bridge
// (wnd_settings_layout_bridge.h) makes the markup's Q_PROPERTY and signals of it, the facade
// (wnd_settings_layout.h) its get_/set_ and on_/invoke_, the controller's view
// (zorv_windows/settings_view.h) the same members in plain C++ types, and the toolkit adaptor
// (zorv_windows/settings_view_on_toolkit.*) the one over the other. A property added here and
// shown by the markup reaches the controller with nothing else written.
//
// A property is P(toolkit type, plain type, name, initial value, access): the type the markup
// sees, spelled in full from the global namespace and without a comma (bridge_property.h); the
// type the controller sees (texts UTF-8 std::string, lists std::vector, an enumeration int, a
// length double); an initial value that both types take ({} for an enumeration's zero); and the
// access of bridge_property.h, or `inherited` for a property of the window base (WindowApp) that
// this window publishes.
//
// A callback is C(kind, name, toolkit type, plain type):
//   action     fired with no argument (the types are void);
//   event      fired with one value of the type;
//   filter     called with a value, answers one of the same type (the markup calls it);
//   inherited  an action of the window base, published under this name (the facade writes it).
//
// No toolkit header is included: the controller's view expands these lists without the toolkit.
// A comment inside a list is a /* */ comment (bridge_property.h).
#pragma once

#define ZORV_WND_SETTINGS_PROPERTIES(P)                                                                \
    /* Certificate (0) shows the local network card, any other mode the two-factor block. */          \
    P(Zorv::UI::AppMode::Value, int, app_mode, {}, rw)                                                 \
    /* Unselected (0) until the two-factor block writes it back. */                                    \
    P(Zorv::UI::TwoFactorMethod::Value, int, auth_method, {}, rw)                                      \
    /* The most height the window may take (logical pixels); 0 = no limit. */                         \
    P(qreal, double, available_height, 0, rw)                                                          \
    P(bool, bool, capture_available, false, rw)                                                        \
    P(bool, bool, capture_running, false, rw)                                                          \
    P(QString, std::string, certificate_tooltip, {}, rw)                                               \
    P(bool, bool, connection_active, false, rw)                                                        \
    P(bool, bool, connection_editable, true, rw)                                                       \
    P(bool, bool, enabled, true, rw)                                                                   \
    P(bool, bool, flush_dns, false, rw)                                                                \
    P(int, int, language_index, 0, rw)                                                                 \
    P(bool, bool, local_settings_busy, false, rw)                                                      \
    P(bool, bool, local_settings_loaded, false, rw)                                                    \
    P(QString, std::string, mac_address, {}, rw)                                                       \
    P(QString, std::string, message, {}, rw)                                                           \
    /* The message box's action button can be used. */                                                \
    P(bool, bool, message_button_enabled, true, inherited)                                             \
    /* The window's preferred height for its content, kept by the markup. */                          \
    P(qreal, double, natural_height, 0, ro)                                                            \
    /* The width of the window's content. */                                                          \
    P(qreal, double, natural_width, 680, constant)                                                     \
    P(int, int, profile_index, -1, rw)                                                                 \
    P(QStringList, std::vector<std::string>, profiles, {}, rw)                                         \
    P(QList<bool>, std::vector<bool>, profiles_valid, {}, rw)                                          \
    P(bool, bool, restart_adapters, false, rw)                                                         \
    P(int, int, server_address_index, -1, rw)                                                          \
    /* Why the address typed into the add row was refused ("": not refused); the text                \
       stays in the field, marked invalid, until it is edited, which clears this. */                 \
    P(QString, std::string, server_address_problem, {}, rw)                                            \
    /* A line about the last address added; cleared by the next edit of the add row. */              \
    P(QString, std::string, server_address_note, {}, rw)                                               \
    /* A name typed into the add row is being looked up: the row waits, its text kept. */            \
    P(bool, bool, server_address_pending, false, rw)                                                   \
    P(QStringList, std::vector<std::string>, server_addresses, {}, rw)                                 \
    /* Square window corners. */                                                                      \
    P(bool, bool, square_frame, false, inherited)                                                      \
    /* 0 dark, 1 light. */                                                                            \
    P(int, int, theme_index, 0, rw)                                                                    \
    P(int, int, tunnel_group_index, -1, rw)                                                            \
    P(QStringList, std::vector<std::string>, tunnel_groups, {}, rw)                                    \
    P(QString, std::string, version_text, {}, rw)

#define ZORV_WND_SETTINGS_CALLBACKS(C)                                                                 \
    C(event, auth_method_selected, int, int)                                                           \
    C(action, capture_clicked, void, void)                                                             \
    C(action, export_logs, void, void)                                                                 \
    C(event, language_selected, int, int)                                                              \
    /* What the tunnel-group add field keeps of a typed text; without a handler, all of it. */        \
    C(filter, limit_tunnel_group, QString, std::string)                                                \
    C(action, local_settings_changed, void, void)                                                      \
    /* The message box's action button closed it. */                                                  \
    C(inherited, message_button_clicked, void, void)                                                   \
    C(inherited, minimize_clicked, void, void)                                                         \
    C(event, profile_renamed, QString, std::string)                                                    \
    C(event, profile_selected, int, int)                                                               \
    C(action, refresh_certificates, void, void)                                                        \
    C(event, server_address_added, QString, std::string)                                               \
    C(event, server_address_removed, int, int)                                                         \
    C(event, server_address_selected, int, int)                                                        \
    C(event, theme_selected, int, int)                                                                 \
    C(event, tunnel_group_added, QString, std::string)                                                 \
    C(event, tunnel_group_removed, int, int)                                                           \
    C(event, tunnel_group_selected, int, int)
