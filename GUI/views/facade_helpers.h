// What every facade does with its bridge, whether the markup's root is a window
// (WindowComponent) or another object (ObjectComponent): one installed handler per bridge
// signal, and typed property writes that notify the markup only on a change.
#pragma once

#include <type_traits>
#include <unordered_map>
#include <utility>

#include <QMetaMethod>
#include <QObject>

namespace Zorv::UI {

// The controller's handlers of a bridge's signals, one per signal.
class HandlerTable {
public:
    HandlerTable() = default;
    HandlerTable(const HandlerTable&) = delete;
    HandlerTable& operator=(const HandlerTable&) = delete;
    ~HandlerTable() { disconnect_all(); }

    // Keeps `connection` as the one handler of the signal with method index `signal`,
    // disconnecting the handler it replaces.
    void replace(int signal, QMetaObject::Connection connection) {
        auto [entry, inserted] = handlers_.try_emplace(signal, connection);
        if (!inserted) {
            QObject::disconnect(entry->second);
            entry->second = connection;
        }
    }

    void disconnect_all() {
        for (const auto& [signal, connection] : handlers_) {
            QObject::disconnect(connection);
        }
        handlers_.clear();
    }

private:
    std::unordered_map<int, QMetaObject::Connection> handlers_;
};

// The typed helpers of a facade over the bridge type `Bridge`, on a base that offers
// bridge_object() and replace_handler(int, QMetaObject::Connection).
template <class Bridge, class Base>
class BridgeFacade : public Base {
    static_assert(std::is_base_of_v<QObject, Bridge>);

protected:
    using Base::Base;

    Bridge& bridge() const { return static_cast<Bridge&>(this->bridge_object()); }

    // Stores `value` in the bridge property held in `field` and notifies the markup, only when
    // the value changes.
    template <class T, class U>
    void assign(T Bridge::*field, U&& value, void (Bridge::*changed)()) {
        T& current = bridge().*field;
        if (current != value) {
            current = std::forward<U>(value);
            emit(bridge().*changed)();
        }
    }

    // Installs the controller's handler of the callback `signal`, replacing the previous one.
    template <class... Args, class Handler>
    void on(void (Bridge::*signal)(Args...), Handler&& handler) {
        this->replace_handler(
            QMetaMethod::fromSignal(signal).methodIndex(),
            QObject::connect(&bridge(), signal, &bridge(), std::forward<Handler>(handler)));
    }
};

}  // namespace Zorv::UI
