#pragma once

#include <functional>
#include <memory>

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "views/connection_status_data.h"
#include "views/window_component.h"

// The interface of StatusHostWindow.qml: what the main window and the tray menu give the status
// line, the connection timer and the tray menu rows that they host.
class StatusHostBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    // The connection status (4: connected).
    Q_PROPERTY(int status MEMBER status_ NOTIFY status_changed FINAL)
    Q_PROPERTY(Zorv::UI::ConnectionStatusData status_info MEMBER status_info_ NOTIFY
                   status_info_changed FINAL)

    friend class StatusHostWindow;

public:
    using QObject::QObject;

signals:
    void status_changed();
    void status_info_changed();

    // Callbacks.
    void request_connection_time();
    void open_requested();
    void exit_requested();

    // Public functions.
    void set_connection_time(qint64 connected_at_ms, qint64 now_ms);

private:
    int status_ = 0;
    Zorv::UI::ConnectionStatusData status_info_;
};

class StatusHostWindow final : public Zorv::UI::Component<StatusHostBridge> {
public:
    static std::shared_ptr<StatusHostWindow> create();

    int get_status() const { return bridge().status_; }
    void set_status(int status) {
        assign(&StatusHostBridge::status_, status, &StatusHostBridge::status_changed);
    }
    Zorv::UI::ConnectionStatusData get_status_info() const { return bridge().status_info_; }
    void set_status_info(const Zorv::UI::ConnectionStatusData& info) {
        assign(&StatusHostBridge::status_info_, info, &StatusHostBridge::status_info_changed);
    }

    void on_request_connection_time(std::function<void()> handler) {
        on(&StatusHostBridge::request_connection_time, std::move(handler));
    }
    void invoke_request_connection_time() { emit bridge().request_connection_time(); }
    void on_open_requested(std::function<void()> handler) {
        on(&StatusHostBridge::open_requested, std::move(handler));
    }
    void invoke_open_requested() { emit bridge().open_requested(); }
    void on_exit_requested(std::function<void()> handler) {
        on(&StatusHostBridge::exit_requested, std::move(handler));
    }
    void invoke_exit_requested() { emit bridge().exit_requested(); }

    void set_connection_time(qint64 connected_at_ms, qint64 now_ms) {
        emit bridge().set_connection_time(connected_at_ms, now_ms);
    }

private:
    StatusHostWindow();
};
