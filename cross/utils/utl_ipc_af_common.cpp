#include "utils/utl_ipc_af_common.h"

#include <algorithm>
#include <cstring>

namespace Zorv::IPC {

namespace {

const unsigned char* Bytes(const ServicePipeMessage_t& msg) {
    return reinterpret_cast<const unsigned char*>(&msg);
}
unsigned char* Bytes(ServicePipeMessage_t& msg) {
    return reinterpret_cast<unsigned char*>(&msg);
}

constexpr bool Inside(size_t offset, size_t length, size_t size = kMessageSize) {
    return offset <= size && length <= size - offset;
}

struct CodeName {
    uint32_t code;
    const char* name;
};

constexpr CodeName kCodeNames[] = {
    {Request_Unregister, "Request_Unregister"},
    {Request_GetFilterState, "Request_GetFilterState"},
    {Request_Connect, "Request_Connect"},
    {Request_Disconnect, "Request_Disconnect"},
    {Request_GetFlushDNS, "Request_GetFlushDNS"},
    {Request_SetFlushDNS, "Request_SetFlushDNS"},
    {Request_SetRestartAdapters, "Request_SetRestartAdapters"},
    {Request_GetRestartAdapters, "Request_GetRestartAdapters"},
    {Request_SetFilterRules, "Request_SetFilterRules"},
    {Request_GetStatistics, "Request_GetStatistics"},
    {Request_GetServiceInfo, "Request_GetServiceInfo"},
    {Request_TunnelSetSettings, "Request_TunnelSetSettings"},
    {Request_UpdateNetwokSettings, "Request_UpdateNetwokSettings"},
    {Request_InterruptConnection, "Request_InterruptConnection"},
    {Request_RadiusInfo, "Request_RadiusInfo"},
    {Request_LauncherActivate, "Request_LauncherActivate"},
    {Request_KeepAlive, "Request_KeepAlive"},
    {Request_SrvStopped, "Request_SrvStopped"},
    {Request_SrvFilterStateChanged, "Request_SrvFilterStateChanged"},
    {Request_SrvFilterRulesChanged, "Request_SrvFilterRulesChanged"},
    {Request_SrvFilterRulesCommentsChanged, "Request_SrvFilterRulesCommentsChanged"},
    {Request_SrvReconnect, "Request_SrvReconnect"},
    {Request_SrvUpdateDownloaded, "Request_SrvUpdateDownloaded"},
    {Request_SrvScriptDownloaded, "Request_SrvScriptDownloaded"},
    {Request_SrvNewKeysAllowed, "Request_SrvNewKeysAllowed"},
    {Request_SrvCreatePKIData, "Request_SrvCreatePKIData"},
    {Request_SrvVerifyPKI, "Request_SrvVerifyPKI"},
    {Request_SrvAuthType, "Request_SrvAuthType"},
    {Request_SrvOTPError, "Request_SrvOTPError"},
    {Request_SrvSessionTerminated, "Request_SrvSessionTerminated"},
    {Request_SrvAccessLevel, "Request_SrvAccessLevel"},
    {Request_SrvShowMainWindow, "Request_SrvShowMainWindow"},
};

}  // namespace

const char* ServiceCodeName(uint32_t code) {
    for (const CodeName& entry : kCodeNames) {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

uint8_t GetU8(const ServicePipeMessage_t& msg, size_t offset) {
    return Inside(offset, 1) ? Bytes(msg)[offset] : 0;
}

uint32_t GetU32(const ServicePipeMessage_t& msg, size_t offset) {
    if (!Inside(offset, 4))
        return 0;
    const unsigned char* p = Bytes(msg) + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t GetI32(const ServicePipeMessage_t& msg, size_t offset) {
    return static_cast<int32_t>(GetU32(msg, offset));
}

void PutU8(ServicePipeMessage_t& msg, size_t offset, uint8_t value) {
    if (Inside(offset, 1))
        Bytes(msg)[offset] = value;
}

void PutU32(ServicePipeMessage_t& msg, size_t offset, uint32_t value) {
    if (!Inside(offset, 4))
        return;
    unsigned char* p = Bytes(msg) + offset;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutI32(ServicePipeMessage_t& msg, size_t offset, int32_t value) {
    PutU32(msg, offset, static_cast<uint32_t>(value));
}

std::string GetText(const ServicePipeMessage_t& msg, size_t offset, size_t width) {
    if (!Inside(offset, width))
        return {};
    const char* p = reinterpret_cast<const char*>(Bytes(msg) + offset);
    return std::string(p, ::strnlen(p, width));
}

size_t PutText(ServicePipeMessage_t& msg, size_t offset, size_t width, std::string_view text) {
    if (width == 0 || !Inside(offset, width))
        return 0;
    const size_t n = std::min(text.size(), width - 1);
    unsigned char* p = Bytes(msg) + offset;
    std::memcpy(p, text.data(), n);
    std::memset(p + n, 0, width - n);
    return n;
}

std::string GetBytes(const ServicePipeMessage_t& msg, size_t offset, size_t length) {
    if (!Inside(offset, length))
        return {};
    return std::string(reinterpret_cast<const char*>(Bytes(msg) + offset), length);
}

bool PutBytes(ServicePipeMessage_t& msg, size_t offset, std::string_view bytes) {
    if (!Inside(offset, bytes.size()))
        return false;
    if (!bytes.empty())
        std::memcpy(Bytes(msg) + offset, bytes.data(), bytes.size());
    return true;
}

void BuildRegistration(ServiceRegistration_t& reg, unsigned kind, std::string_view userName) {
    std::memset(reg.bytes, 0, sizeof reg.bytes);
    reg.bytes[kRegKindOffset] = static_cast<unsigned char>(kind);
    const size_t n = std::min(userName.size(), kRegUserNameWidth - 1);
    std::memcpy(reg.bytes + kRegUserNameOffset, userName.data(), n);
}

uint8_t RegistrationStatus(const ServiceRegistration_t& reply) {
    return reply.bytes[kRegStatusOffset];
}

int32_t RegistrationClientId(const ServiceRegistration_t& reply) {
    const unsigned char* p = reply.bytes + kRegClientIdOffset;
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

void PutRegistrationReply(ServiceRegistration_t& reply, uint8_t status, int32_t clientId) {
    std::memset(reply.bytes, 0, sizeof reply.bytes);
    reply.bytes[kRegStatusOffset] = status;
    const uint32_t id = static_cast<uint32_t>(clientId);
    for (int i = 0; i < 4; ++i)
        reply.bytes[kRegClientIdOffset + i] = static_cast<unsigned char>(id >> (8 * i));
}

// --- connect ----------------------------------------------------------------

void WriteConnectRequest(ServicePipeMessage_t& msg, const ConnectRequest& r) {
    using namespace connect_request;
    msg.code = Request_Connect;
    PutI32(msg, kZero, 0);
    PutI32(msg, kClientId, r.clientId);
    PutI32(msg, kProfileId, r.profileId);
    PutU32(msg, kType, r.type);
    std::memset(Bytes(msg) + kUniqId, 0, kUniqIdWidth);
    PutBytes(msg, kUniqId, std::string_view(r.uniqId).substr(0, kUniqIdWidth));
    PutU32(msg, kGateway, r.gateway);
    PutU8(msg, kTypeExt, r.typeExt);
    PutText(msg, kTunnelGroup, kTunnelGroupWidth, r.tunnelGroup);
    PutText(msg, kCertSubjInfo, kCertSubjInfoWidth, r.certSubjInfo);
    PutU32(msg, kCryptoAlg, r.cryptoAlg);
    PutText(msg, kCn, kCnWidth, r.cn);
    PutText(msg, kUpn, kUpnWidth, r.upn);
}

ConnectRequest ReadConnectRequest(const ServicePipeMessage_t& msg) {
    using namespace connect_request;
    ConnectRequest r;
    r.clientId = GetI32(msg, kClientId);
    r.profileId = GetI32(msg, kProfileId);
    r.type = GetU32(msg, kType);
    r.uniqId = GetBytes(msg, kUniqId, kUniqIdWidth);
    r.gateway = GetU32(msg, kGateway);
    r.typeExt = GetU8(msg, kTypeExt);
    r.tunnelGroup = GetText(msg, kTunnelGroup, kTunnelGroupWidth);
    r.certSubjInfo = GetText(msg, kCertSubjInfo, kCertSubjInfoWidth);
    r.cryptoAlg = GetU32(msg, kCryptoAlg);
    r.cn = GetText(msg, kCn, kCnWidth);
    r.upn = GetText(msg, kUpn, kUpnWidth);
    return r;
}

ConnectReply ReadConnectReply(const ServicePipeMessage_t& msg) {
    ConnectReply r;
    r.stage = msg.Ret1;
    r.filterState = msg.Ret2;
    r.error = msg.Ret3;
    r.attemptLimit = GetU32(msg, kConnectReplyLimit);
    r.word24 = GetU32(msg, kConnectReplyWord24);
    r.word28 = GetU32(msg, kConnectReplyWord28);
    return r;
}

void WriteConnectReply(ServicePipeMessage_t& msg, const ConnectReply& r) {
    msg.Ret1 = r.stage;
    msg.Ret2 = r.filterState;
    msg.Ret3 = r.error;
    PutU32(msg, kConnectReplyLimit, r.attemptLimit);
    PutU32(msg, kConnectReplyWord24, r.word24);
    PutU32(msg, kConnectReplyWord28, r.word28);
}

// --- filter rules -------------------------------------------------------------

void WriteFilterRules(ServicePipeMessage_t& msg, const FilterRulesImages& images) {
    msg.Ret1 = int32_t(kRulesImageSize);
    msg.Ret2 = int32_t(kATableImageSize);
    std::memset(Bytes(msg) + kRulesImage, 0, kRulesImageSize + kATableImageSize);
    PutBytes(msg, kRulesImage, std::string_view(images.rules).substr(0, kRulesImageSize));
    PutBytes(msg, kATableImage, std::string_view(images.atable).substr(0, kATableImageSize));
}

bool ReadFilterRules(const ServicePipeMessage_t& msg, FilterRulesImages& images) {
    if (msg.Ret1 != int32_t(kRulesImageSize) || msg.Ret2 != int32_t(kATableImageSize))
        return false;
    images.rules = GetBytes(msg, kRulesImage, kRulesImageSize);
    images.atable = GetBytes(msg, kATableImage, kATableImageSize);
    return true;
}

std::optional<std::vector<std::string>> ReadFilterComments(const ServicePipeMessage_t& msg, size_t width) {
    const int64_t count = msg.Ret1;
    const int64_t stride = msg.Ret2;
    constexpr int64_t kEnd = int64_t(kMessageSize);
    constexpr int64_t kFirst = int64_t(kDataOffset);
    // Every text must start inside the payload, and there are no more texts
    // than rule entries: a distance of 0 would otherwise give thousands of
    // copies of one text.
    if (stride < 0 || count > int64_t(kMaxFilterComments) ||
        (count > 0 && kFirst + (count - 1) * stride >= kEnd))
        return std::nullopt;
    std::vector<std::string> texts;
    const char* base = reinterpret_cast<const char*>(Bytes(msg));
    for (int64_t i = 0; i < count; ++i) {
        const int64_t at = kFirst + i * stride;
        texts.emplace_back(base + at, ::strnlen(base + at, std::min(width, size_t(kEnd - at))));
    }
    return texts;
}

// --- statistics -----------------------------------------------------------------

StatisticsReply ReadStatisticsReply(const ServicePipeMessage_t& msg) {
    StatisticsReply r;
    r.error = msg.Ret1;
    r.key = GetU32(msg, kStatisticsRecord);
    r.record = GetBytes(msg, kStatisticsRecord, kStatisticsRecordSize);
    return r;
}

void WriteStatisticsReply(ServicePipeMessage_t& msg, const StatisticsReply& r) {
    msg.Ret1 = r.error;
    std::memset(Bytes(msg) + kStatisticsRecord, 0, kStatisticsRecordSize);
    PutBytes(msg, kStatisticsRecord, std::string_view(r.record).substr(0, kStatisticsRecordSize));
    PutU32(msg, kStatisticsRecord, r.key);
}

// --- service information ------------------------------------------------------------

ServiceInfo ReadServiceInfo(const ServicePipeMessage_t& msg) {
    ServiceInfo info;
    info.ok = msg.Ret1;
    for (size_t i = 0; i < 5; ++i)
        info.versions[i] = GetU32(msg, kServiceVersions + 4 * i);
    info.versionText = GetText(msg, kServiceVersionText, kServiceVersionTextWidth);
    info.installDir = GetText(msg, kServiceInstallDir, kServiceInstallDirWidth);
    return info;
}

void WriteServiceInfo(ServicePipeMessage_t& msg, const ServiceInfo& info) {
    msg.Ret1 = info.ok;
    for (size_t i = 0; i < 5; ++i)
        PutU32(msg, kServiceVersions + 4 * i, info.versions[i]);
    PutText(msg, kServiceVersionText, kServiceVersionTextWidth, info.versionText);
    PutText(msg, kServiceInstallDir, kServiceInstallDirWidth, info.installDir);
}

// --- 37 ---------------------------------------------------------------------------------

void WriteRadiusInfo(ServicePipeMessage_t& msg, std::string_view login, std::string_view secret) {
    msg.code = Request_RadiusInfo;
    PutText(msg, kRadiusLogin, kRadiusLoginWidth, login);
    PutText(msg, kRadiusSecret, kRadiusSecretWidth, secret);
}

std::string ReadRadiusLogin(const ServicePipeMessage_t& msg) {
    return GetText(msg, kRadiusLogin, kRadiusLoginWidth);
}

std::string ReadRadiusSecret(const ServicePipeMessage_t& msg) {
    return GetText(msg, kRadiusSecret, kRadiusSecretWidth);
}

// --- 58 ---------------------------------------------------------------------------------

int32_t WritePkiData(ServicePipeMessage_t& msg, const PkiData& d) {
    if (d.publicKey.size() != kPkiPublicKeySize || d.privateKey.size() != kPkiPrivateKeySize)
        return kPkiDoesNotFit;
    // 64-bit sum: no wrap-around for any string sizes.
    const uint64_t total = uint64_t(d.certificate.size()) + d.publicKey.size() + d.signature.size() +
                           d.privateKey.size() + d.auxInfo.size();
    if (total > kPkiBlobArea)
        return kPkiDoesNotFit;
    msg.Ret1 = 0;
    msg.Ret2 = 0;
    msg.Ret3 = uint32_t(28 + total);
    PutU32(msg, kPkiCertLen, uint32_t(d.certificate.size()));
    PutU32(msg, kPkiPubLen, uint32_t(d.publicKey.size()));
    PutU32(msg, kPkiSigLen, uint32_t(d.signature.size()));
    PutU32(msg, kPkiPrivLen, uint32_t(d.privateKey.size()));
    PutU32(msg, kPkiAuxLen, uint32_t(d.auxInfo.size()));
    size_t at = kPkiBlobs;
    for (const std::string* blob : {&d.certificate, &d.publicKey, &d.signature, &d.privateKey, &d.auxInfo}) {
        PutBytes(msg, at, *blob);
        at += blob->size();
    }
    return 0;
}

bool ReadPkiData(const ServicePipeMessage_t& msg, PkiData& d) {
    const uint32_t lengths[5] = {GetU32(msg, kPkiCertLen), GetU32(msg, kPkiPubLen), GetU32(msg, kPkiSigLen),
                                 GetU32(msg, kPkiPrivLen), GetU32(msg, kPkiAuxLen)};
    uint64_t total = 0;
    for (uint32_t length : lengths)
        total += length;
    if (total > kPkiBlobArea)
        return false;
    std::string* blobs[5] = {&d.certificate, &d.publicKey, &d.signature, &d.privateKey, &d.auxInfo};
    size_t at = kPkiBlobs;
    for (int i = 0; i < 5; ++i) {
        *blobs[i] = GetBytes(msg, at, lengths[i]);
        at += lengths[i];
    }
    return true;
}

// --- 59 ---------------------------------------------------------------------------------

bool WriteVerifyRequest(ServicePipeMessage_t& msg, const VerifyRequest& r) {
    const uint64_t total = uint64_t(r.pkcs7.size()) + r.detachedContent.size() + r.pushText.size();
    if (total > kPkiBlobArea || r.detachedContent.size() > kVerifyMaxContent)
        return false;
    msg.code = Request_SrvVerifyPKI;
    PutU32(msg, kVerifyDetachedLen, uint32_t(r.detachedContent.size()));
    PutU32(msg, kVerifyP7Len, uint32_t(r.pkcs7.size()));
    PutU32(msg, kVerifyPushLen, uint32_t(r.pushText.size()));
    PutU32(msg, kVerifyPinExpire, r.pinExpire);
    size_t at = kPkiBlobs;
    for (const std::string* blob : {&r.pkcs7, &r.detachedContent, &r.pushText}) {
        PutBytes(msg, at, *blob);
        at += blob->size();
    }
    return true;
}

bool ReadVerifyRequest(const ServicePipeMessage_t& msg, VerifyRequest& r) {
    const uint32_t detached = GetU32(msg, kVerifyDetachedLen);
    const uint32_t p7 = GetU32(msg, kVerifyP7Len);
    const uint32_t push = GetU32(msg, kVerifyPushLen);
    if (detached > kVerifyMaxContent)
        return false;
    if (uint64_t(detached) + p7 + push > kPkiBlobArea)
        return false;
    size_t at = kPkiBlobs;
    r.pkcs7 = GetBytes(msg, at, p7);
    at += p7;
    r.detachedContent = GetBytes(msg, at, detached);
    at += detached;
    r.pushText = GetBytes(msg, at, push);
    r.pinExpire = GetU32(msg, kVerifyPinExpire);
    return true;
}

void WriteVerifyReply(ServicePipeMessage_t& msg, bool verified, std::string_view content) {
    if (content.size() > kVerifyMaxContent) {
        verified = false;
        content = {};
    }
    // Copied first: the content may lie in the payload about to be zeroed.
    char copy[kVerifyMaxContent] = {};
    if (!content.empty())
        std::memcpy(copy, content.data(), content.size());
    msg.Ret1 = 0;
    msg.Ret2 = int32_t(content.size());
    msg.Ret3 = verified ? 0 : kVerifyRefused;
    std::memset(msg.data, 0, sizeof msg.data);
    PutBytes(msg, kDataOffset, std::string_view(copy, content.size()));
}

VerifyReply ReadVerifyReply(const ServicePipeMessage_t& msg) {
    VerifyReply r;
    r.verified = msg.Ret1 == 0 && msg.Ret3 == 0;
    const size_t length = msg.Ret2 > 0 ? std::min<size_t>(size_t(msg.Ret2), kVerifyMaxContent) : 0;
    r.content = GetBytes(msg, kDataOffset, length);
    return r;
}

}  // namespace Zorv::IPC
