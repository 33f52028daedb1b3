// A SYN RR the client refuses changes nothing: every refusal, each forged
// from the gateway simulator's real reply by one change, leaves the client
// record as it was, byte for byte (only the reassembly's assembled message
// may differ), and the real reply then completes the handshake with the
// credentials the user gave.
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "cli_client.h"
#include "cli_syn.h"
#include "gateway_sim.h"
#include "handshake_fixture.h"
#include "kernel_test.h"
#include "record_image.h"

namespace ktest {
namespace {

struct RefusalCase {
    const char* name;
    std::function<void(Bytes&)> forge;  // the one change to the real reply
    int32_t result;
    bool reseal = true;  // the CRC recomputed after the change
    Road road = {};
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// Credentials instead of the certificate: the reply needs no key agreement
// and the SYN OK carries the login and secret the user gave.
Road CredentialRoad(uint8_t mode = 0x11) {
    Road s;
    s.auth = 0;
    s.mode = mode;
    return s;
}

// Credentials the gateway does not ask for in its real reply (no flag
// 0x100), the secret not given.
Road NoSecretRoad() {
    Road s = CredentialRoad();
    s.secret = "";
    s.flags = 0x3;
    return s;
}

// Variant B configured, C not: a reply asking for C alone is refused; the
// reply of mode 0x10 draws the client's nonce before its variant is judged.
Road VariantBRoad() {
    Road s = CredentialRoad(0x10);
    s.variant_b = true;
    s.variant_c = false;
    return s;
}

Road CertificateRoad() {
    return Road{};
}

void Flags(Bytes& m, uint32_t flags) {
    PutLe32(m, 28, flags);
}

// Replaces the gateway key in element 0x41.
void GatewayPoint(Bytes& m, const Bytes& point) {
    std::copy(point.begin(), point.end(), m.begin() + static_cast<long>(ElementAt(m, 0x41)) + 4);
}

// A session reason that no step of this handshake writes: a write of the
// default shows too.
constexpr uint32_t kEarlierReason = 0x5EED;

const RefusalCase kRefusals[] = {
    // The datagram and its reassembly.
    {"Crc", [](Bytes& m) { Flip(m, 40); }, SYN_BAD_CHECKSUM, false, CredentialRoad()},
    {"Magic", [](Bytes& m) { Flip(m, 0); }, SYN_NOT_HANDSHAKE, true, CredentialRoad()},
    {"Kind", [](Bytes& m) { m[4] = 6; }, SYN_WRONG_STATE, true, CredentialRoad()},
    {"ShortHead", [](Bytes& m) { m.resize(11); }, SYN_BAD_FRAGMENT, false, CredentialRoad()},
    {"LongerThanItsElements", [](Bytes& m) { m.push_back(0); }, SYN_BAD_FRAGMENT, false,
     CredentialRoad()},
    {"FragmentPastTheEnd", [](Bytes& m) { PutLe16(m, 10, 4); }, SYN_BAD_FRAGMENT, false,
     CredentialRoad()},
    {"TotalAboveTheBuffer", [](Bytes& m) { PutLe16(m, 6, 0xFFFF); }, SYN_BAD_FRAGMENT, false,
     CredentialRoad()},
    // The gateway's flags.
    {"VariantNoneWithoutB", [](Bytes& m) { Flags(m, 0x100); }, SYN_NOT_HANDSHAKE, true,
     CredentialRoad()},
    {"VariantCNotConfigured", [](Bytes& m) { Flags(m, 0x102); }, SYN_NOT_HANDSHAKE, true,
     VariantBRoad()},
    {"TicketBitWithoutTicket", [](Bytes& m) { Flags(m, 0x800); }, SYN_NOT_HANDSHAKE, true,
     CredentialRoad()},
    {"CredentialsMissing", [](Bytes& m) { Flags(m, 0x103); }, SYN_NO_CREDENTIALS, true,
     NoSecretRoad()},
    {"DomainCredentialsMissing", [](Bytes& m) { Flags(m, 0x503); }, SYN_NO_DOMAIN_CREDENTIALS,
     true, NoSecretRoad()},
    // The elements.
    {"EmptyElements",
     [](Bytes& m) {
         m.resize(36);
         PutLe16(m, 6, 0);
     },
     SYN_BAD_REPLY, true, CredentialRoad()},
    {"ElementOverrunsTheArea", [](Bytes& m) { PutLe16(m, ElementAt(m, 0x42) + 2, 0x7000); },
     SYN_BAD_REPLY, true, CredentialRoad()},
    {"SignatureMissing", [](Bytes& m) { m[ElementAt(m, 0x42)] = 0x62; }, SYN_BAD_REPLY, true,
     CredentialRoad()},
    {"SignatureEncrypted", [](Bytes& m) { m[ElementAt(m, 0x42) + 1] = 2; }, SYN_BAD_REPLY, true,
     CredentialRoad()},
    {"GatewayKeyMissing", [](Bytes& m) { m[ElementAt(m, 0x41)] = 0x61; }, SYN_BAD_REPLY, true,
     CertificateRoad()},
    {"GatewayKeyEncrypted", [](Bytes& m) { m[ElementAt(m, 0x41) + 1] = 2; }, SYN_BAD_REPLY, true,
     CertificateRoad()},
    {"GatewayKeyShort",
     [](Bytes& m) {
         const size_t at = ElementAt(m, 0x41);
         PutLe16(m, at + 2, 63);
         m.erase(m.begin() + static_cast<long>(at) + 4 + 63);
         PutLe16(m, 6, static_cast<uint16_t>(m.size() - 36));
     },
     SYN_BAD_REPLY, true, CertificateRoad()},
    {"GatewayPointOffTheCurve", [](Bytes& m) { Flip(m, ElementAt(m, 0x41) + 4 + 40); },
     SYN_BAD_REPLY, true, CertificateRoad()},
    {"GatewayPointNotBelowP", [](Bytes& m) { GatewayPoint(m, Bytes(32, 0xFF)); }, SYN_BAD_REPLY,
     true, CertificateRoad()},
    {"GatewayPointOfSmallOrder", [](Bytes& m) { GatewayPoint(m, Hex(kSmallOrderPoint)); },
     SYN_BAD_REPLY, true, CertificateRoad()},
    {"ValueBOverFourBytes",
     [](Bytes& m) {
         const size_t at = ElementAt(m, 0x1b);
         PutLe16(m, at + 2, 5);
         m.insert(m.begin() + static_cast<long>(at) + 8, 0x77);
         PutLe16(m, 6, static_cast<uint16_t>(m.size() - 36));
     },
     SYN_BAD_FRAGMENT, true, CertificateRoad()},
};

class ReplyRefusalTest : public HandshakeTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    static Bytes Image() {
        DrvFilterLock(FILTER_LOCK_PACKET);
        Bytes image = RecordOutsideReassembly();
        DrvFilterUnLock(FILTER_LOCK_PACKET);
        return image;
    }
};

TEST_P(ReplyRefusalTest, LeavesTheRecordAsItWasAndTheRealReplyCompletes) {
    const RefusalCase& c = GetParam();
    UpTo(CLIENT_STATE_WAIT_SYNRR, c.road);
    DrvFilterLock(FILTER_LOCK_PACKET);
    client.session_reason = kEarlierReason;
    DrvFilterUnLock(FILTER_LOCK_PACKET);

    Bytes forged = gw_.SynReply();
    c.forge(forged);
    if (c.reseal) {
        gw_.Reseal(forged);
    }
    const Bytes before = Image();
    const FilterAnswer a = driver_.Datagram(forged);
    const Bytes after = Image();
    EXPECT_EQ(a.result, c.result);
    EXPECT_TRUE(before == after) << "the refused reply changed " << RecordDifferences(before, after);
    EXPECT_EQ(SYNRR_PACK_BUNDLE, nullptr) << "no reassembly buffer stays";
    if (c.result == SYN_NO_CREDENTIALS || c.result == SYN_NO_DOMAIN_CREDENTIALS) {
        ASSERT_EQ(a.datalen, 4u);
        EXPECT_EQ(Le32(a.data, 0), Le32(forged, 28)) << "the flags go to the service";
    } else {
        EXPECT_EQ(a.datalen, 0u);
    }

    // The real reply: its reason (none: the default) now taken, then the
    // SYN OK with what the user gave where the gateway asks for it.
    Reply();
    EXPECT_EQ(client.session_reason, SESSION_REASON_DEFAULT);
    Ok();
    const gwsim::SynOk& ok = gw_.syn_ok();
    if (c.road.flags & GW_FLAG_CREDENTIALS) {
        const bool certificate = c.road.auth == SYN_AUTH_CERTIFICATE;
        const std::string login = certificate ? "none" : c.road.login;
        const std::string secret = certificate ? "none" : c.road.secret;
        ASSERT_EQ(ok.values.count(0x03), 1u);
        ASSERT_EQ(ok.values.count(0x04), 1u);
        EXPECT_EQ(ok.values.at(0x03), Bytes(login.begin(), login.end()));
        EXPECT_EQ(ok.values.at(0x04), Bytes(secret.begin(), secret.end()));
    } else {
        EXPECT_EQ(ok.values.count(0x03), 0u);
        EXPECT_EQ(ok.values.count(0x04), 0u);
    }
    Confirm();
    EXPECT_EQ(Connect().state, CLIENT_STATE_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ktest
