#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "gui_status.h"

namespace Zorv::UI {

// The connection status as the windows and the tray show it: the markup's names for the
// client's published status, each defined as the value of GUIStatus it names, so the
// controllers hand a status over unchanged.
class ConnectionStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An enumeration")

public:
    enum Value : int {
        Disconnected = static_cast<int>(GUIStatus::Disconnected),
        Disconnecting = static_cast<int>(GUIStatus::Disconnecting),
        Connecting = static_cast<int>(GUIStatus::Connecting),
        PreConnect = static_cast<int>(GUIStatus::PreConnect),
        Connected = static_cast<int>(GUIStatus::Connected),
        GrantedConnecting = static_cast<int>(GUIStatus::GrantedConnecting),
        GrantedConnected = static_cast<int>(GUIStatus::GrantedConnected),
    };
    Q_ENUM(Value)
};

}  // namespace Zorv::UI
