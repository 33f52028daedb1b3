#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace Zorv::UI {

// The connection status as the windows and the tray show it: the values and numbers of the
// client's published status (GUIStatus), which the controllers hand over unchanged.
class ConnectionStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An enumeration")

public:
    enum Value : int {
        Disconnected = 0,
        Disconnecting = 1,
        Connecting = 2,
        PreConnect = 3,
        Connected = 4,
        AccessRange5 = 5,
        AccessRange6 = 6,
    };
    Q_ENUM(Value)
};

}  // namespace Zorv::UI
