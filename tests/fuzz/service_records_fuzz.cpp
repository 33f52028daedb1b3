// Arbitrary bytes as a registration reply and as every reply and service
// message the client reads: the readers stay inside the record (an exactly
// sized heap copy, so the sanitizer sees any step outside), every text they
// return fits into its field and a 52 gives no more texts than the rule
// table has entries; a 59 answer written from content inside the
// record reads back as written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "utils/utl_ipc_af_common.h"

using namespace Zorv::IPC;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto reg = std::make_unique<ServiceRegistration_t>();
    std::memcpy(reg->bytes, data, size < sizeof reg->bytes ? size : sizeof reg->bytes);
    (void)RegistrationStatus(*reg);
    (void)RegistrationClientId(*reg);

    auto msg = std::make_unique<ServicePipeMessage_t>();
    std::memcpy(msg.get(), data, size < sizeof *msg ? size : sizeof *msg);
    const ServicePipeMessage_t& m = *msg;

    (void)ServiceCodeName(m.code);

    const ConnectReply cr = ReadConnectReply(m);
    (void)cr;
    const ConnectRequest request = ReadConnectRequest(m);
    check(request.uniqId.size() == connect_request::kUniqIdWidth);
    check(request.tunnelGroup.size() <= connect_request::kTunnelGroupWidth);
    check(request.certSubjInfo.size() <= connect_request::kCertSubjInfoWidth);
    check(request.cn.size() <= connect_request::kCnWidth);
    check(request.upn.size() <= connect_request::kUpnWidth);

    const StatisticsReply stats = ReadStatisticsReply(m);
    check(stats.record.size() == kStatisticsRecordSize);

    const ServiceInfo info = ReadServiceInfo(m);
    check(info.versionText.size() <= kServiceVersionTextWidth);
    check(info.installDir.size() <= kServiceInstallDirWidth);

    check(ReadRadiusLogin(m).size() <= kRadiusLoginWidth);
    check(ReadRadiusSecret(m).size() <= kRadiusSecretWidth);
    (void)LauncherTargetNotRegistered(m);

    FilterRulesImages images;
    if (ReadFilterRules(m, images))
        check(images.rules.size() == kRulesImageSize && images.atable.size() == kATableImageSize);

    constexpr size_t kCommentWidth = 48;
    if (const auto texts = ReadFilterComments(m, kCommentWidth)) {
        // One comment per rule entry, however close together the texts lie.
        check(texts->size() <= kMaxFilterComments);
        check(texts->empty() || m.Ret1 == int32_t(texts->size()));
        for (const std::string& text : *texts)
            check(text.size() <= kCommentWidth);
    }

    PkiData pki;
    if (ReadPkiData(m, pki)) {
        check(pki.certificate.size() + pki.publicKey.size() + pki.signature.size() + pki.privateKey.size() +
                  pki.auxInfo.size() <=
              kPkiBlobArea);
    }
    VerifyRequest verify;
    if (ReadVerifyRequest(m, verify)) {
        check(verify.detachedContent.size() <= kVerifyMaxContent);
        check(verify.pkcs7.size() + verify.detachedContent.size() + verify.pushText.size() <= kPkiBlobArea);
    }
    const VerifyReply reply = ReadVerifyReply(m);
    check(reply.content.size() <= kVerifyMaxContent);

    // A 59 answer written over the record from content inside it: read back
    // as written, refused or not.
    {
        auto answer = std::make_unique<ServicePipeMessage_t>(m);
        const size_t at = GetU32(m, kVerifyP7Len) % kDataSize;
        const size_t length = std::min<size_t>(GetU32(m, kVerifyDetachedLen) % 80, kDataSize - at);
        const std::string content(reinterpret_cast<const char*>(m.data) + at, length);
        const bool verified = (m.Ret3 & 1) != 0;
        WriteVerifyReply(*answer, verified,
                         std::string_view(reinterpret_cast<const char*>(answer->data) + at, length));
        const VerifyReply back = ReadVerifyReply(*answer);
        const bool fits = length <= kVerifyMaxContent;
        check(back.verified == (verified && fits));
        check(back.content == (fits ? content : std::string()));
    }

    check(GetText(m, kDisconnectReason, kDisconnectReasonWidth).size() < kDisconnectReasonWidth + 1);
    return 0;
}
