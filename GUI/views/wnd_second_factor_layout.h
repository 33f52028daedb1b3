#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QString>
#include <QStringList>

#include "second_factor_mode.h"
#include "window_component.h"
#include "wnd_second_factor_layout_bridge.h"

namespace Zorv::UI {

// The second-factor popup next to the tray (WndSecondFactorLayout.qml): the second-factor view in
// a frameless, transparent window as wide as the view's mode asks (380 for a token PIN and code,
// 320 for a one-time code, 360 for a password) and as high as the view. Created hidden.
class WndSecondFactorLayout final : public Component<WndSecondFactorLayoutBridge> {
    using Bridge = WndSecondFactorLayoutBridge;

public:
    static std::shared_ptr<WndSecondFactorLayout> create();

    ZORV_WND_SECOND_FACTOR_PROPERTIES(ZORV_FACADE_PROPERTY)

    void on_second_factor_submitted(std::function<void(const QString&, const QString&)> handler) {
        on(&Bridge::second_factor_submitted, std::move(handler));
    }
    void on_second_factor_rejected(std::function<void()> handler) {
        on(&Bridge::second_factor_rejected, std::move(handler));
    }
    void on_second_factor_login_added(std::function<void(const QString&)> handler) {
        on(&Bridge::second_factor_login_added, std::move(handler));
    }
    void on_second_factor_login_removed(std::function<void(int)> handler) {
        on(&Bridge::second_factor_login_removed, std::move(handler));
    }
    void on_second_factor_login_selected(std::function<void(int)> handler) {
        on(&Bridge::second_factor_login_selected, std::move(handler));
    }
    void invoke_second_factor_submitted(const QString& login, const QString& secret) {
        emit bridge().second_factor_submitted(login, secret);
    }
    void invoke_second_factor_rejected() { emit bridge().second_factor_rejected(); }
    void invoke_second_factor_login_added(const QString& login) { emit bridge().second_factor_login_added(login); }
    void invoke_second_factor_login_removed(int index) { emit bridge().second_factor_login_removed(index); }
    void invoke_second_factor_login_selected(int index) { emit bridge().second_factor_login_selected(index); }

    // Starts the view with a fresh prompt.
    void show_second_factor(SecondFactorMode::Value mode, const QStringList& logins, const QString& login,
                            bool login_choice) {
        emit bridge().show_second_factor(mode, logins, login, login_choice);
    }
    // New saved logins, the first one chosen.
    void set_second_factor_logins(const QStringList& logins) { emit bridge().set_second_factor_logins(logins); }
    // The refused answer's message; a new answer is taken.
    void second_factor_error(const QString& message) { emit bridge().second_factor_error(message); }
    // Stops the view: its inputs emptied and without the focus.
    void close_second_factor() { emit bridge().close_second_factor(); }

private:
    WndSecondFactorLayout();
};

}  // namespace Zorv::UI
