#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace Zorv::UI {

// Which second factor the prompt asks for: the values and numbers of the client's
// SecondFactorKind, which the controllers hand over unchanged.
class SecondFactorMode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An enumeration")

public:
    enum Value : int {
        Domain = 0,  // a password
        Orvex = 1,   // the Orvex password
        OTP = 2,     // a one-time code of 6 characters
        HWOTP = 3,   // the token PIN and the token's one-time code, 10 characters
    };
    Q_ENUM(Value)
};

}  // namespace Zorv::UI
