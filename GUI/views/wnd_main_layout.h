/*
 * Gives C++ controllers a typed face over the main window's bridge object. Events come in through
 * on_ methods, which attach handlers to bridge signals; the matching invoke_ methods fire the same
 * signals from C++. Commands go out the other way: the show_, close_ and similar functions emit
 * signals that the markup performs. One callback, chooser_action_allowed, has to answer, so it is
 * a stored function and not a signal. Attach the handlers before run(), which does not return
 * until the event loop ends.
 */
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QString>
#include <QStringList>

#include "app_mode.h"
#include "connection_status_data.h"
#include "second_factor_mode.h"
#include "window_app.h"
#include "wnd_main_layout_bridge.h"

namespace Zorv::UI {

// The main window (WndMainLayout.qml): what its controller and its prompt controllers see of it.
// Created hidden, with its toolkit window.
class WndMainLayout final : public WindowApp<WndMainLayoutBridge> {
    using Bridge = WndMainLayoutBridge;

public:
    // Each call builds a separate window; it lives as long as some shared_ptr to it does.
    static std::shared_ptr<WndMainLayout> create();

    // --- Properties -----------------------------------------------------------------------------
    ZORV_WND_MAIN_PROPERTIES(ZORV_FACADE_PROPERTY)
    using WindowApp::get_square_frame;
    using WindowApp::set_square_frame;

    // --- Callbacks ------------------------------------------------------------------------------
    void on_chooser_action_allowed(std::function<bool()> handler) {
        // Stored in the bridge, where the choosers reach it through the bridge's invokable
        // function of the same name. Until a handler is set, the stored default answers true.
        bridge().chooser_action_allowed_.set(std::move(handler));
    }
    // Calls the stored function directly and returns its verdict, the same one the choosers would
    // get.
    bool invoke_chooser_action_allowed() { return bridge().chooser_action_allowed_(); }
    void on_connect_clicked(std::function<void()> handler) {
        // The signal is named by member pointer, here and in the methods below, so renaming it in
        // the bridge breaks the build instead of leaving a handler that is never called.
        on(&Bridge::connect_clicked, std::move(handler));
    }
    // Emits the very signal the markup fires, so a handler cannot tell the two apart.
    void invoke_connect_clicked() { emit bridge().connect_clicked(); }
    void on_settings_requested(std::function<void()> handler) {
        on(&Bridge::settings_requested, std::move(handler));
    }
    void invoke_settings_requested() { emit bridge().settings_requested(); }
    void on_feedback_requested(std::function<void()> handler) {
        on(&Bridge::feedback_requested, std::move(handler));
    }
    void invoke_feedback_requested() { emit bridge().feedback_requested(); }
    void on_request_connection_time(std::function<void()> handler) {
        // The signal carries no answer back; the times reach the markup by a separate call to
        // set_connection_time().
        on(&Bridge::request_connection_time, std::move(handler));
    }
    void invoke_request_connection_time() { emit bridge().request_connection_time(); }
    void on_profile_selected(std::function<void(int)> handler) {
        on(&Bridge::profile_selected, std::move(handler));
    }
    // Reports a choice without making one: this method does not write profile_index, so moving the
    // chooser's row takes set_profile_index().
    void invoke_profile_selected(int index) { emit bridge().profile_selected(index); }
    void on_tunnel_group_selected(std::function<void(int)> handler) {
        on(&Bridge::tunnel_group_selected, std::move(handler));
    }
    void invoke_tunnel_group_selected(int index) { emit bridge().tunnel_group_selected(index); }
    void on_push_rejected(std::function<void()> handler) {
        on(&Bridge::push_rejected, std::move(handler));
    }
    void invoke_push_rejected() { emit bridge().push_rejected(); }
    void on_push_retry_requested(std::function<void()> handler) {
        on(&Bridge::push_retry_requested, std::move(handler));
    }
    void invoke_push_retry_requested() { emit bridge().push_retry_requested(); }
    void on_push_timed_out(std::function<void()> handler) {
        on(&Bridge::push_timed_out, std::move(handler));
    }
    void invoke_push_timed_out() { emit bridge().push_timed_out(); }
    // The handler takes its texts by value although the signal carries const references: QString
    // shares its data, so the copy is cheap and the handler may keep or move it.
    void on_second_factor_submitted(std::function<void(QString, QString)> handler) {
        on(&Bridge::second_factor_submitted, std::move(handler));
    }
    void invoke_second_factor_submitted(const QString& login, const QString& secret) {
        emit bridge().second_factor_submitted(login, secret);
    }
    void on_second_factor_rejected(std::function<void()> handler) {
        on(&Bridge::second_factor_rejected, std::move(handler));
    }
    void invoke_second_factor_rejected() { emit bridge().second_factor_rejected(); }
    void on_second_factor_login_added(std::function<void(QString)> handler) {
        on(&Bridge::second_factor_login_added, std::move(handler));
    }
    void invoke_second_factor_login_added(const QString& login) {
        emit bridge().second_factor_login_added(login);
    }
    // A removed login is reported by position, while an added one comes as text. To resolve the
    // index, keep the list last given to show_second_factor() or set_second_factor_logins().
    void on_second_factor_login_removed(std::function<void(int)> handler) {
        on(&Bridge::second_factor_login_removed, std::move(handler));
    }
    void invoke_second_factor_login_removed(int index) {
        emit bridge().second_factor_login_removed(index);
    }
    void on_second_factor_login_selected(std::function<void(int)> handler) {
        on(&Bridge::second_factor_login_selected, std::move(handler));
    }
    void invoke_second_factor_login_selected(int index) {
        emit bridge().second_factor_login_selected(index);
    }
    void on_csat_submitted(std::function<void(int, QString)> handler) {
        on(&Bridge::csat_submitted, std::move(handler));
    }
    // Leaves csat_busy, csat_accepted and csat_error alone; the progress and outcome of a
    // submission are shown through those properties.
    void invoke_csat_submitted(int rating, const QString& comment) {
        emit bridge().csat_submitted(rating, comment);
    }
    void on_csat_rejected(std::function<void()> handler) {
        on(&Bridge::csat_rejected, std::move(handler));
    }
    void invoke_csat_rejected() { emit bridge().csat_rejected(); }
    // The user closed a closable message box.
    void on_captive_dismissed(std::function<void()> handler) {
        // The base window's message_dismissed under another name: the bridge has no
        // captive_dismissed signal, and invoke_captive_dismissed() fires the base's event too.
        on_message_dismissed(std::move(handler));
    }
    void invoke_captive_dismissed() { invoke_message_dismissed(); }
    using WindowApp::invoke_minimize_clicked;
    using WindowApp::on_minimize_clicked;

