/*
 * Converts the fixed-size records exchanged with the system service into typed values and back.
 * The field accessors check every offset against the whole message record, and the hand-written
 * codecs for comment texts and 59 replies build on the same byte view. The other message payloads
 * go through WriteFields and ReadFields with one table per layout, so writer and reader share the
 * same description. Registration records are a separate 128-byte type with their own helpers.
 * Nothing is kept between calls: functions work only on their arguments and constant tables.
 */
#include "utils/utl_ipc_af_common.h"

#include <algorithm>
#include <cstring>

#include "utils/utl_ipc_af_fields.h"

namespace Zorv::IPC {

namespace {

// Offsets used with this view count from `code`, not from `data`, so offset 20 is data[0].
const unsigned char* Bytes(const ServicePipeMessage_t& msg) {
    return reinterpret_cast<const unsigned char*>(&msg);
}
unsigned char* Bytes(ServicePipeMessage_t& msg) {
    return reinterpret_cast<unsigned char*>(&msg);
}

// Compares by subtraction because offset + length could wrap around. With offset 18430 and length
// 4, only 2 bytes remain and the field is rejected; a zero-length field at 18432 still counts as
// inside.
constexpr bool Inside(size_t offset, size_t length, size_t size = kMessageSize) {
    return offset <= size && length <= size - offset;
}

struct CodeName {
    uint32_t code;
    const char* name;
};

// Searched linearly, so the order is free. A code added to ServiceMessageCode needs a row here
// too, or its name comes back as nullptr.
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

// The result points to a string literal and never needs freeing; check it for nullptr before
// printing, since the code may come from the other end.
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

// Assembled byte by byte, so the offset needs no alignment. Each byte is widened to uint32_t
// first, because shifting a promoted int by 24 could reach the sign bit. Bytes 08 0C 00 00 give
// 0x0C08, which is 3080. A result of 0 can also mean that the offset was out of range.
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

// All or nothing: a value that would cross the record's end is dropped whole, and the caller is
// not told.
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

// The full width must lie inside the record even if the text is short. A field without a NUL is
// valid and yields all `width` bytes.
std::string GetText(const ServicePipeMessage_t& msg, size_t offset, size_t width) {
    if (!Inside(offset, width))
        return {};
    const char* p = reinterpret_cast<const char*>(Bytes(msg) + offset);
    return std::string(p, ::strnlen(p, width));
}

size_t PutText(ServicePipeMessage_t& msg, size_t offset, size_t width, std::string_view text) {
    // A width of 0 must be caught here, as width - 1 below would wrap to a huge limit.
    if (width == 0 || !Inside(offset, width))
        return 0;
    // Leaves room for the NUL: 70 bytes of text into a 64-byte field store 63.
    const size_t n = std::min(text.size(), width - 1);
    unsigned char* p = Bytes(msg) + offset;
    std::memcpy(p, text.data(), n);
    // Always writes at least one zero, which terminates the text, and clears what a longer earlier
    // text left in the field.
    std::memset(p + n, 0, width - n);
    return n;
}

// Unlike GetText, keeps embedded zero bytes, so it suits binary fields.
std::string GetBytes(const ServicePipeMessage_t& msg, size_t offset, size_t length) {
    if (!Inside(offset, length))
        return {};
    return std::string(reinterpret_cast<const char*>(Bytes(msg) + offset), length);
}

bool PutBytes(ServicePipeMessage_t& msg, size_t offset, std::string_view bytes) {
    if (!Inside(offset, bytes.size()))
        return false;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty())
        std::memcpy(Bytes(msg) + offset, bytes.data(), bytes.size());
    return true;
}

// Only the low 8 bits of `kind` are sent. The name is cut to 126 bytes, and the zeroing beforehand
// supplies its NUL.
void BuildRegistration(ServiceRegistration_t& reg, unsigned kind, std::string_view userName) {
    std::memset(reg.bytes, 0, sizeof reg.bytes);
    reg.bytes[kRegKindOffset] = static_cast<unsigned char>(kind);
    const size_t n = std::min(userName.size(), kRegUserNameWidth - 1);
    std::memcpy(reg.bytes + kRegUserNameOffset, userName.data(), n);
}

// Status and client kind share offset 0, so this is meaningful only on a received reply; on a
// request it would return the kind.
uint8_t RegistrationStatus(const ServiceRegistration_t& reply) {
    return reply.bytes[kRegStatusOffset];
}

// The id starts at offset 1 and is therefore unaligned, hence the byte-wise read. The status is
// not consulted here; check RegistrationStatus first.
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

// --- records laid out by their field tables ----------------------------------

void WriteConnectRequest(ServicePipeMessage_t& msg, const ConnectRequest& request) {
    msg.code = Request_Connect;
    fields::WriteFields(msg, request, fields::kConnectRequest);
}

// Does not look at `code`; the caller picks the reader that matches the message. The other readers
// here work the same way.
ConnectRequest ReadConnectRequest(const ServicePipeMessage_t& msg) {
    ConnectRequest request;
    fields::ReadFields(msg, request, fields::kConnectRequest);
    return request;
}

ConnectReply ReadConnectReply(const ServicePipeMessage_t& msg) {
    ConnectReply reply;
    fields::ReadFields(msg, reply, fields::kConnectReply);
    return reply;
}

void WriteConnectReply(ServicePipeMessage_t& msg, const ConnectReply& reply) {
    fields::WriteFields(msg, reply, fields::kConnectReply);
}

// Leaves `code` to the caller, because request 16 and message 51 share this layout.
void WriteFilterRules(ServicePipeMessage_t& msg, const FilterRulesImages& images) {
    fields::WriteFields(msg, images, fields::kFilterRules);
}

bool ReadFilterRules(const ServicePipeMessage_t& msg, FilterRulesImages& images) {
    return fields::ReadFields(msg, images, fields::kFilterRules);
}

StatisticsReply ReadStatisticsReply(const ServicePipeMessage_t& msg) {
    StatisticsReply reply;
    fields::ReadFields(msg, reply, fields::kStatisticsReply);
    return reply;
}

void WriteStatisticsReply(ServicePipeMessage_t& msg, const StatisticsReply& reply) {
    fields::WriteFields(msg, reply, fields::kStatisticsReply);
}

ServiceInfo ReadServiceInfo(const ServicePipeMessage_t& msg) {
    ServiceInfo info;
    fields::ReadFields(msg, info, fields::kServiceInfo);
    return info;
}

void WriteServiceInfo(ServicePipeMessage_t& msg, const ServiceInfo& info) {
    fields::WriteFields(msg, info, fields::kServiceInfo);
}

void WriteRadiusInfo(ServicePipeMessage_t& msg, std::string_view login, std::string_view secret) {
    msg.code = Request_RadiusInfo;
    // The views need to stay valid only for this call, but the record then holds the secret until
    // its owner wipes it.
    fields::WriteFields(msg, BasicRadiusInfo<std::string_view>{login, secret},
                        fields::kRadiusInfo<std::string_view>);
}

// The returned strings are copies, so wiping the record does not clear them.
RadiusInfo ReadRadiusInfo(const ServicePipeMessage_t& msg) {
    RadiusInfo info;
    fields::ReadFields(msg, info, fields::kRadiusInfo<std::string>);
    return info;
}

std::string ReadRadiusLogin(const ServicePipeMessage_t& msg) {
    return ReadRadiusInfo(msg).login;
}

std::string ReadRadiusSecret(const ServicePipeMessage_t& msg) {
    return ReadRadiusInfo(msg).secret;
}

int32_t WritePkiData(ServicePipeMessage_t& msg, const PkiData& data) {
    // Checked before anything is written, so a wrong key size leaves the record untouched. The two
    // keys take 96 of the 18384 blob bytes, leaving 18288 for certificate, signature and auxiliary
    // text together.
    if (data.publicKey.size() != kPkiPublicKeySize || data.privateKey.size() != kPkiPrivateKeySize)
        return kPkiDoesNotFit;
    return fields::WriteFields(msg, data, fields::kPkiData) ? 0 : kPkiDoesNotFit;
}

bool ReadPkiData(const ServicePipeMessage_t& msg, PkiData& data) {
    return fields::ReadFields(msg, data, fields::kPkiData);
}

bool WriteVerifyRequest(ServicePipeMessage_t& msg, const VerifyRequest& request) {
    if (!fields::WriteFields(msg, request, fields::kVerifyRequest))
        return false;
    // Set only after the fields went in, so a request that does not fit keeps the record's
    // previous code.
    msg.code = Request_SrvVerifyPKI;
    return true;
}

bool ReadVerifyRequest(const ServicePipeMessage_t& msg, VerifyRequest& request) {
    return fields::ReadFields(msg, request, fields::kVerifyRequest);
}

// --- filter comments ----------------------------------------------------------

std::optional<std::vector<std::string>> ReadFilterComments(const ServicePipeMessage_t& msg, size_t width) {
    // Widened to 64 bits because (count - 1) * stride can exceed 32 bits. With a stride of 100,
    // 185 texts pass, the last starting at 20 + 18400 = 18420; 186 would start one at 18520 and
    // are refused.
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
    // A count of 0 or below gets here and returns an empty vector, which callers must tell apart
    // from nullopt, the unusable message.
    std::vector<std::string> texts;
    const char* base = reinterpret_cast<const char*>(Bytes(msg));
    for (int64_t i = 0; i < count; ++i) {
        const int64_t at = kFirst + i * stride;
        // The check above keeps `at` below kEnd, so the subtraction stays positive. The stride
        // does not limit a text: without a NUL it runs on into the next one, up to `width` or the
        // record's end.
        texts.emplace_back(base + at, ::strnlen(base + at, std::min(width, size_t(kEnd - at))));
    }
    return texts;
}

// --- 59 reply: a verdict, not a field list -------------------------------------

void WriteVerifyReply(ServicePipeMessage_t& msg, bool verified, std::string_view content) {
    // Also keeps the copy below within its 64-byte buffer: 65 bytes turn even a verified result
    // into a refusal without content.
    if (content.size() > kVerifyMaxContent) {
        verified = false;
        content = {};
    }
    // Copied first: the content may lie in the payload about to be zeroed.
    char copy[kVerifyMaxContent] = {};
    if (!content.empty())
        std::memcpy(copy, content.data(), content.size());
    // `code` and `clientId` are left alone, so a reply built in the request's own record keeps
    // both.
    msg.Ret1 = 0;
    msg.Ret2 = int32_t(content.size());
    msg.Ret3 = verified ? 0 : kVerifyRefused;
    std::memset(msg.data, 0, sizeof msg.data);
    PutBytes(msg, kDataOffset, std::string_view(copy, content.size()));
}

VerifyReply ReadVerifyReply(const ServicePipeMessage_t& msg) {
    VerifyReply r;
    // Both words must be 0; any other value counts as a refusal, not just kVerifyRefused.
    r.verified = msg.Ret1 == 0 && msg.Ret3 == 0;
    // The sign is tested before the cast, since -1 would become a huge size and be clamped to 64
    // instead of 0. A claimed length of 100 reads 64 bytes.
    const size_t length = msg.Ret2 > 0 ? std::min<size_t>(size_t(msg.Ret2), kVerifyMaxContent) : 0;
    r.content = GetBytes(msg, kDataOffset, length);
    return r;
}

}  // namespace Zorv::IPC
