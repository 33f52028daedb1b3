// The field tables of the service records: each record that the client both
// reads and writes is laid out by one table, from which its writer and its
// reader are both driven, so that a field can only be added to both at once.
//
// A table is a tuple of rows, in the order the writer writes them:
//   Word     an integer at an offset; its width is the member's (uint8, int32
//            or uint32)
//   Words    N uint32 one behind the other
//   Text     char[width] at an offset, NUL-terminated, cut so the NUL fits
//   Bytes    width bytes at an offset, zero-padded, read back whole
//   Stamp    an int32 the writer sets and the reader does not look at
//   Expect   an int32 the writer sets and the reader requires, refusing the
//            record otherwise
//   Blob     a length word at an offset and the bytes in the blob area from
//            kPkiBlobs, one blob behind the other in table order; an optional
//            bound on the length
//   PayloadLength  a uint32 the writer sets to the length of the payload
//            from kDataOffset to the end of the last blob; not read
// The writer refuses (nothing written) and the reader refuses (nothing
// taken) a record whose blobs exceed a bound or the blob area, or whose
// expected words differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "utils/utl_ipc_af_common.h"

namespace Zorv::IPC::fields {

template <class R, class M>
struct Word {
    const char* name;
    size_t offset;
    M R::*member;
};
template <class R, size_t N>
struct Words {
    const char* name;
    size_t offset;
    uint32_t (R::*member)[N];
};
template <class R, class S = std::string>  // S: std::string, or std::string_view for writing only
struct Text {
    const char* name;
    size_t offset;
    size_t width;
    S R::*member;
};
template <class R>
struct Bytes {
    const char* name;
    size_t offset;
    size_t width;
    std::string R::*member;
};
struct Stamp {
    const char* name;
    size_t offset;
    int32_t value;
};
struct Expect {
    const char* name;
    size_t offset;
    int32_t value;
};
inline constexpr size_t kUnbounded = SIZE_MAX;
template <class R>
struct Blob {
    const char* name;
    size_t lengthOffset;
    std::string R::*member;
    size_t bound = kUnbounded;
};
struct PayloadLength {
    const char* name;
    size_t offset;
};

// Row makers (the rows' types follow from the member).
template <class R, class M>
constexpr Word<R, M> word(const char* name, size_t offset, M R::*member) {
    static_assert(std::is_same_v<M, uint8_t> || std::is_same_v<M, int32_t> || std::is_same_v<M, uint32_t>);
    return {name, offset, member};
}
template <class R, size_t N>
constexpr Words<R, N> words(const char* name, size_t offset, uint32_t (R::*member)[N]) {
    return {name, offset, member};
}
template <class R, class S>
constexpr Text<R, S> text(const char* name, size_t offset, size_t width, S R::*member) {
    return {name, offset, width, member};
}
template <class R>
constexpr Bytes<R> bytes(const char* name, size_t offset, size_t width, std::string R::*member) {
    return {name, offset, width, member};
}
template <class R>
constexpr Blob<R> blob(const char* name, size_t lengthOffset, std::string R::*member, size_t bound = kUnbounded) {
    return {name, lengthOffset, member, bound};
}

namespace detail {

template <class Row>
struct IsBlob : std::false_type {};
template <class R>
struct IsBlob<Blob<R>> : std::true_type {};

template <class R, class M>
void put(ServicePipeMessage_t& msg, const Word<R, M>& row, const R& record) {
    if constexpr (std::is_same_v<M, uint8_t>)
        PutU8(msg, row.offset, record.*row.member);
    else if constexpr (std::is_same_v<M, int32_t>)
        PutI32(msg, row.offset, record.*row.member);
    else
        PutU32(msg, row.offset, record.*row.member);
}
template <class R, size_t N>
void put(ServicePipeMessage_t& msg, const Words<R, N>& row, const R& record) {
    for (size_t i = 0; i < N; ++i)
        PutU32(msg, row.offset + 4 * i, (record.*row.member)[i]);
}
template <class R, class S>
void put(ServicePipeMessage_t& msg, const Text<R, S>& row, const R& record) {
    PutText(msg, row.offset, row.width, record.*row.member);
}
template <class R>
void put(ServicePipeMessage_t& msg, const Bytes<R>& row, const R& record) {
    if (row.offset > kMessageSize || row.width > kMessageSize - row.offset)
        return;
    std::memset(reinterpret_cast<unsigned char*>(&msg) + row.offset, 0, row.width);
    PutBytes(msg, row.offset, std::string_view(record.*row.member).substr(0, row.width));
}
template <class R>
void put(ServicePipeMessage_t& msg, const Stamp& row, const R&) {
    PutI32(msg, row.offset, row.value);
}
template <class R>
void put(ServicePipeMessage_t& msg, const Expect& row, const R&) {
    PutI32(msg, row.offset, row.value);
}

template <class R, class M>
void get(const ServicePipeMessage_t& msg, const Word<R, M>& row, R& record) {
    if constexpr (std::is_same_v<M, uint8_t>)
        record.*row.member = GetU8(msg, row.offset);
    else if constexpr (std::is_same_v<M, int32_t>)
        record.*row.member = GetI32(msg, row.offset);
    else
        record.*row.member = GetU32(msg, row.offset);
}
template <class R, size_t N>
void get(const ServicePipeMessage_t& msg, const Words<R, N>& row, R& record) {
    for (size_t i = 0; i < N; ++i)
        (record.*row.member)[i] = GetU32(msg, row.offset + 4 * i);
}
template <class R>
void get(const ServicePipeMessage_t& msg, const Text<R>& row, R& record) {
    record.*row.member = GetText(msg, row.offset, row.width);
}
template <class R>
void get(const ServicePipeMessage_t& msg, const Bytes<R>& row, R& record) {
    record.*row.member = GetBytes(msg, row.offset, row.width);
}
template <class R>
void get(const ServicePipeMessage_t&, const Stamp&, R&) {}
template <class R>
void get(const ServicePipeMessage_t&, const Expect&, R&) {}

}  // namespace detail

// Writes the record by its table. False, and nothing written, when a blob
// exceeds its bound or the blobs together exceed the blob area.
template <class R, class... Row>
bool WriteFields(ServicePipeMessage_t& msg, const R& record, const std::tuple<Row...>& table) {
    uint64_t total = 0;
    bool fits = true;
    std::apply(
        [&](const auto&... row) {
            auto measure = [&](const auto& r) {
                if constexpr (detail::IsBlob<std::decay_t<decltype(r)>>::value) {
                    const size_t length = (record.*r.member).size();
                    fits = fits && length <= r.bound;
                    total += length;
                }
            };
            (measure(row), ...);
        },
        table);
    if (!fits || total > kPkiBlobArea)
        return false;
    size_t at = kPkiBlobs;
    std::apply(
        [&](const auto&... row) {
            auto write = [&](const auto& r) {
                using Kind = std::decay_t<decltype(r)>;
                if constexpr (detail::IsBlob<Kind>::value) {
                    const std::string& blob = record.*r.member;
                    PutU32(msg, r.lengthOffset, uint32_t(blob.size()));
                    PutBytes(msg, at, blob);
                    at += blob.size();
                } else if constexpr (std::is_same_v<Kind, PayloadLength>) {
                    PutU32(msg, r.offset, uint32_t(kPkiBlobs - kDataOffset + total));
                } else {
                    detail::put(msg, r, record);
                }
            };
            (write(row), ...);
        },
        table);
    return true;
}

// Reads the record by its table. False, and nothing taken, when an expected
// word differs, a blob's length exceeds its bound or the blobs together
// leave the blob area.
template <class R, class... Row>
bool ReadFields(const ServicePipeMessage_t& msg, R& record, const std::tuple<Row...>& table) {
    uint64_t total = 0;
    bool valid = true;
    std::apply(
        [&](const auto&... row) {
            auto check = [&](const auto& r) {
                using Kind = std::decay_t<decltype(r)>;
                if constexpr (detail::IsBlob<Kind>::value) {
                    const uint32_t length = GetU32(msg, r.lengthOffset);
                    valid = valid && length <= r.bound;
                    total += length;
                } else if constexpr (std::is_same_v<Kind, Expect>) {
                    valid = valid && GetI32(msg, r.offset) == r.value;
                }
            };
            (check(row), ...);
        },
        table);
    if (!valid || total > kPkiBlobArea)
        return false;
    size_t at = kPkiBlobs;
    std::apply(
        [&](const auto&... row) {
            auto read = [&](const auto& r) {
                using Kind = std::decay_t<decltype(r)>;
                if constexpr (detail::IsBlob<Kind>::value) {
                    const uint32_t length = GetU32(msg, r.lengthOffset);
                    record.*r.member = GetBytes(msg, at, length);
                    at += length;
                } else if constexpr (!std::is_same_v<Kind, PayloadLength>) {
                    detail::get(msg, r, record);
                }
            };
            (read(row), ...);
        },
        table);
    return true;
}

// --- The tables -----------------------------------------------------------

inline constexpr auto kConnectRequest = std::tuple{
    Stamp{"zero", connect_request::kZero, 0},
    word("clientId", connect_request::kClientId, &ConnectRequest::clientId),
    word("profileId", connect_request::kProfileId, &ConnectRequest::profileId),
    word("type", connect_request::kType, &ConnectRequest::type),
    bytes("uniqId", connect_request::kUniqId, connect_request::kUniqIdWidth, &ConnectRequest::uniqId),
    word("gateway", connect_request::kGateway, &ConnectRequest::gateway),
    word("typeExt", connect_request::kTypeExt, &ConnectRequest::typeExt),
    text("tunnelGroup", connect_request::kTunnelGroup, connect_request::kTunnelGroupWidth,
         &ConnectRequest::tunnelGroup),
    text("certSubjInfo", connect_request::kCertSubjInfo, connect_request::kCertSubjInfoWidth,
         &ConnectRequest::certSubjInfo),
    word("cryptoAlg", connect_request::kCryptoAlg, &ConnectRequest::cryptoAlg),
    text("cn", connect_request::kCn, connect_request::kCnWidth, &ConnectRequest::cn),
    text("upn", connect_request::kUpn, connect_request::kUpnWidth, &ConnectRequest::upn),
};

inline constexpr auto kConnectReply = std::tuple{
    word("stage", kRet1, &ConnectReply::stage),
    word("filterState", kRet2, &ConnectReply::filterState),
    word("error", kRet3, &ConnectReply::error),
    word("attemptLimit", kConnectReplyLimit, &ConnectReply::attemptLimit),
    word("word24", kConnectReplyWord24, &ConnectReply::word24),
    word("word28", kConnectReplyWord28, &ConnectReply::word28),
};

inline constexpr auto kFilterRules = std::tuple{
    Expect{"rulesLength", kRet1, int32_t(kRulesImageSize)},
    Expect{"atableLength", kRet2, int32_t(kATableImageSize)},
    bytes("rules", kRulesImage, kRulesImageSize, &FilterRulesImages::rules),
    bytes("atable", kATableImage, kATableImageSize, &FilterRulesImages::atable),
};

// The key is the record's first word: written after the record, over it.
inline constexpr auto kStatisticsReply = std::tuple{
    word("error", kRet1, &StatisticsReply::error),
    bytes("record", kStatisticsRecord, kStatisticsRecordSize, &StatisticsReply::record),
    word("key", kStatisticsRecord, &StatisticsReply::key),
};

inline constexpr auto kServiceInfo = std::tuple{
    word("ok", kRet1, &ServiceInfo::ok),
    words("versions", kServiceVersions, &ServiceInfo::versions),
    text("versionText", kServiceVersionText, kServiceVersionTextWidth, &ServiceInfo::versionText),
    text("installDir", kServiceInstallDir, kServiceInstallDirWidth, &ServiceInfo::installDir),
};

template <class S>
inline constexpr auto kRadiusInfo = std::tuple{
    text("login", kRadiusLogin, kRadiusLoginWidth, &BasicRadiusInfo<S>::login),
    text("secret", kRadiusSecret, kRadiusSecretWidth, &BasicRadiusInfo<S>::secret),
};

// The key sizes the writer also demands are checked by WritePkiData.
inline constexpr auto kPkiData = std::tuple{
    Stamp{"result", kRet1, 0},
    Stamp{"profile", kRet2, 0},
    PayloadLength{"payloadLength", kRet3},
    blob("certificate", kPkiCertLen, &PkiData::certificate),
    blob("publicKey", kPkiPubLen, &PkiData::publicKey),
    blob("signature", kPkiSigLen, &PkiData::signature),
    blob("privateKey", kPkiPrivLen, &PkiData::privateKey),
    blob("auxInfo", kPkiAuxLen, &PkiData::auxInfo),
};

inline constexpr auto kVerifyRequest = std::tuple{
    blob("pkcs7", kVerifyP7Len, &VerifyRequest::pkcs7),
    blob("detachedContent", kVerifyDetachedLen, &VerifyRequest::detachedContent, kVerifyMaxContent),
    blob("pushText", kVerifyPushLen, &VerifyRequest::pushText),
    word("pinExpire", kVerifyPinExpire, &VerifyRequest::pinExpire),
};

}  // namespace Zorv::IPC::fields
