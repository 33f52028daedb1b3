#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace Zorv::UI {

// The two-factor method the settings window's options select; any other value selects none.
class TwoFactorMethod : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An enumeration")

public:
    enum Value : int { Unselected = 0, OTP = 1, Token = 2, Push = 3 };
    Q_ENUM(Value)
};

}  // namespace Zorv::UI
