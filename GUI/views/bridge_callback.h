// One declaration per callback of a window, the way bridge_property.h gives one per property: a
// window lists its callbacks once, in a macro that takes the name of a per-callback macro, and
// the list is expanded in the bridge's class body with ZORV_BRIDGE_CALLBACK, which declares what
// the markup fires or calls, and in the facade's public section with ZORV_FACADE_CALLBACK, which
// gives the controllers on_name() (installing a handler replaces the previous one) and
// invoke_name(). An entry is C(kind, name, type):
//   action     the signal name(); on_name(std::function<void()>), invoke_name();
//   event      the signal name(type value); on_name(std::function<void(type)>),
//              invoke_name(value);
//   filter     a Q_INVOKABLE name(value) that answers a value of the same type through a
//              Callback whose handler, until one is installed, answers the value unchanged;
//              on_name(std::function<type(type)>), invoke_name(value) answers it;
//   inherited  the window base declares it: neither side declares anything (the facade
//              publishes the base's member under this name itself).
// The type of an action or an inherited callback is not used (write void). As with the
// properties, moc expands only the macros whose definitions it reads: the bridge header includes
// this one; a filter needs Callback (window_component.h), which every bridge header has through
// its window base. ZORV_BRIDGE_CALLBACK leaves the class body in private access.
#pragma once

#include <functional>
#include <utility>

#include <QObject>

#include "setter_arg.h"

#define ZORV_BRIDGE_CALLBACK(kind, name, type) ZORV_BRIDGE_CALLBACK_##kind(name, type)

#define ZORV_BRIDGE_CALLBACK_action(name, type) \
public:                                         \
    Q_SIGNAL void name();                       \
                                                \
private:

#define ZORV_BRIDGE_CALLBACK_event(name, type) \
public:                                        \
    Q_SIGNAL void name(type value);            \
                                               \
private:

#define ZORV_BRIDGE_CALLBACK_filter(name, type)                                    \
public:                                                                            \
    Q_INVOKABLE type name(const type& value) const { return name##_(value); }      \
                                                                                   \
private:                                                                           \
    ::Zorv::UI::Callback<type(type)> name##_{[](type value) { return value; }};

#define ZORV_BRIDGE_CALLBACK_inherited(name, type)

#define ZORV_FACADE_CALLBACK(kind, name, type) ZORV_FACADE_CALLBACK_##kind(name, type)

#define ZORV_FACADE_CALLBACK_action(name, type)                                   \
    void on_##name(std::function<void()> handler) {                               \
        this->on(&Bridge::name, std::move(handler));                              \
    }                                                                             \
    void invoke_##name() { emit this->bridge().name(); }

#define ZORV_FACADE_CALLBACK_event(name, type)                                    \
    void on_##name(std::function<void(type)> handler) {                           \
        this->on(&Bridge::name, std::move(handler));                              \
    }                                                                             \
    void invoke_##name(::Zorv::UI::SetterArg<type> value) {                       \
        emit this->bridge().name(value);                                          \
    }

#define ZORV_FACADE_CALLBACK_filter(name, type)                                   \
    void on_##name(std::function<type(type)> handler) {                           \
        this->bridge().name##_.set(std::move(handler));                           \
    }                                                                             \
    type invoke_##name(const type& value) { return this->bridge().name(value); }

#define ZORV_FACADE_CALLBACK_inherited(name, type)
