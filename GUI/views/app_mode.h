#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace Zorv::UI {

// Which chooser a window offers: the certificate profiles or the tunnel groups. The windows tell
// only Certificate from any other value; the client always uses Certificate.
class AppMode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An enumeration")

public:
    enum Value { Certificate = 0, TunnelGroup = 1 };
    Q_ENUM(Value)
};

}  // namespace Zorv::UI
