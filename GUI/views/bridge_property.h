// One declaration per property of a window: a bridge header lists its properties once, in a
// macro that takes the name of a per-property macro,
//
//     #define ZORV_WND_PUSH_PROPERTIES(P) P(bool, tray_position_ready, true, rw)
//
// and the list is expanded twice: in the bridge's class body with ZORV_BRIDGE_PROPERTY, which
// declares the Q_PROPERTY, its member `name_` and its change signal `name_changed` (moc expands
// the macros it sees, so the markup sees the property as if written out), and in the facade's
// public section with ZORV_FACADE_PROPERTY, which gives the controllers get_name()/set_name().
// An entry is P(type, name, initial value, access); the type is spelled in full from the global
// namespace's view (Zorv::UI::AppMode::Value, not AppMode::Value), as the markup's type
// registration names it, and holds no comma (name such a type with an alias). Access:
//   rw        the controller reads and writes it (get_/set_), the markup may write it back;
//   ro        the markup keeps it, the controller only reads it (get_);
//   constant  a fixed value the markup reads (READ name() CONSTANT), the controller reads (get_);
//   own       bridge side only: the facade writes its own accessors, or none;
//   inherited the window base (WindowApp) declares it: the bridge declares nothing, the facade
//             publishes the base's get_/set_ under the same names.
// ZORV_BRIDGE_PROPERTY leaves the class body in private access; the facade names its bridge
// `Bridge` and offers bridge() and assign() (facade_helpers.h), so set_name() notifies only a
// change. moc expands only the macros whose definitions it reads: a bridge header includes this
// one and defines its list itself (or includes, by a path beside it, the toolkit-free header that
// does, as the settings window's wnd_settings_interface.h), and keeps Q_OBJECT written out (the
// build finds the headers to run moc on by it). A comment inside a list is a /* */ comment: a // comment would run on over
// the line joins.
#pragma once

#include <QObject>

#include "setter_arg.h"

#define ZORV_BRIDGE_PROPERTY(type, name, init, access) ZORV_BRIDGE_PROPERTY_##access(type, name, init)

#define ZORV_BRIDGE_PROPERTY_rw(type, name, init)                          \
    Q_PROPERTY(type name MEMBER name##_ NOTIFY name##_changed FINAL)       \
public:                                                                    \
    Q_SIGNAL void name##_changed();                                        \
                                                                           \
private:                                                                   \
    type name##_ = init;

#define ZORV_BRIDGE_PROPERTY_ro(type, name, init) ZORV_BRIDGE_PROPERTY_rw(type, name, init)
#define ZORV_BRIDGE_PROPERTY_own(type, name, init) ZORV_BRIDGE_PROPERTY_rw(type, name, init)
#define ZORV_BRIDGE_PROPERTY_inherited(type, name, init)

#define ZORV_BRIDGE_PROPERTY_constant(type, name, value) \
    Q_PROPERTY(type name READ name CONSTANT FINAL)       \
public:                                                  \
    type name() const { return value; }                  \
                                                         \
private:

#define ZORV_FACADE_PROPERTY(type, name, init, access) ZORV_FACADE_PROPERTY_##access(type, name)

#define ZORV_FACADE_PROPERTY_rw(type, name)                                   \
    ZORV_FACADE_PROPERTY_ro(type, name)                                       \
    void set_##name(::Zorv::UI::SetterArg<type> value) {                      \
        this->assign(&Bridge::name##_, value, &Bridge::name##_changed);       \
    }

#define ZORV_FACADE_PROPERTY_ro(type, name) \
    type get_##name() const { return this->bridge().name##_; }

#define ZORV_FACADE_PROPERTY_constant(type, name) \
    type get_##name() const { return this->bridge().name(); }

#define ZORV_FACADE_PROPERTY_own(type, name)

#define ZORV_FACADE_PROPERTY_inherited(type, name) \
    using WindowApp::get_##name;                  \
    using WindowApp::set_##name;
