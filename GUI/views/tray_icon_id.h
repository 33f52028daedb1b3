#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "gui_tray_icon_id.h"

namespace Zorv::UI {

// Which picture a tray icon shows: the markup's names for the client's icon ids, each defined as
// the value of Zorv::TrayIconId it names. Any other value shows the disconnected picture.
class TrayIconId : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An enumeration")

public:
    enum Value : int {
        Disconnected = static_cast<int>(Zorv::TrayIconId::Disconnected),
        DisconnectedLight = static_cast<int>(Zorv::TrayIconId::DisconnectedLight),
        Blue = static_cast<int>(Zorv::TrayIconId::Blue),
        Connected = static_cast<int>(Zorv::TrayIconId::Connected),
        Error = static_cast<int>(Zorv::TrayIconId::Error),
        FirstFrame = static_cast<int>(Zorv::TrayIconId::FirstFrame),
        LastFrame = static_cast<int>(Zorv::TrayIconId::LastFrame),
        FirstOtherFrame = static_cast<int>(Zorv::TrayIconId::FirstOtherFrame),
        LastOtherFrame = static_cast<int>(Zorv::TrayIconId::LastOtherFrame),
    };
    Q_ENUM(Value)
};

}  // namespace Zorv::UI
