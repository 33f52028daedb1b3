#pragma once

#include <functional>
#include <memory>

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>

#include "views/window_component.h"

// The interface of SelectHostWindow.qml: a window hosting its choosers the way the main window
// does (what the main window offers its profile and tunnel-group choosers: lists, two-way
// indexes, status, the tunnel group's editable flag, `app_mode`, the permission callback and the
// two reports, and one flag standing for the window's overlays), where the test puts them, and a
// bare login chooser.
class SelectHostBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    Q_PROPERTY(QStringList profiles MEMBER profiles_ NOTIFY profiles_changed FINAL)
    Q_PROPERTY(int profile_index MEMBER profile_index_ NOTIFY profile_index_changed FINAL)
    Q_PROPERTY(QStringList tunnel_groups MEMBER tunnel_groups_ NOTIFY tunnel_groups_changed FINAL)
    Q_PROPERTY(int tunnel_group_index MEMBER tunnel_group_index_ NOTIFY tunnel_group_index_changed
                   FINAL)
    Q_PROPERTY(bool tunnel_group_editable MEMBER tunnel_group_editable_ NOTIFY
                   tunnel_group_editable_changed FINAL)
    Q_PROPERTY(int app_mode MEMBER app_mode_ NOTIFY app_mode_changed FINAL)
    // The connection status (0: disconnected).
    Q_PROPERTY(int status MEMBER status_ NOTIFY status_changed FINAL)
    Q_PROPERTY(bool overlay_shown MEMBER overlay_shown_ NOTIFY overlay_shown_changed FINAL)
    // Where the chooser sits in the window.
    Q_PROPERTY(qreal select_y MEMBER select_y_ NOTIFY select_y_changed FINAL)

    friend class SelectHostWindow;

public:
    using QObject::QObject;

    Q_INVOKABLE bool chooser_action_allowed() const { return chooser_action_allowed_(); }

signals:
    void profiles_changed();
    void profile_index_changed();
    void tunnel_groups_changed();
    void tunnel_group_index_changed();
    void tunnel_group_editable_changed();
    void app_mode_changed();
    void status_changed();
    void overlay_shown_changed();
    void select_y_changed();

    void profile_selected(int index);
    void tunnel_group_selected(int index);

private:
    QStringList profiles_;
    int profile_index_ = -1;
    QStringList tunnel_groups_;
    int tunnel_group_index_ = -1;
    bool tunnel_group_editable_ = true;
    int app_mode_ = 0;
    int status_ = 0;
    bool overlay_shown_ = false;
    qreal select_y_ = 100;
    Zorv::UI::Callback<bool()> chooser_action_allowed_{[] { return true; }};
};

class SelectHostWindow final : public Zorv::UI::Component<SelectHostBridge> {
public:
    static std::shared_ptr<SelectHostWindow> create();

    QStringList get_profiles() const { return bridge().profiles_; }
    void set_profiles(const QStringList& profiles) {
        assign(&SelectHostBridge::profiles_, profiles, &SelectHostBridge::profiles_changed);
    }
    int get_profile_index() const { return bridge().profile_index_; }
    void set_profile_index(int index) {
        assign(&SelectHostBridge::profile_index_, index, &SelectHostBridge::profile_index_changed);
    }
    QStringList get_tunnel_groups() const { return bridge().tunnel_groups_; }
    void set_tunnel_groups(const QStringList& groups) {
        assign(&SelectHostBridge::tunnel_groups_, groups, &SelectHostBridge::tunnel_groups_changed);
    }
    int get_tunnel_group_index() const { return bridge().tunnel_group_index_; }
    void set_tunnel_group_index(int index) {
        assign(&SelectHostBridge::tunnel_group_index_, index,
               &SelectHostBridge::tunnel_group_index_changed);
    }
    void set_tunnel_group_editable(bool editable) {
        assign(&SelectHostBridge::tunnel_group_editable_, editable,
               &SelectHostBridge::tunnel_group_editable_changed);
    }
    void set_app_mode(int mode) {
        assign(&SelectHostBridge::app_mode_, mode, &SelectHostBridge::app_mode_changed);
    }
    int get_status() const { return bridge().status_; }
    void set_status(int status) {
        assign(&SelectHostBridge::status_, status, &SelectHostBridge::status_changed);
    }
    void set_overlay_shown(bool shown) {
        assign(&SelectHostBridge::overlay_shown_, shown, &SelectHostBridge::overlay_shown_changed);
    }
    void set_select_y(qreal y) {
        assign(&SelectHostBridge::select_y_, y, &SelectHostBridge::select_y_changed);
    }

    void on_chooser_action_allowed(std::function<bool()> handler) {
        bridge().chooser_action_allowed_.set(std::move(handler));
    }
    void on_profile_selected(std::function<void(int)> handler) {
        on(&SelectHostBridge::profile_selected, std::move(handler));
    }
    void on_tunnel_group_selected(std::function<void(int)> handler) {
        on(&SelectHostBridge::tunnel_group_selected, std::move(handler));
    }

private:
    SelectHostWindow();
};
