// The base of a facade whose markup root is not a window (the fallback tray icon): the sibling of
// WindowComponent, with the same bridge pattern and helpers (facade_helpers.h) but no window,
// no window operations and no UI globals. The QML document declares
//     required property <Bridge> bridge
// and is created in the engine the facade names. UI thread only.
#pragma once

#include <memory>

#include <QObject>
#include <QUrl>

#include "facade_helpers.h"

class QQmlEngine;

namespace Zorv::UI {

class ObjectComponent {
public:
    virtual ~ObjectComponent();

    ObjectComponent(const ObjectComponent&) = delete;
    ObjectComponent& operator=(const ObjectComponent&) = delete;

    // The root object of the markup.
    QObject* root() const { return root_; }

protected:
    // Creates the document at `view` in `engine` with `bridge` (owned from now on) as its
    // required property `bridge`. A document that does not load is a fault of the program and
    // ends it.
    ObjectComponent(QQmlEngine& engine, const QUrl& view, std::unique_ptr<QObject> bridge);

    QObject& bridge_object() const { return *bridge_; }
    void replace_handler(int signal, QMetaObject::Connection connection) {
        handlers_.replace(signal, connection);
    }

private:
    std::unique_ptr<QObject> bridge_;
    QObject* root_ = nullptr;
    HandlerTable handlers_;
};

// A facade over the bridge type `Bridge` with a non-window root; see Component for the pattern.
template <class Bridge>
class ObjectComponentOf : public BridgeFacade<Bridge, ObjectComponent> {
protected:
    ObjectComponentOf(QQmlEngine& engine, const QUrl& view)
        : BridgeFacade<Bridge, ObjectComponent>(engine, view, std::make_unique<Bridge>()) {}
};

}  // namespace Zorv::UI
