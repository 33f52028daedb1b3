// The codes of a connect reply that the connect road branches on, beside the
// error ids they turn into (gui_error_ids.h): the stage the connect reached
// (Ret1), the error of a failure (Ret3), the authentication type the service
// delivers before the reply, and the profile's second-factor kind (type_ext).
// The numbers are those of the service and of the stored profiles.
#pragma once

#include <cstdint>

namespace Zorv::ConnectCodes {

// The stage of the reply: 0 connected, otherwise where the connect failed.
enum Stage : int32_t {
    kStageConnected = 0,
    kStageUnexpectedFilterState = 1,
    kStageFilterInit = 2,
    kStageProxy = 3,
    kStageFirstPacketPrepare = 4,
    kStageGatewaySocket = 5,
    kStageFirstPacketSend = 6,
    kStageFirstPacketProcess = 7,
    kStageFinalPacketProcess = 8,
    kStageKeyApply = 9,
    kStageGatewayNotResponding = 10,  // reported as "01-0124-0"
    kStageGatewayExchangeBroken = 11,  // reported as "01-0128-0"
};

// Errors of a failed reply.
// The one-time-password server refused the code; the dispatcher has the
// server's own code (1..12) when it sent one.
inline constexpr int32_t kErrorOtp = 62;
// The gateway demands a second factor; the first of the two also counts as
// retryable when no prompt follows.
inline constexpr int32_t kErrorSecondFactor = -16;
inline constexpr int32_t kErrorSecondFactorOrRetry = -15;
// Failures worth another attempt while attempts remain: the results the
// kernel gives a gateway's notice (its code plus 43, or 16 for a code above
// the ones it knows).
inline constexpr int32_t kErrorNoticeUnknown = 16;
inline constexpr int32_t kErrorNoticeTicketRefused = 77;  // notice 34: the ticket is cleared
// The push confirmation expired.
inline constexpr int32_t kErrorPushExpired = -9999;
// The connect waits for the user.
inline constexpr int32_t kErrorUserNeeded = -9998;

inline constexpr bool DemandsSecondFactor(int32_t error) {
    return error == kErrorSecondFactor || error == kErrorSecondFactorOrRetry;
}
inline constexpr bool IsRetryable(int32_t error) {
    return error == kErrorSecondFactorOrRetry || error == kErrorNoticeUnknown || error == kErrorNoticeTicketRefused;
}
inline constexpr bool IsGatewayStage(int32_t stage) {
    return stage == kStageGatewayNotResponding || stage == kStageGatewayExchangeBroken;
}

// The one-time-password server's own codes that have error ids.
inline constexpr uint8_t kOtpNone = 0;
inline constexpr uint8_t kOtpFirst = 1;
inline constexpr uint8_t kOtpLast = 12;

// The authentication type the service delivers (message 60).
enum AuthType : int32_t {
    kAuthNone = 0,
    kAuthPassword = 1,
    kAuthDomain = 2,
    kAuthOtp = 3,
};

// The profile's type_ext: which second factor its gateway asks for.
inline constexpr uint8_t kTypeExtOtp = 1;
inline constexpr uint8_t kTypeExtTokenOtp = 2;  // token PIN and one-time code
inline constexpr uint8_t kTypeExtNoSecondFactor = 131;

}  // namespace Zorv::ConnectCodes
