#pragma once

#include <functional>
#include <memory>

#include "trayicon/trayicon_linux.h"
#include "views/host_callbacks.h"
#include "views/theme.h"
#include "views/window_component.h"
#include "zorv_windows/appearance.h"
#include "zorv_windows/input_validation.h"

// What the window binding uses of the rest of the client: the appearance (appearance.h, defined
// by the application core) and prepare_window_at_tray of the tray client (trayicon_linux.h).

namespace Zorv {

namespace detail {

template <class W>
concept HasMinimizeButton = requires(W& window) {
    window.on_minimize_clicked(std::function<void()>());
};

}  // namespace detail

// Makes the window's Theme.light follow the user's appearance for as long as the window lives:
// sets it now and again on every change. The slot holds the window only weakly, so a change after
// the window is gone does nothing; destroying the returned connection ends the binding.
template <class W>
Zorv::scoped_connection BindUITheme(const std::shared_ptr<W>& ui) {
    ui->template global<UI::Theme>().set_light(UI::CurrentUITheme() == 1);
    std::weak_ptr<W> weak = ui;
    return UI::UIThemeChanged().connect([weak](int value) {
        if (std::shared_ptr<W> window = weak.lock()) {
            window->template global<UI::Theme>().set_light(value == 1);
        }
    });
}

// Sets up a freshly created window for the host program: installs the input-validation handler,
// for a window with a minimise button the minimise action, and binds the appearance. The caller
// keeps the returned connection as long as the window lives.
template <class W>
Zorv::scoped_connection InitUI(const std::shared_ptr<W>& ui) {
    ui->template global<UI::InputValidatorUtils>().on_matches(&UI::MatchesWholeText);
    if constexpr (detail::HasMinimizeButton<W>) {
        std::weak_ptr<W> weak = ui;
        ui->on_minimize_clicked([weak] {
            // Leave the minimised state first, so the request to enter it is never taken for a
            // repeat of the state the window already counts as being in.
            if (std::shared_ptr<W> window = weak.lock()) {
                window->set_minimized(false);
                window->set_minimized(true);
            }
        });
    }
    return BindUITheme(ui);
}

// Shows a small popup window next to the tray icon: a hidden window is first placed at the tray
// and told that the pointer has left it.
template <class W>
void ShowAtTray(std::shared_ptr<W>& ui, bool menu) {
    if (!ui->is_visible()) {
        prepare_window_at_tray(menu);
    }
    if (!ui->is_visible()) {
        ui->dispatch_pointer_exit_event();
    }
    ui->show();
}

}  // namespace Zorv
