#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "bridge_property.h"

// The tray icon component's properties (bridge_property.h).
#define ZORV_APP_SYSTEM_TRAY_PROPERTIES(P)                                                   \
    P(int, icon_size, 32, rw)                                                                \
    P(Zorv::UI::TrayIconId::Value, state, Zorv::UI::TrayIconId::Disconnected, rw)            \
    P(QString, tooltip_text, {}, rw)                                                         \
    /* The icon's visibility, set by show() and hide(). */                                   \
    P(bool, shown, true, own)
#include "tray_icon_id.h"

namespace Zorv::UI {

class AppSystemTray;

// The interface of AppSystemTray.qml, the tray icon component of the main markup unit: its three
// properties and the icon's visibility that show() and hide() set.
class AppSystemTrayBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its facade")

    ZORV_APP_SYSTEM_TRAY_PROPERTIES(ZORV_BRIDGE_PROPERTY)

public:
    using QObject::QObject;

private:
    friend class AppSystemTray;
};

}  // namespace Zorv::UI
