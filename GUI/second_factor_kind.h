// The kinds of second factor a gateway asks for, as the connection code, the
// application controller and the windows name them. The prompt's controller
// names the same enumeration AuthSecondFactorController::Type.
#pragma once

namespace Zorv {

struct SecondFactorKind {
    enum Type : int {
        Domain = 0,  // a password
        Orvex = 1,   // the Orvex password
        OTP = 2,     // a one-time code of 6 characters
        HWOTP = 3    // the token PIN and the token's one-time code, 10 characters
    };
};

}  // namespace Zorv
