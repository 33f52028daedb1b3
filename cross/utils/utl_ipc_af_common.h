// The two records that cross the sockets to the system service, the message
// codes, and readers and writers of every payload layout the client uses.
//
// Both records have a fixed size and no framing. Integers are little-endian
// (both ends run on one machine); every payload field is read and written at
// its explicit offset through the helpers below, never through a cast.
// Records the client creates start zeroed; texts are cut so that their NUL
// fits into the field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "the service records are little-endian and read in place");

// ---------------------------------------------------------------------------
// Registration record, written once on each socket right after connecting.
// ---------------------------------------------------------------------------
struct ServiceRegistration_t {
    unsigned char bytes[128];
};
static_assert(sizeof(ServiceRegistration_t) == 128);

namespace Zorv::IPC {

inline constexpr size_t kRegistrationSize = 128;
inline constexpr size_t kRegKindOffset = 0;        // uint8 client kind
inline constexpr size_t kRegUserNameOffset = 1;    // char[127] login name
inline constexpr size_t kRegUserNameWidth = 127;
inline constexpr size_t kRegStatusOffset = 0;      // reply: uint8 status, 0 = accepted
inline constexpr size_t kRegClientIdOffset = 1;    // reply: int32, unaligned
static_assert(kRegUserNameOffset + kRegUserNameWidth == kRegistrationSize);
static_assert(kRegClientIdOffset + 4 <= kRegistrationSize);

// Client kinds.
inline constexpr unsigned kClientKindDesktop = 0;
inline constexpr unsigned kClientKindLauncher = 2;

}  // namespace Zorv::IPC

// ---------------------------------------------------------------------------
// Message record: every request, reply and service message.
// ---------------------------------------------------------------------------
struct ServicePipeMessage_t {
    uint32_t code;
    int32_t clientId;
    int32_t Ret1;
    int32_t Ret2;
    uint32_t Ret3;
    unsigned char data[18412];
};
static_assert(sizeof(ServicePipeMessage_t) == 18432);
static_assert(offsetof(ServicePipeMessage_t, code) == 0);
static_assert(offsetof(ServicePipeMessage_t, clientId) == 4);
static_assert(offsetof(ServicePipeMessage_t, Ret1) == 8);
static_assert(offsetof(ServicePipeMessage_t, Ret2) == 12);
static_assert(offsetof(ServicePipeMessage_t, Ret3) == 16);
static_assert(offsetof(ServicePipeMessage_t, data) == 20);

// Message codes. 0..41 are requests of the client (3 and 6 on the connection
// socket, the others on the client-to-service socket); 45..65 are messages of
// the service on the service-to-client socket.
enum ServiceMessageCode : uint32_t {
    Request_Unregister = 0,
    Request_GetFilterState = 1,
    Request_Connect = 3,
    Request_Disconnect = 6,
    Request_GetFlushDNS = 10,
    Request_SetFlushDNS = 11,
    Request_SetRestartAdapters = 12,
    Request_GetRestartAdapters = 13,
    Request_SetFilterRules = 16,
    Request_GetStatistics = 18,
    Request_GetServiceInfo = 22,
    Request_TunnelSetSettings = 28,
    Request_UpdateNetwokSettings = 29,
    Request_InterruptConnection = 30,
    Request_RadiusInfo = 37,
    Request_LauncherActivate = 40,
    Request_KeepAlive = 41,
    Request_SrvStopped = 45,
    Request_SrvFilterStateChanged = 50,
    Request_SrvFilterRulesChanged = 51,
    Request_SrvFilterRulesCommentsChanged = 52,
    Request_SrvReconnect = 54,
    Request_SrvUpdateDownloaded = 55,
    Request_SrvScriptDownloaded = 56,
    Request_SrvNewKeysAllowed = 57,
    Request_SrvCreatePKIData = 58,
    Request_SrvVerifyPKI = 59,
    Request_SrvAuthType = 60,
    Request_SrvOTPError = 62,
    Request_SrvSessionTerminated = 63,
    Request_SrvAccessLevel = 64,
    Request_SrvShowMainWindow = 65,
};

