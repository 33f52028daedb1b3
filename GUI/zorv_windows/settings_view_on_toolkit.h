// The settings window's view on the toolkit: WndSettingsLayout presented as the SettingsView its
// controller drives, and the controller made with the client's own functions. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <QString>
#include <QStringList>

#include "views/wnd_settings_layout.h"
#include "zorv_windows/settings_view.h"
#include "zorv_windows/wndSettings.h"

namespace Zorv {
class WindowCalls;
}

namespace Zorv::UI {

// The facade's members in UTF-8 and plain containers. The adapter holds the facade, so the
// controller's handle of the adapter keeps the window alive.
class SettingsViewOnToolkit final : public Zorv::SettingsView {
public:
    explicit SettingsViewOnToolkit(std::shared_ptr<WndSettingsLayout> facade);
    ~SettingsViewOnToolkit() override;

    const std::shared_ptr<WndSettingsLayout>& facade() const { return facade_; }

    // The window's lists (views/wnd_settings_interface.h), each member over the facade's.
#define ZORV_SETTINGS_ADAPTED_PROPERTY(toolkit_type, type, name, init, access) \
    ZORV_SETTINGS_ADAPTED_PROPERTY_##access(toolkit_type, type, name)
#define ZORV_SETTINGS_ADAPTED_PROPERTY_rw(toolkit_type, type, name)          \
    ZORV_SETTINGS_ADAPTED_PROPERTY_ro(toolkit_type, type, name)              \
    void set_##name(::Zorv::UI::SetterArg<type> value) override {           \
        facade_->set_##name(ToToolkit<toolkit_type>(value));                  \
    }
#define ZORV_SETTINGS_ADAPTED_PROPERTY_ro(toolkit_type, type, name) \
    type get_##name() override { return ToPlain<type>(facade_->get_##name()); }
#define ZORV_SETTINGS_ADAPTED_PROPERTY_constant ZORV_SETTINGS_ADAPTED_PROPERTY_ro
#define ZORV_SETTINGS_ADAPTED_PROPERTY_inherited ZORV_SETTINGS_ADAPTED_PROPERTY_rw
    ZORV_WND_SETTINGS_PROPERTIES(ZORV_SETTINGS_ADAPTED_PROPERTY)

#define ZORV_SETTINGS_ADAPTED_CALLBACK(kind, name, toolkit_type, type) \
    ZORV_SETTINGS_ADAPTED_CALLBACK_##kind(name, toolkit_type, type)
#define ZORV_SETTINGS_ADAPTED_CALLBACK_action(name, toolkit_type, type)                       \
    void on_##name(std::function<void()> handler) override { facade_->on_##name(std::move(handler)); } \
    void invoke_##name() override { facade_->invoke_##name(); }
#define ZORV_SETTINGS_ADAPTED_CALLBACK_inherited ZORV_SETTINGS_ADAPTED_CALLBACK_action
#define ZORV_SETTINGS_ADAPTED_CALLBACK_event(name, toolkit_type, type)                        \
    void on_##name(std::function<void(type)> handler) override {                              \
        facade_->on_##name([handler = std::move(handler)](toolkit_type value) {               \
            if (handler)                                                                      \
                handler(ToPlain<type>(value));                                                \
        });                                                                                   \
    }                                                                                         \
    void invoke_##name(::Zorv::UI::SetterArg<type> value) override {                          \
        facade_->invoke_##name(ToToolkit<toolkit_type>(value));                               \
    }
#define ZORV_SETTINGS_ADAPTED_CALLBACK_filter(name, toolkit_type, type)                       \
    void on_##name(std::function<type(type)> handler) override {                              \
        facade_->on_##name([handler = std::move(handler)](toolkit_type value) {               \
            return handler ? ToToolkit<toolkit_type>(handler(ToPlain<type>(value))) : toolkit_type(); \
        });                                                                                   \
    }                                                                                         \
    type invoke_##name(const type& value) override {                                          \
        return ToPlain<type>(facade_->invoke_##name(ToToolkit<toolkit_type>(value)));         \
    }
    ZORV_WND_SETTINGS_CALLBACKS(ZORV_SETTINGS_ADAPTED_CALLBACK)

    void invoke_show_message_box(const std::string& message, const std::string& button_text, bool button_enabled,
                                 int type, const std::string& detail, const std::string& title) override;
    void invoke_show_diagnostic_message(const std::string& message, const std::string& diagnostic_text,
                                        const std::string& diagnostic_caption, const std::string& button_text,
                                        const std::string& title) override;
    void invoke_close_message_box() override;
    void show() override;
    void hide() override;
    Zorv::SettingsToolkitWindow& window() override;

private:
    // A facade's value in the controller's type, and back: texts in UTF-8, lists row by row,
    // numbers, flags and enumerations by value.
    template <class Plain, class Toolkit>
    static Plain ToPlain(const Toolkit& value) {
        if constexpr (std::is_same_v<Toolkit, QString>) {
            return value.toStdString();
        } else if constexpr (std::is_same_v<Toolkit, QStringList>) {
            Plain rows;
            rows.reserve(size_t(value.size()));
            for (const QString& row : value)
                rows.push_back(row.toStdString());
            return rows;
        } else if constexpr (std::is_scalar_v<Toolkit>) {
            return Plain(value);
        } else {
            return Plain(value.begin(), value.end());
        }
    }
    template <class Toolkit, class Plain>
    static Toolkit ToToolkit(const Plain& value) {
        if constexpr (std::is_same_v<Toolkit, QString>) {
            return QString::fromStdString(value);
        } else if constexpr (std::is_same_v<Toolkit, QStringList>) {
            Toolkit rows;
            rows.reserve(qsizetype(value.size()));
            for (const std::string& row : value)
                rows.append(QString::fromStdString(row));
            return rows;
        } else if constexpr (std::is_scalar_v<Toolkit>) {
            return Toolkit(value);
        } else {
            return Toolkit(value.begin(), value.end());
        }
    }

    class Window;
    std::shared_ptr<WndSettingsLayout> facade_;
    std::unique_ptr<Window> window_;
};

// The client's functions behind the controller for `view`: `owner`'s UI loop, the certificate
// store, the log bundle, the folder opener, the service channel, the work areas of the X session,
// the tray extension's activation, the main window's geometry, the service's version text, the
// window binding and the view's theme global.
SettingsSeams ClientSettingsSeams(const std::shared_ptr<SettingsViewOnToolkit>& view, WindowCalls& owner);

// A settings window controller over a new view, as `owner`'s factory makes it.
std::unique_ptr<Zorv::WindowSettings> MakeSettingsWindow(WindowCalls& owner);

}  // namespace Zorv::UI
