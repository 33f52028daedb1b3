#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include <QtQml/qqmlregistration.h>
#include <QMetaMethod>
#include <QObject>
#include <QString>

#include "bridge_property.h"
#include "window_component.h"

// The properties of a large window's chrome (bridge_property.h); a window publishes them under
// their names with `using WindowApp::get_square_frame;` and the like.
#define ZORV_WINDOW_APP_PROPERTIES(P)                                                        \
    /* Square window corners: the close button's corner and the message box overlay         \
       follow it. */                                                                        \
    P(bool, square_frame, false, rw)                                                         \
    /* The message box's `button_enabled`, kept equal to it in both directions. */           \
    P(bool, message_button_enabled, true, rw)

namespace Zorv::UI {

// What the message box of a large window shows: `plain` has no copy row (unless diagnostics are
// shown), `detailed` a detail string with a copy button. Any other value behaves like `plain`.
// The markup reaches only capitalised names: it says Plain and Detailed for the same values.
class MessageBoxType : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An enumeration")

public:
    enum Value { plain = 0, detailed = 1, Plain = plain, Detailed = detailed };
    Q_ENUM(Value)
};

// The part of a large window's bridge that its chrome uses (the markup WindowApp): the title
// bars' frame and minimise button and the message box. A window's own bridge derives from it and
// hands itself to WindowApp as `app_bridge`.
class WindowAppBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    ZORV_WINDOW_APP_PROPERTIES(ZORV_BRIDGE_PROPERTY)

    template <class>
    friend class WindowApp;

public:
    using QObject::QObject;

signals:
    // Callbacks: the title bars' minimise button; the message box's action button.
    void minimize_clicked();
    void message_dismissed();

    // Functions the markup performs.
    void show_message_box(const QString& text, const QString& button_text, bool button_enabled,
                          int type, const QString& detail, const QString& title);
    void close_message_box();
    void fade_close_message_box();
    void show_diagnostic_message(const QString& text, const QString& diagnostic_text,
                                 const QString& diagnostic_caption, const QString& button_text,
                                 const QString& title);
};

// The facade base of a window built on WindowApp. The helpers are protected: each window
// publishes, under its own names, exactly the part of them its interface has (for example
// `using WindowApp::show_message_box;`, or a callback of its own name over on_message_dismissed).
// A public on_minimize_clicked lets InitUI install the minimise action.
template <class Bridge>
class WindowApp : public Component<Bridge> {
    static_assert(std::is_base_of_v<WindowAppBridge, Bridge>);

protected:
    explicit WindowApp(const QUrl& view) : Component<Bridge>(view) {}

    ZORV_WINDOW_APP_PROPERTIES(ZORV_FACADE_PROPERTY)

    void on_minimize_clicked(std::function<void()> handler) {
        on_app(&WindowAppBridge::minimize_clicked, std::move(handler));
    }
    void invoke_minimize_clicked() { emit app().minimize_clicked(); }

    // Dismisses the window's tooltip, then shows the message box with these texts.
    void show_message_box(const QString& text, const QString& button_text, bool button_enabled,
                          MessageBoxType::Value type, const QString& detail,
                          const QString& title) {
        emit app().show_message_box(text, button_text, button_enabled, static_cast<int>(type),
                                    detail, title);
    }
    void close_message_box() { emit app().close_message_box(); }
    // Fades the message box out over 150 ms; `dismissed` does not fire.
    void fade_close_message_box() { emit app().fade_close_message_box(); }
    // Dismisses the tooltip and shows a plain message box whose action button is enabled, with a
    // diagnostic line and caption under the text.
    void show_diagnostic_message(const QString& text, const QString& diagnostic_text,
                                 const QString& diagnostic_caption, const QString& button_text,
                                 const QString& title) {
        emit app().show_diagnostic_message(text, diagnostic_text, diagnostic_caption,
                                           button_text, title);
    }

    // The message box's action button closed it (not a close by the host, nor a fade).
    void on_message_dismissed(std::function<void()> handler) {
        on_app(&WindowAppBridge::message_dismissed, std::move(handler));
    }
    void invoke_message_dismissed() { emit app().message_dismissed(); }

private:
    WindowAppBridge& app() const { return this->bridge(); }

    void assign(bool WindowAppBridge::*field, bool value, void (WindowAppBridge::*changed)()) {
        if (app().*field != value) {
            app().*field = value;
            emit(app().*changed)();
        }
    }

    void on_app(void (WindowAppBridge::*signal)(), std::function<void()> handler) {
        this->replace_handler(QMetaMethod::fromSignal(signal).methodIndex(),
                              QObject::connect(&app(), signal, &app(), std::move(handler)));
    }
};

}  // namespace Zorv::UI
