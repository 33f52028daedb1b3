/*
 * Loads a QML document, hands it the bridge as an initial property and keeps both objects until
 * destruction.
 */
#include "object_component.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace Zorv::UI {

ObjectComponent::ObjectComponent(QQmlEngine& engine, const QUrl& view, std::unique_ptr<QObject> bridge)
    : bridge_(std::move(bridge)) {
    // The unique_ptr owns the bridge, so the QML garbage collector must not delete it.
    QQmlEngine::setObjectOwnership(bridge_.get(), QQmlEngine::CppOwnership);
    QQmlComponent component(&engine, view, QQmlComponent::PreferSynchronous);
    // Synchronous loading lets readiness be tested at once.
    if (!component.isReady()) {
        qFatal("Cannot load the component %s: %s", qPrintable(view.toString()),
               qPrintable(component.errorString()));
    }
    root_ = component.createWithInitialProperties(
        {{QStringLiteral("bridge"), QVariant::fromValue(bridge_.get())}}, engine.rootContext());
    if (!root_) {
        qFatal("Cannot create the component %s: %s", qPrintable(view.toString()),
               qPrintable(component.errorString()));
    }
    QQmlEngine::setObjectOwnership(root_, QQmlEngine::CppOwnership);
}

ObjectComponent::~ObjectComponent() {
    // Handlers go first, so signals emitted during teardown no longer reach them.
    handlers_.disconnect_all();
    // The markup goes first: its bindings refer to the bridge.
    delete root_;
    bridge_.reset();
}

}  // namespace Zorv::UI
