#include "window_component.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include "ui_runtime.h"

namespace Zorv::UI {

namespace {

QPoint to_physical(const QPoint& point, qreal scale) {
    return {qRound(point.x() * scale), qRound(point.y() * scale)};
}

QSize to_physical(const QSize& size, qreal scale) {
    return {qRound(size.width() * scale), qRound(size.height() * scale)};
}

}  // namespace

// Turns the window's close event into the facade's close request: the window is never closed
// (which would destroy its platform window), it hides or stays as the handler decides.
class WindowComponent::CloseFilter : public QObject {
public:
    explicit CloseFilter(WindowComponent& component) : component_(component) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || watched != component_.window_) {
            return false;
        }
        event->accept();
        if (component_.close_requested() == CloseRequestResponse::HideWindow) {
            component_.window_->hide();
        }
        return true;
    }

private:
    WindowComponent& component_;
};

WindowComponent::WindowComponent(const QUrl& view, std::unique_ptr<QObject> bridge)
    : bridge_(std::move(bridge)) {
    Runtime& runtime = Runtime::instance();
    QQmlEngine& engine = runtime.engine();
    globals_ = std::make_shared<SharedGlobals>(runtime.globals());
    QQmlEngine::setObjectOwnership(bridge_.get(), QQmlEngine::CppOwnership);

    QQmlComponent component(&engine, view, QQmlComponent::PreferSynchronous);
    if (!component.isReady()) {
        qFatal("Cannot load the window %s: %s", qPrintable(view.toString()),
               qPrintable(component.errorString()));
    }
    // Bind the window to its globals before the first binding is evaluated, so the markup sees
    // the window's own tooltip from the start.
    QObject* root = component.beginCreate(engine.rootContext());
    window_ = qobject_cast<QQuickWindow*>(root);
    if (!window_) {
        qFatal("The root of the window %s is not a Window", qPrintable(view.toString()));
    }
    globals_->bind(window_);
    component.setInitialProperties(
        root, {{QStringLiteral("bridge"), QVariant::fromValue(bridge_.get())}});
    component.completeCreate();
    if (component.isError()) {
        qFatal("Cannot create the window %s: %s", qPrintable(view.toString()),
               qPrintable(component.errorString()));
    }
    QQmlEngine::setObjectOwnership(window_, QQmlEngine::CppOwnership);
    // A window whose background lets the desktop through (rounded corners) needs an alpha
    // channel, asked for before its platform window exists.
    if (window_->color().alpha() < 255) {
        QSurfaceFormat format = window_->requestedFormat();
        format.setAlphaBufferSize(8);
        window_->setFormat(format);
    }

    window_->setIcon(runtime.window_icon());
    close_filter_ = std::make_unique<CloseFilter>(*this);
    window_->installEventFilter(close_filter_.get());
}

WindowComponent::~WindowComponent() {
    handlers_.disconnect_all();
    // The markup goes first: its bindings refer to the bridge and the globals.
    delete window_;
    globals_.reset();
    bridge_.reset();
}

void WindowComponent::replace_handler(int signal, QMetaObject::Connection connection) {
    handlers_.replace(signal, connection);
}

void WindowComponent::show() {
    window_->show();
}

void WindowComponent::hide() {
    window_->hide();
}

bool WindowComponent::is_visible() const {
    return window_->isVisible();
}

bool WindowComponent::is_minimized() const {
    return window_->windowStates().testFlag(Qt::WindowMinimized);
}

void WindowComponent::set_minimized(bool minimized) {
    Qt::WindowStates states = window_->windowStates();
    states.setFlag(Qt::WindowMinimized, minimized);
    window_->setWindowStates(states);
}

float WindowComponent::scale_factor() const {
    return static_cast<float>(window_->devicePixelRatio());
}

QPoint WindowComponent::position() const {
    return to_physical(window_->framePosition(), window_->devicePixelRatio());
}

void WindowComponent::set_position(const QPoint& position) {
    const qreal scale = window_->devicePixelRatio();
    window_->setFramePosition(QPoint(qRound(position.x() / scale), qRound(position.y() / scale)));
}

QSize WindowComponent::size() const {
    return to_physical(window_->size(), window_->devicePixelRatio());
}

void WindowComponent::set_size(const QSize& size) {
    const qreal scale = window_->devicePixelRatio();
    window_->resize(QSize(qRound(size.width() / scale), qRound(size.height() / scale)));
}

void WindowComponent::on_close_requested(std::function<CloseRequestResponse()> handler) {
    close_handler_ = std::move(handler);
}

CloseRequestResponse WindowComponent::close_requested() const {
    return close_handler_ ? close_handler_() : CloseRequestResponse::HideWindow;
}

void WindowComponent::dispatch_pointer_exit_event() {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window_, &leave);
}

}  // namespace Zorv::UI
