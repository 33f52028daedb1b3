// Error ids ("01-NNNN-0") that the client's own code reports; the error
// catalogue (zorv_errors.json) gives each its title and description.
#pragma once

namespace Zorv::ErrorIds {

inline constexpr char kConnected[] = "01-0000-0";
inline constexpr char kCertificateUnusable[] = "01-0051-0";
inline constexpr char kConnectionFailed[] = "01-0100-0";
inline constexpr char kConfigurationUnreadable[] = "01-0117-0";
inline constexpr char kNoServerAddress[] = "01-0119-0";
inline constexpr char kNoCertificate[] = "01-0120-0";
inline constexpr char kGatewayNotResponding[] = "01-0124-0";
inline constexpr char kLogExportFailed[] = "01-0127-0";
inline constexpr char kGatewayExchangeBroken[] = "01-0128-0";
inline constexpr char kServiceUnavailable[] = "01-0129-0";
inline constexpr char kServerNameNotResolved[] = "01-0624-0";

// The one-time-password server's error codes 1 to 12 are the ids
// "01-0060-0" to "01-0071-0": this number plus the code.
inline constexpr int kOtpErrorBase = 59;

}  // namespace Zorv::ErrorIds
