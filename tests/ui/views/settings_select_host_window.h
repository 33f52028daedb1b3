#pragma once

#include <functional>
#include <memory>

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include "views/window_component.h"

// The interface of SettingsSelectHostWindow.qml: a window holding the settings window's four
// selects (certificate, server address, tunnel group, language) the way the settings window
// does, with the members of the settings window they read (lists, two-way indexes, validity,
// `enabled`, `connection_active`, `connection_editable`, `app_mode`, the `limit_tunnel_group`
// callback) and the callbacks they fire, a settable window height and the y of the first box
// (the others follow 56 apart).
class SettingsSelectHostBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    Q_PROPERTY(QStringList profiles MEMBER profiles_ NOTIFY profiles_changed FINAL)
    Q_PROPERTY(int profile_index MEMBER profile_index_ NOTIFY profile_index_changed FINAL)
    Q_PROPERTY(QVariantList profiles_valid MEMBER profiles_valid_ NOTIFY profiles_valid_changed
                   FINAL)
    Q_PROPERTY(QStringList server_addresses MEMBER server_addresses_ NOTIFY
                   server_addresses_changed FINAL)
    Q_PROPERTY(int server_address_index MEMBER server_address_index_ NOTIFY
                   server_address_index_changed FINAL)
    Q_PROPERTY(QStringList tunnel_groups MEMBER tunnel_groups_ NOTIFY tunnel_groups_changed FINAL)
    Q_PROPERTY(int tunnel_group_index MEMBER tunnel_group_index_ NOTIFY tunnel_group_index_changed
                   FINAL)
    Q_PROPERTY(int language_index MEMBER language_index_ NOTIFY language_index_changed FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled_ NOTIFY enabled_changed FINAL)
    Q_PROPERTY(bool connection_active MEMBER connection_active_ NOTIFY connection_active_changed
                   FINAL)
    Q_PROPERTY(bool connection_editable MEMBER connection_editable_ NOTIFY
                   connection_editable_changed FINAL)
    Q_PROPERTY(int app_mode MEMBER app_mode_ NOTIFY app_mode_changed FINAL)
    Q_PROPERTY(qreal window_height MEMBER window_height_ NOTIFY window_height_changed FINAL)
    Q_PROPERTY(qreal top MEMBER top_ NOTIFY top_changed FINAL)

    friend class SettingsSelectHostWindow;

public:
    using QObject::QObject;

    Q_INVOKABLE QString limit_tunnel_group(const QString& text) const {
        return limit_tunnel_group_(text);
    }

signals:
    void profiles_changed();
    void profile_index_changed();
    void profiles_valid_changed();
    void server_addresses_changed();
    void server_address_index_changed();
    void tunnel_groups_changed();
    void tunnel_group_index_changed();
    void language_index_changed();
    void enabled_changed();
    void connection_active_changed();
    void connection_editable_changed();
    void app_mode_changed();
    void window_height_changed();
    void top_changed();

    void profile_selected(int index);
    void profile_renamed(const QString& name);
    void server_address_selected(int index);
    void server_address_added(const QString& address);
    void server_address_removed(int index);
    void tunnel_group_selected(int index);
    void tunnel_group_added(const QString& group);
    void tunnel_group_removed(int index);
    void language_selected(int index);

private:
    QStringList profiles_;
    int profile_index_ = -1;
    QVariantList profiles_valid_;
    QStringList server_addresses_;
    int server_address_index_ = -1;
    QStringList tunnel_groups_;
    int tunnel_group_index_ = -1;
    int language_index_ = 0;
    bool enabled_ = true;
    bool connection_active_ = false;
    bool connection_editable_ = true;
    int app_mode_ = 0;
    qreal window_height_ = 618;
    qreal top_ = 100;
    // Without a handler the text stays as it is.
    Zorv::UI::Callback<QString(QString)> limit_tunnel_group_{[](QString text) { return text; }};
};

class SettingsSelectHostWindow final : public Zorv::UI::Component<SettingsSelectHostBridge> {
public:
    using Bridge = SettingsSelectHostBridge;

    static std::shared_ptr<SettingsSelectHostWindow> create();

    void set_profiles(const QStringList& v) {
        assign(&Bridge::profiles_, v, &Bridge::profiles_changed);
    }
    int get_profile_index() const { return bridge().profile_index_; }
    void set_profile_index(int v) {
        assign(&Bridge::profile_index_, v, &Bridge::profile_index_changed);
    }
    void set_profiles_valid(const QVariantList& v) {
        assign(&Bridge::profiles_valid_, v, &Bridge::profiles_valid_changed);
    }
    void set_server_addresses(const QStringList& v) {
        assign(&Bridge::server_addresses_, v, &Bridge::server_addresses_changed);
    }
    int get_server_address_index() const { return bridge().server_address_index_; }
    void set_server_address_index(int v) {
        assign(&Bridge::server_address_index_, v, &Bridge::server_address_index_changed);
    }
    void set_tunnel_groups(const QStringList& v) {
        assign(&Bridge::tunnel_groups_, v, &Bridge::tunnel_groups_changed);
    }
    int get_tunnel_group_index() const { return bridge().tunnel_group_index_; }
    void set_tunnel_group_index(int v) {
        assign(&Bridge::tunnel_group_index_, v, &Bridge::tunnel_group_index_changed);
    }
    int get_language_index() const { return bridge().language_index_; }
    void set_language_index(int v) {
        assign(&Bridge::language_index_, v, &Bridge::language_index_changed);
    }
    void set_enabled(bool v) { assign(&Bridge::enabled_, v, &Bridge::enabled_changed); }
    void set_connection_active(bool v) {
        assign(&Bridge::connection_active_, v, &Bridge::connection_active_changed);
    }
    void set_connection_editable(bool v) {
        assign(&Bridge::connection_editable_, v, &Bridge::connection_editable_changed);
    }
    void set_app_mode(int v) { assign(&Bridge::app_mode_, v, &Bridge::app_mode_changed); }
    void set_window_height(qreal v) {
        assign(&Bridge::window_height_, v, &Bridge::window_height_changed);
    }
    void set_top(qreal v) { assign(&Bridge::top_, v, &Bridge::top_changed); }

    void on_limit_tunnel_group(std::function<QString(QString)> handler) {
        bridge().limit_tunnel_group_.set(std::move(handler));
    }
    void on_profile_selected(std::function<void(int)> h) {
        on(&Bridge::profile_selected, std::move(h));
    }
    void on_profile_renamed(std::function<void(const QString&)> h) {
        on(&Bridge::profile_renamed, std::move(h));
    }
    void on_server_address_selected(std::function<void(int)> h) {
        on(&Bridge::server_address_selected, std::move(h));
    }
    void on_server_address_added(std::function<void(const QString&)> h) {
        on(&Bridge::server_address_added, std::move(h));
    }
    void on_server_address_removed(std::function<void(int)> h) {
        on(&Bridge::server_address_removed, std::move(h));
    }
    void on_tunnel_group_selected(std::function<void(int)> h) {
        on(&Bridge::tunnel_group_selected, std::move(h));
    }
    void on_tunnel_group_added(std::function<void(const QString&)> h) {
        on(&Bridge::tunnel_group_added, std::move(h));
    }
    void on_tunnel_group_removed(std::function<void(int)> h) {
        on(&Bridge::tunnel_group_removed, std::move(h));
    }
    void on_language_selected(std::function<void(int)> h) {
        on(&Bridge::language_selected, std::move(h));
    }

private:
    SettingsSelectHostWindow();
};
