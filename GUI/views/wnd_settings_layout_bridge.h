#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "bridge_callback.h"
#include "bridge_property.h"
#include "app_mode.h"
#include "two_factor_method.h"
#include "window_app.h"
#include "wnd_settings_interface.h"

// The bridge's and the facade's view of an entry of the window's lists (wnd_settings_interface.h):
// the toolkit type; the plain type is the controller's.
#define ZORV_WND_SETTINGS_BRIDGE_PROPERTY(type, plain_type, name, init, access) \
    ZORV_BRIDGE_PROPERTY(type, name, init, access)
#define ZORV_WND_SETTINGS_BRIDGE_CALLBACK(kind, name, type, plain_type) \
    ZORV_BRIDGE_CALLBACK(kind, name, type)

namespace Zorv::UI {

class WndSettingsLayout;

// The interface of WndSettingsLayout.qml, the settings window: the form's properties, the
// callbacks the form fires, and (from WindowAppBridge) the square frame, the message box's
// button state, the minimise button and the message box's functions. The base is named in full:
// the QML type registration finds a base class only by its full name.
class WndSettingsLayoutBridge : public Zorv::UI::WindowAppBridge {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    ZORV_WND_SETTINGS_PROPERTIES(ZORV_WND_SETTINGS_BRIDGE_PROPERTY)
    ZORV_WND_SETTINGS_CALLBACKS(ZORV_WND_SETTINGS_BRIDGE_CALLBACK)

    friend class WndSettingsLayout;

public:
    using WindowAppBridge::WindowAppBridge;
};

}  // namespace Zorv::UI