namespace Zorv::IPC {

// Ret3 of Request_SrvFilterStateChanged: what follows the new filter state.
enum FilterStateAction : uint32_t {
    kFilterActionNone = 0,
    kFilterActionReconnect = 1,
    kFilterActionWokeReconnect = 2,  // resumed from sleep, reconnect
    kFilterActionWoke = 3,           // resumed from sleep only
};

// Ret3 of Request_SrvSessionTerminated.
enum SessionEndAction : uint32_t {
    kSessionEndKeepError = 0,
    kSessionEndReconnect = 1,
};

inline constexpr size_t kMessageSize = sizeof(ServicePipeMessage_t);
inline constexpr size_t kDataOffset = 20;
inline constexpr size_t kDataSize = kMessageSize - kDataOffset;  // 18412
// The three result words, as offsets for the field tables.
inline constexpr size_t kRet1 = offsetof(ServicePipeMessage_t, Ret1);
inline constexpr size_t kRet2 = offsetof(ServicePipeMessage_t, Ret2);
inline constexpr size_t kRet3 = offsetof(ServicePipeMessage_t, Ret3);

// The code's name ("Request_Connect"), or nullptr for a code not in the table.
const char* ServiceCodeName(uint32_t code);

// True for 3 and 6, which go on the connection socket.
constexpr bool IsConnectionCode(uint32_t code) {
    return code == Request_Connect || code == Request_Disconnect;
}

// --- Field access at explicit offsets -------------------------------------
// Offsets count from the start of the record. A field that would not lie
// wholly inside the record reads as 0 / "" and is not written.

uint8_t GetU8(const ServicePipeMessage_t& msg, size_t offset);
uint32_t GetU32(const ServicePipeMessage_t& msg, size_t offset);
int32_t GetI32(const ServicePipeMessage_t& msg, size_t offset);
void PutU8(ServicePipeMessage_t& msg, size_t offset, uint8_t value);
void PutU32(ServicePipeMessage_t& msg, size_t offset, uint32_t value);
void PutI32(ServicePipeMessage_t& msg, size_t offset, int32_t value);

// Text of a char[width] field: the bytes up to the first NUL, at most width.
std::string GetText(const ServicePipeMessage_t& msg, size_t offset, size_t width);
// Writes at most width-1 bytes of the text and a NUL; the rest of the field
// is zeroed. Returns the number of text bytes written.
size_t PutText(ServicePipeMessage_t& msg, size_t offset, size_t width, std::string_view text);

// Bytes at [offset, offset+length) as a string; "" when outside the record.
std::string GetBytes(const ServicePipeMessage_t& msg, size_t offset, size_t length);
// Copies the bytes in; false (nothing written) when they would not fit.
bool PutBytes(ServicePipeMessage_t& msg, size_t offset, std::string_view bytes);

// Registration record and reply.
void BuildRegistration(ServiceRegistration_t& reg, unsigned kind, std::string_view userName);
uint8_t RegistrationStatus(const ServiceRegistration_t& reply);
int32_t RegistrationClientId(const ServiceRegistration_t& reply);
void PutRegistrationReply(ServiceRegistration_t& reply, uint8_t status, int32_t clientId);

// --- Request 0: unregister -------------------------------------------------
inline constexpr size_t kUnregisterKindOffset = 20;

// --- Request 3: connect ----------------------------------------------------
namespace connect_request {
inline constexpr size_t kZero = 8;  // int32, 0
inline constexpr size_t kClientId = 12;
inline constexpr size_t kProfileId = 20;
inline constexpr size_t kType = 24;
inline constexpr size_t kUniqId = 28;
inline constexpr size_t kUniqIdWidth = 32;
inline constexpr size_t kGateway = 60;
inline constexpr size_t kTypeExt = 64;
inline constexpr size_t kTunnelGroup = 65;
inline constexpr size_t kTunnelGroupWidth = 21;
inline constexpr size_t kCertSubjInfo = 86;
inline constexpr size_t kCertSubjInfoWidth = 512;
inline constexpr size_t kCryptoAlg = 600;
inline constexpr size_t kCn = 604;
inline constexpr size_t kCnWidth = 256;
inline constexpr size_t kUpn = 860;
inline constexpr size_t kUpnWidth = 256;
static_assert(kUniqId + kUniqIdWidth == kGateway);
static_assert(kTunnelGroup + kTunnelGroupWidth == kCertSubjInfo);
static_assert(kCertSubjInfo + kCertSubjInfoWidth <= kCryptoAlg);  // two bytes of padding
static_assert(kCn + kCnWidth == kUpn);
static_assert(kUpn + kUpnWidth <= kMessageSize);
}  // namespace connect_request

struct ConnectRequest {
    int32_t clientId = 0;
    int32_t profileId = 0;
    uint32_t type = 0;
    std::string uniqId;  // up to 32 raw bytes, zero-padded
    uint32_t gateway = 0;  // IPv4, host byte order
    uint8_t typeExt = 0;
    std::string tunnelGroup;
    std::string certSubjInfo;
    uint32_t cryptoAlg = 0;
    std::string cn;
    std::string upn;
};
// Sets code 3 and the fields; the record should be zeroed before.
void WriteConnectRequest(ServicePipeMessage_t& msg, const ConnectRequest& request);
ConnectRequest ReadConnectRequest(const ServicePipeMessage_t& msg);

// --- Reply of 3 ------------------------------------------------------------
struct ConnectReply {
    int32_t stage = 0;         // Ret1, 0 = connected
    int32_t filterState = 0;   // Ret2
    uint32_t error = 0;        // Ret3
    uint32_t attemptLimit = 0; // at 20
    uint32_t word24 = 0;
    uint32_t word28 = 0;
};
inline constexpr size_t kConnectReplyLimit = 20;
inline constexpr size_t kConnectReplyWord24 = 24;
inline constexpr size_t kConnectReplyWord28 = 28;
ConnectReply ReadConnectReply(const ServicePipeMessage_t& msg);
void WriteConnectReply(ServicePipeMessage_t& msg, const ConnectReply& reply);

// --- Request 6: disconnect reason ------------------------------------------
inline constexpr size_t kDisconnectReason = 20;
inline constexpr size_t kDisconnectReasonWidth = kDataSize;

// --- Requests 10..13: one switch byte --------------------------------------
inline constexpr size_t kSwitchByte = 20;

// --- Request 16 / message 51: filter rule images ---------------------------
inline constexpr size_t kRulesImage = 20;
inline constexpr size_t kRulesImageSize = 32;
inline constexpr size_t kATableImage = 52;
inline constexpr size_t kATableImageSize = 3080;
static_assert(kRulesImage + kRulesImageSize == kATableImage);
static_assert(kATableImage + kATableImageSize == 3132);

struct FilterRulesImages {
    std::string rules;   // 32 bytes
    std::string atable;  // 3080 bytes
};
// Sets Ret1 = 32, Ret2 = 3080 and both images (each cut or zero-padded).
void WriteFilterRules(ServicePipeMessage_t& msg, const FilterRulesImages& images);
// The images of a 51 (or 16): only the exact lengths 32 and 3080 are
// accepted; false and nothing taken otherwise.
bool ReadFilterRules(const ServicePipeMessage_t& msg, FilterRulesImages& images);

// --- Message 52: comment texts ---------------------------------------------
// One comment per rule entry, and the rule table holds 256 entries of 12
// bytes in its 3072 bytes: no message carries more comments.
inline constexpr size_t kRuleTableEntrySize = 12;
inline constexpr size_t kMaxFilterComments = (kATableImageSize - 8) / kRuleTableEntrySize;
static_assert(kMaxFilterComments == 256);
// Ret1 texts, Ret2 bytes from one text to the next, from offset 20 (a
// distance of 0 gives the text at 20 each time). Each text runs to its NUL,
// cut to `width` bytes and at the record's end. No texts when Ret1 is 0 or
// below; nothing (the message is not to be used) when Ret2 is negative, Ret1
// exceeds kMaxFilterComments or a text would start outside the record.
std::optional<std::vector<std::string>> ReadFilterComments(const ServicePipeMessage_t& msg, size_t width);

// --- Reply of 18: statistics -----------------------------------------------
inline constexpr size_t kStatisticsRecord = 20;
inline constexpr size_t kStatisticsRecordSize = 72;
struct StatisticsReply {
    int32_t error = 0;    // Ret1
    uint32_t key = 0;     // first uint32 of the record; 0 = no more records
    std::string record;   // 72 bytes
};
StatisticsReply ReadStatisticsReply(const ServicePipeMessage_t& msg);
void WriteStatisticsReply(ServicePipeMessage_t& msg, const StatisticsReply& reply);

// --- Reply of 22: service information --------------------------------------
inline constexpr size_t kServiceVersions = 20;  // 5 x uint32
inline constexpr size_t kServiceVersionText = 40;
inline constexpr size_t kServiceVersionTextWidth = 32;
inline constexpr size_t kServiceInstallDir = 72;
inline constexpr size_t kServiceInstallDirWidth = 260;
static_assert(kServiceVersions + 5 * 4 == kServiceVersionText);
static_assert(kServiceVersionText + kServiceVersionTextWidth == kServiceInstallDir);
struct ServiceInfo {
    int32_t ok = 0;  // Ret1, non-zero = the service read its information
    uint32_t versions[5] = {};
    std::string versionText;
    std::string installDir;
};
ServiceInfo ReadServiceInfo(const ServicePipeMessage_t& msg);
void WriteServiceInfo(ServicePipeMessage_t& msg, const ServiceInfo& info);

// --- Request 37: login and secret of the second factor ---------------------
inline constexpr size_t kRadiusLogin = 312;
inline constexpr size_t kRadiusLoginWidth = 64;
inline constexpr size_t kRadiusSecret = 376;
inline constexpr size_t kRadiusSecretWidth = 64;
static_assert(kRadiusLogin + kRadiusLoginWidth == kRadiusSecret);
// Written from views of the caller's texts (no copy of the secret), read
// into strings.
template <class Text>
struct BasicRadiusInfo {
    Text login;
    Text secret;
};
using RadiusInfo = BasicRadiusInfo<std::string>;
// Sets code 37 and both texts (each cut to 63 bytes).
void WriteRadiusInfo(ServicePipeMessage_t& msg, std::string_view login, std::string_view secret);
RadiusInfo ReadRadiusInfo(const ServicePipeMessage_t& msg);
std::string ReadRadiusLogin(const ServicePipeMessage_t& msg);
std::string ReadRadiusSecret(const ServicePipeMessage_t& msg);

// --- Reply of 40 -----------------------------------------------------------
// Ret1 = 1 with Ret2 <= 0: the running instance is not registered yet.
constexpr bool LauncherTargetNotRegistered(const ServicePipeMessage_t& msg) {
    return msg.Ret1 == 1 && msg.Ret2 <= 0;
}

// --- Messages 58 and 59: seven words, then blobs from offset 48 ------------
inline constexpr size_t kPkiWord0 = 20;
inline constexpr size_t kPkiBlobs = 48;
inline constexpr size_t kPkiBlobArea = kMessageSize - kPkiBlobs;  // 18384
static_assert(kPkiBlobArea == 18384);

inline constexpr size_t kPkiCertLen = 20;
inline constexpr size_t kPkiPubLen = 24;
inline constexpr size_t kPkiSigLen = 28;
inline constexpr size_t kPkiPrivLen = 32;
inline constexpr size_t kPkiAuxLen = 36;
inline constexpr size_t kPkiPublicKeySize = 64;
inline constexpr size_t kPkiPrivateKeySize = 32;

inline constexpr int32_t kPkiDoesNotFit = -4;

struct PkiData {
    std::string certificate;  // DER
    std::string publicKey;    // 64 bytes, x then y
    std::string signature;    // PKCS#7 over the public key
    std::string privateKey;   // 32 bytes
    std::string auxInfo;
};
// Writes a successful 58 reply: Ret1 = 0, Ret2 = 0, Ret3 = 28 + lengths, the
// five length words and the blobs. The public and private keys must have 64
// and 32 bytes. Returns 0, or kPkiDoesNotFit (-4, nothing written) when the
// blobs exceed the byte area or a key has the wrong size.
int32_t WritePkiData(ServicePipeMessage_t& msg, const PkiData& data);
// Reads a 58 reply; false when the lengths do not describe blobs inside the
// byte area (nothing is read outside the record).
bool ReadPkiData(const ServicePipeMessage_t& msg, PkiData& data);

inline constexpr size_t kVerifyDetachedLen = 24;
inline constexpr size_t kVerifyP7Len = 28;
inline constexpr size_t kVerifyPushLen = 40;
inline constexpr size_t kVerifyPinExpire = 44;
inline constexpr size_t kVerifyMaxContent = 64;
inline constexpr uint32_t kVerifyRefused = 78;

struct VerifyRequest {
    std::string pkcs7;
    std::string detachedContent;  // empty: the PKCS#7 carries its content
    std::string pushText;
    uint32_t pinExpire = 0;
};
// Writes a 59 request; false (nothing written) when it does not fit.
bool WriteVerifyRequest(ServicePipeMessage_t& msg, const VerifyRequest& request);
// Reads a 59 request; false when a length is over its bound (detached
// content over 64) or the blobs together leave the byte area.
bool ReadVerifyRequest(const ServicePipeMessage_t& msg, VerifyRequest& request);

// Writes a 59 reply: Ret1 = 0, Ret2 = content length, Ret3 = 0 (verified) or
// 78 (refused), the content at 20 and zeros behind it. A refusal carries the
// content it has: the detached content that was sent, none when an attached
// signature gave none or the request was refused unread. Content over 64
// bytes is refused with none. `content` may lie inside `msg`.
void WriteVerifyReply(ServicePipeMessage_t& msg, bool verified, std::string_view content);
struct VerifyReply {
    bool verified = false;
    std::string content;
};
VerifyReply ReadVerifyReply(const ServicePipeMessage_t& msg);

}  // namespace Zorv::IPC

// Each record of a Write/Read pair above (but the 59 reply, whose words are a
// verdict) is laid out by one field table, utils/utl_ipc_af_fields.h.

// One statistics record of the service (reply of 18). Only its leading key is
// given a meaning; the rest is kept as it came.
struct clientstatstype {
    uint32_t key;
    unsigned char rest[68];
};
static_assert(sizeof(clientstatstype) == Zorv::IPC::kStatisticsRecordSize);
