#pragma once

#include <memory>

#include <QtQml/qqmlregistration.h>

#include "views/window_app.h"

// The interface of ChromeTestWindow.qml: the window base's, plus counters of what reaches the
// window's content.
class ChromeTestBridge : public Zorv::UI::WindowAppBridge {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    Q_PROPERTY(int content_keys MEMBER content_keys NOTIFY counters_changed FINAL)
    Q_PROPERTY(int content_clicks MEMBER content_clicks NOTIFY counters_changed FINAL)
    Q_PROPERTY(int content_wheels MEMBER content_wheels NOTIFY counters_changed FINAL)
    Q_PROPERTY(int focus_returns MEMBER focus_returns NOTIFY counters_changed FINAL)

public:
    using WindowAppBridge::WindowAppBridge;

    int content_keys = 0;
    int content_clicks = 0;
    int content_wheels = 0;
    int focus_returns = 0;

signals:
    void counters_changed();
};

// Carries the names of both large windows: the main window's `captive_dismissed` and the settings
// window's `message_button_clicked` (one callback of the box under two names: installing either
// replaces the other), `message_button_enabled`, `close_message_box` and
// `show_diagnostic_message`.
class ChromeTestWindow final : public Zorv::UI::WindowApp<ChromeTestBridge> {
public:
    static std::shared_ptr<ChromeTestWindow> create();

    using WindowApp::get_square_frame;
    using WindowApp::set_square_frame;
    using WindowApp::on_minimize_clicked;
    using WindowApp::invoke_minimize_clicked;
    using WindowApp::show_message_box;
    using WindowApp::close_message_box;
    using WindowApp::fade_close_message_box;
    using WindowApp::show_diagnostic_message;
    using WindowApp::get_message_button_enabled;
    using WindowApp::set_message_button_enabled;

    void on_captive_dismissed(std::function<void()> handler) {
        on_message_dismissed(std::move(handler));
    }
    void invoke_captive_dismissed() { invoke_message_dismissed(); }
    void on_message_button_clicked(std::function<void()> handler) {
        on_message_dismissed(std::move(handler));
    }
    void invoke_message_button_clicked() { invoke_message_dismissed(); }

    // What reached the content.
    const ChromeTestBridge& counters() const { return bridge(); }

private:
    ChromeTestWindow();
};