    // --- Functions ------------------------------------------------------------------------------
    using WindowApp::show_message_box;
    // Fades the message box out (fade) or closes it at once; `captive_dismissed` does not fire.
    void close_captive_message(bool fade) {
        if (fade) {
            fade_close_message_box();
        } else {
            close_message_box();
        }
    }
    // Both times are milliseconds of one steady clock.
    void set_connection_time(qint64 connected_at_ms, qint64 now_ms) {
        // The signal takes double, the number type of the markup's JavaScript. Whole milliseconds
        // stay exact up to 2^53, about 285,000 years, so the conversion loses nothing in practice.
        emit bridge().set_connection_time(double(connected_at_ms), double(now_ms));
    }
    // Like the functions below, it only emits and records nothing in this class: whether an
    // overlay is up is known to the markup, which reports it through issuer_warning_ready.
    void show_push(const QString& code, int seconds) { emit bridge().show_push(code, seconds); }
    void expire_push(bool can_retry) { emit bridge().expire_push(can_retry); }
    void close_push() { emit bridge().close_push(); }
    void show_second_factor(SecondFactorMode::Value type, const QStringList& logins, const QString& login,
                            bool flag) {
        // The bridge declares the mode as int and the enumeration converts implicitly; turning
        // SecondFactorMode::Value into an enum class would stop this line from compiling.
        emit bridge().show_second_factor(type, logins, login, flag);
    }
    void close_second_factor() { emit bridge().close_second_factor(); }
    void second_factor_error(const QString& message) { emit bridge().second_factor_error(message); }
    void set_second_factor_logins(const QStringList& logins) {
        emit bridge().set_second_factor_logins(logins);
    }
    void show_csat() { emit bridge().show_csat(); }
    void close_csat() { emit bridge().close_csat(); }

    // --- Window operations ----------------------------------------------------------------------
    // window(), show() and hide() as every window has them; run() shows the window, runs the
    // event loop until it quits and hides the window again.
    void run();

private:
    // Private, so that a window comes into being through create() and is owned by a shared_ptr
    // from the start.
    WndMainLayout();

    using Component<WndMainLayoutBridge>::assign;
};

}  // namespace Zorv::UI
