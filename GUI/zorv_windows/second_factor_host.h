// A window that hosts the second-factor view, presented to the prompt's
// controller (Zorv::AuthSecondFactorController) as the host it drives: the
// window facade's callbacks and functions under the host names, with texts
// crossing as UTF-8 strings, and the handlers of the window's CodeInputUtils
// installed on request. The popup window next to the tray and the main window
// are wrapped in it; the window is kept alive as long as the adapter.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "views/host_callbacks.h"
#include "zorv_windows/authSecondFactorController.h"
#include "zorv_windows/view_states.h"
#include "zorv_windows/wiped_utf8.h"

namespace Zorv {

template <class Window>
class SecondFactorHostAdapter {
public:
    explicit SecondFactorHostAdapter(std::shared_ptr<Window> window) : window_(std::move(window)) {}

    Window& window() const { return *window_; }

    void on_second_factor_submitted(std::function<void(const std::string&, const std::string&)> handler) {
        // The secret's UTF-8 copy is wiped once the handler is done, as the
        // request record is after the exchange. The QString itself is the
        // script engine's (shared with the view's input), which no one here
        // can wipe: it stays until that memory is reused.
        window_->on_second_factor_submitted([handler = std::move(handler)](const QString& login, const QString& secret) {
            const WipedUtf8 utf8(secret);
            handler(login.toStdString(), utf8.str());
        });
    }
    void on_second_factor_rejected(std::function<void()> handler) {
        window_->on_second_factor_rejected(std::move(handler));
    }
    void on_second_factor_login_added(std::function<void(const std::string&)> handler) {
        window_->on_second_factor_login_added(
            [handler = std::move(handler)](const QString& login) { handler(login.toStdString()); });
    }
    void on_second_factor_login_removed(std::function<void(int)> handler) {
        window_->on_second_factor_login_removed(std::move(handler));
    }
    void on_second_factor_login_selected(std::function<void(int)> handler) {
        window_->on_second_factor_login_selected(std::move(handler));
    }

    void show_second_factor(int mode, const std::vector<std::string>& logins, const std::string& login,
                            bool loginChoice) {
        window_->show_second_factor(ViewMode(SecondFactorKind::Type(mode)), ToList(logins),
                                    QString::fromStdString(login), loginChoice);
    }
    void set_second_factor_logins(const std::vector<std::string>& logins) {
        window_->set_second_factor_logins(ToList(logins));
    }
    void second_factor_error(const std::string& message) {
        window_->second_factor_error(QString::fromStdString(message));
    }
    void close_second_factor() { window_->close_second_factor(); }

    void install_code_input_handlers(CodeSliceHandler slice, CodeCharacterOffsetHandler characterOffset,
                                     CodeByteOffsetHandler byteOffset) {
        UI::CodeInputUtils& utils = window_->template global<UI::CodeInputUtils>();
        utils.on_slice(slice);
        utils.on_character_offset(characterOffset);
        utils.on_byte_offset(byteOffset);
    }

private:
    static QStringList ToList(const std::vector<std::string>& texts) {
        QStringList list;
        list.reserve(qsizetype(texts.size()));
        for (const std::string& text : texts)
            list.append(QString::fromStdString(text));
        return list;
    }

    std::shared_ptr<Window> window_;
};

}  // namespace Zorv
