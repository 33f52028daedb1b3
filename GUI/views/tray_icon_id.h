#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace Zorv::UI {

// Which picture a tray icon shows: the ids the client's tray state asks for (TrayIcon), and the
// ones the pictures know though no caller asks for them. Any other value shows the disconnected
// picture.
class TrayIconId : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An enumeration")

public:
    enum Value : int {
        Disconnected = 0,
        DisconnectedLight = 1,  // the disconnected icon in a light style
        Blue = 2,               // the blue tile
        Connected = 3,
        Error = 4,
        // The five frames of the connecting animation, then the same frames in the other style.
        FirstFrame = 10,
        LastFrame = 14,
        FirstOtherFrame = 20,
        LastOtherFrame = 24,
    };
    Q_ENUM(Value)
};

}  // namespace Zorv::UI
