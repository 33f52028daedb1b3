#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <QMetaMethod>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QUrl>

#include "facade_helpers.h"
#include "shared_globals.h"

class QQuickWindow;

namespace Zorv::UI {

// What a close request (a title-bar close button, or the window manager) ends in.
enum class CloseRequestResponse { HideWindow, KeepWindowShown };

// A callback of a window that returns a value. QML signals return nothing, so the markup calls a
// Q_INVOKABLE of the window's bridge, which runs the installed handler. The view may give a
// default handler at construction; installing one replaces it. Without any handler the result is
// the type's default.
template <class Signature>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
public:
    Callback() = default;
    explicit Callback(std::function<R(Args...)> default_handler)
        : handler_(std::move(default_handler)) {}

    void set(std::function<R(Args...)> handler) { handler_ = std::move(handler); }

    R operator()(Args... args) const {
        if (handler_) {
            return handler_(std::forward<Args>(args)...);
        }
        if constexpr (!std::is_void_v<R>) {
            return R{};
        }
    }

private:
    std::function<R(Args...)> handler_;
};

// The base of every window facade: what the window controllers see of a window.
//
// A window is a QML document in a views module whose root is a Window and which declares
//     required property <Bridge> bridge
// where the bridge is a QObject subclass of the facade's (see Component) that carries the
// window's interface:
//   - a property (Q_PROPERTY with MEMBER and a NOTIFY signal) per public property; the markup
//     binds to it and may write it back (two-way properties);
//   - a signal per callback that returns nothing: the markup fires it, the controller's handler
//     runs (on_X), and invoke_X fires it from C++;
//   - a Q_INVOKABLE per callback that returns a value, backed by a Callback;
//   - a signal per public function: the facade emits it and the markup performs the function
//     (Connections { target: bridge; function onX(...) { ... } }).
// The facade gives the controllers typed get_X/set_X, on_X, invoke_X and the public functions,
// plus the window operations below; controllers use nothing else of a window. Every member runs
// on the UI thread; other threads post closures with invoke_from_event_loop().
class WindowComponent {
public:
    virtual ~WindowComponent();

    WindowComponent(const WindowComponent&) = delete;
    WindowComponent& operator=(const WindowComponent&) = delete;

    // The toolkit window, created with the component.
    QQuickWindow* window() const { return window_; }

    void show();
    void hide();
    bool is_visible() const;

    bool is_minimized() const;
    void set_minimized(bool minimized);

    // Display scale factor of the window.
    float scale_factor() const;
    // Position of the window frame and size of the window, in physical pixels.
    QPoint position() const;
    void set_position(const QPoint& position);
    QSize size() const;
    void set_size(const QSize& size);

    // Decides what a close request does; without a handler the window hides. Replaces the
    // previous handler.
    void on_close_requested(std::function<CloseRequestResponse()> handler);

    // Tells the window that the pointer has left it, so nothing stays hovered from the last time
    // it was shown.
    void dispatch_pointer_exit_event();

    // The UI globals the host program may use: Theme, WindowGlyphs, CodeInputUtils,
    // InputValidatorUtils.
    template <class G>
    G& global() const {
        static_assert(!std::is_same_v<G, TooltipState>, "the tooltip belongs to the markup");
        return globals_->global<G>();
    }

protected:
    // Creates the window from the QML document at `view`, with `bridge` (owned from now on) as
    // its required property `bridge`. A document that does not load or whose root is not a Window
    // is a fault of the program and ends it.
    WindowComponent(const QUrl& view, std::unique_ptr<QObject> bridge);

    QObject& bridge_object() const { return *bridge_; }

    // Keeps `connection` as the one handler of the bridge signal with method index `signal`,
    // disconnecting the handler it replaces.
    void replace_handler(int signal, QMetaObject::Connection connection);

private:
    class CloseFilter;
    friend class CloseFilter;
    CloseRequestResponse close_requested() const;

    std::unique_ptr<QObject> bridge_;
    std::shared_ptr<SharedGlobals> globals_;
    QQuickWindow* window_ = nullptr;
    std::unique_ptr<CloseFilter> close_filter_;
    std::function<CloseRequestResponse()> close_handler_;
    HandlerTable handlers_;
};

// A window facade over the bridge type `Bridge`. A facade derives from Component<Bridge>, is
// created by its static create() as a shared handle, and spells out the window's interface with
// the helpers below: its properties from the bridge's one list (bridge_property.h), which gives
// for each the likes of
//
//     QString get_title() const { return bridge().title_; }
//     void set_title(const QString& title) {
//         assign(&Bridge::title_, title, &Bridge::title_changed);
//     }
//
// and its callbacks, e.g.
//
//     void on_clicked(std::function<void(int)> handler) {
//         on(&Bridge::clicked, std::move(handler));
//     }
//     void invoke_clicked(int row) { emit bridge().clicked(row); }
//
// The bridge declares the facade its friend, so its state stays private to the two of them.
template <class Bridge>
class Component : public BridgeFacade<Bridge, WindowComponent> {
protected:
    explicit Component(const QUrl& view)
        : BridgeFacade<Bridge, WindowComponent>(view, std::make_unique<Bridge>()) {}
};

}  // namespace Zorv::UI
