// The tunnel's control messages after a real handshake, against the gateway
// simulator: key changes and acknowledgments both ways, out-of-band messages
// and the gateway's notices.
#include <cstring>
#include <functional>
#include <string>

#include "Device.h"
#include "Drv_Stub.h"
#include "cli_guard.h"
#include "cli_mask.h"
#include "gost/fcs32cc.h"
#include "tshark.h"
#include "tunnel_session.h"

namespace ktest {
namespace {

using gwsim::KeyMessage;
using gwsim::OobMessage;

// Runs the client's tunnel control path against a simulated gateway and checks verdicts, key
// material, flags and the frames sent in answer. The fixtures open a session and complete the
// first key change. Tests then hand gateway messages to Deliver, whose result is 0 for data, 1 for
// a control message that was consumed, or a refusal code. Most checks read the global client
// record, which tests also edit directly to reach a state without replaying the traffic that leads
// there. Sent() hands over the frames since its previous call, so a test that counts answers
// depends on where it last called it.
struct RoadCase {
    const char* name;
    uint32_t flags;  // gateway flags: bit 0 offers MGM
    bool simd;       // the glue grants SIMD sections (MGM's fast path)
    bool mgm;        // what the session then uses
};

class ProtectionTest : public TunnelSessionTest, public ::testing::WithParamInterface<RoadCase> {};

// Walks one session through the whole start: handshake, a refused early send, both key changes,
// then data each way. The road's flags and the SIMD switch are set before Open, because the
// handshake settles whether the session uses MGM.
TEST_P(ProtectionTest, BothKeyChangesThenDataBothWays) {
    Road road;
    road.flags = GetParam().flags;
    kglue::SetSimdAllowed(GetParam().simd);
    Open(road);
    ASSERT_EQ((client.proto_flags & PROTO_MGM) != 0, GetParam().mgm);
    ASSERT_EQ(client.tunnel_flags, TUNNEL_KEYCHANGE_RUNNING);
    EXPECT_EQ(SendInner(Bytes(10, 1)), Bytes()) << "no data before the gateway's key change";

    StartProtection();
    EXPECT_EQ(client.send_key_gen, 1);
    EXPECT_EQ(client.recv_key_gen, 1);
    EXPECT_EQ(client.data_key_set, 1);

    // The sizes cover an empty payload, a single byte, whole 16-byte blocks and a nearly full
    // Ethernet frame.
    for (size_t n : {0u, 1u, 64u, 1400u}) {
        const Bytes payload(n, static_cast<uint8_t>(n));
        gwsim::DataMessage got;
        const Bytes msg = SendInner(payload);
        ASSERT_TRUE(tun_->ReadData(msg, &got)) << n;
        EXPECT_EQ(got.generation, 1);
        EXPECT_EQ(got.payload.size(), n + 8) << "the inner UDP header travels as payload";

        gwsim::DataMessage m;
        m.peer = {172, 16, 0, 9};
        m.id = {0, 7};
        m.protocol = 17;
        // Echoes what the client sent, so the payload already starts with an inner UDP header. The
        // rebuilt packet must hold exactly these bytes behind its 20-byte IPv4 header.
        m.payload = got.payload;
        Bytes inner;
        ASSERT_EQ(Deliver(tun_->Data(m), &inner), 0) << n;
        EXPECT_EQ(Bytes(inner.begin() + 20, inner.end()), got.payload);
        // An accepted data message moves this deadline to six ticks after the current one.
        EXPECT_EQ(client.heard_due, static_cast<uint32_t>(curtick) + 6);
    }
    // SIMD sections may be taken only when the session uses MGM and the glue allows them. The Cmac
    // road allows them too, yet the count has to stay at zero there.
    EXPECT_EQ(kglue::Simd().granted > 0, GetParam().mgm && GetParam().simd);
}

// 0x103 and 0x102 differ in bit 0 alone, so the first two roads negotiate MGM and the third falls
// back to CMAC. The first two differ just in whether SIMD is granted.
INSTANTIATE_TEST_SUITE_P(Roads, ProtectionTest,
                         ::testing::Values(RoadCase{"FastMgm", 0x103, true, true},
                                           RoadCase{"TableMgm", 0x103, false, true},
                                           RoadCase{"Cmac", 0x102, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts each test with protection on and generation 1 in both directions, so a test that needs a
// fresh key change uses generation 2.
class TunnelControlTest : public TunnelSessionTest {
protected:
    void SetUp() override {
        TunnelSessionTest::SetUp();
        Open();
        StartProtection();
        // Drops the frames of the handshake and first key change; otherwise they would be counted
        // among the answers a test expects.
        Sent();
    }

    // The first argument is taken by value, so the append works on a copy and the caller's message
    // stays as it was.
    Bytes Concat(Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

// Generation 1 with the same key is what the client already holds. It must acknowledge again, as
// the gateway may not have received the first answer, but must not start a key change of its own
// as it does for generation 2.
TEST_F(TunnelControlTest, ARepeatedGatewayKeyChangeOnlyAnswersAgain) {
    const Bytes keys = KeyBytes();
    ASSERT_EQ(Deliver(tun_->KeyChange(1, data_key_)), 1);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    KeyMessage ack;
    ASSERT_TRUE(tun_->ReadKeyAck(sent[0].message, &ack));
    EXPECT_EQ(ack.generation, 1);
    EXPECT_EQ(client.tunnel_flags, TUNNEL_PROTECTION_ON) << "no own key change";
    EXPECT_EQ(KeyBytes(), keys);
}

TEST_F(TunnelControlTest, AGatewayKeyChangeTakesTheNewKeyAndResetsTheReplayWindow) {
    gwsim::DataMessage m;
    m.peer = {172, 16, 0, 9};
    m.id = {0, 1};
    m.protocol = 17;
    m.payload = Bytes(30, 0x33);
    // Pins the counter of the next gateway message, so that the same number can be used again
    // under the new key.
    tun_->send_counter() = 500;
    const Bytes old_gen = tun_->Data(m);
    ASSERT_EQ(Deliver(old_gen), 0);
    // A replay gets the same verdict as a failed MAC, so the code alone does not tell the two
    // apart.
    EXPECT_EQ(Deliver(old_gen), TPROT_BAD_DATA_MAC) << "a replay";

    const Bytes new_key(32, 0x2C);
    ASSERT_EQ(Deliver(tun_->KeyChange(2, new_key)), 1);
    EXPECT_EQ(client.recv_key_gen, 2);
    EXPECT_EQ(Bytes(client.recv_data_key, client.recv_data_key + 32), new_key);
    // The gateway's new key is taken for sending as well as for receiving.
    EXPECT_EQ(Bytes(client.send_data_key, client.send_data_key + 32), new_key);
    EXPECT_EQ(client.tunnel_flags, TUNNEL_PROTECTION_ON | TUNNEL_KEYCHANGE_RUNNING);
    // Taking the gateway's key also starts the client's own key change: the attempts stand at 5
    // and the retry tick is the current one, with no delay added.
    EXPECT_EQ(keychange_attempts, 5u);
    EXPECT_EQ(keychange_retry_tick, static_cast<uint32_t>(curtick));

    // Counter 500 was already accepted under the old key. It can pass now only because the new key
    // came with an empty replay window.
    tun_->send_counter() = 500;  // the same counter under the new key passes
    EXPECT_EQ(Deliver(tun_->Data(m)), 0);
    EXPECT_EQ(Deliver(old_gen), TPROT_BAD_DATA_MAC) << "the old key is gone";
}

TEST_F(TunnelControlTest, ChainedKeyChangeAndAcknowledgmentAreBothTreated) {
    // The gateway changes its key and acknowledges the client's generation
    // in one datagram; 8 trailing bytes are not a further message.
    client.tunnel_flags |= TUNNEL_KEYCHANGE_RUNNING | TUNNEL_OWN_REQUEST_SENT;
    // Key change first, acknowledgment second, then eight bytes of padding. The receive path has
    // to step from one message to the next by its length and stop at the padding without turning
    // the datagram into a refusal.
    const Bytes both =
        Concat(Concat(tun_->KeyChange(2, Bytes(32, 0x44)), tun_->KeyAck(1)), Bytes(8, 0xEE));
    EXPECT_EQ(Deliver(both), 1);
    EXPECT_EQ(client.recv_key_gen, 2);
    EXPECT_EQ(client.tunnel_flags, TUNNEL_PROTECTION_ON)
        << "the acknowledgment ended the own key change";
    // The key change is answered; an acknowledgment is not itself acknowledged.
    EXPECT_EQ(Sent().size(), 1u) << "one acknowledgment";
}

struct KeyChangeDamage {
    const char* name;
    // Edits the sealed message in place, or leaves it alone and changes the client record instead.
    std::function<void(Bytes&)> damage;
    int32_t result;
};

class KeyChangeRefusalTest : public TunnelControlTest,
                             public ::testing::WithParamInterface<KeyChangeDamage> {};

// Generation 2 with a new key would change the generation, the keys and the flags and cause an
// answer if it were accepted, so each comparison below would notice a partial update.
TEST_P(KeyChangeRefusalTest, LeavesTheRecordAsItWas) {
    Bytes msg = tun_->KeyChange(2, Bytes(32, 0x55));
    // Runs before the snapshots, so whatever a case changes in the client itself is not mistaken
    // for an effect of the message.
    GetParam().damage(msg);
    const Bytes keys = KeyBytes();
    const uint8_t flags = client.tunnel_flags;
    EXPECT_EQ(Deliver(msg), GetParam().result);
    EXPECT_EQ(client.recv_key_gen, 1);
    EXPECT_EQ(client.tunnel_flags, flags);
    EXPECT_EQ(KeyBytes(), keys);
    EXPECT_TRUE(Sent().empty());
}

// The message is not sealed again after the damage, yet a wrong session id is reported as such and
// not as a bad MAC. With another configured magic the message counts as consumed, result 1, but is
// neither applied nor answered.
INSTANTIATE_TEST_SUITE_P(
    Damage, KeyChangeRefusalTest,
    ::testing::Values(
        KeyChangeDamage{"Short", [](Bytes& m) { m.resize(64); }, TPROT_SHORT_KEYCHANGE},
        KeyChangeDamage{"OtherSession", [](Bytes& m) { m[8] ^= 1; }, TPROT_KEYCHANGE_SESSION},
        KeyChangeDamage{"AlteredKey", [](Bytes& m) { m[40] ^= 1; }, TPROT_KEYCHANGE_MAC},
        KeyChangeDamage{"AlteredIv", [](Bytes& m) { m[5] ^= 1; }, TPROT_KEYCHANGE_MAC},
        KeyChangeDamage{"OtherConfiguredMagic",
                        [](Bytes&) { StoreLE32(client.config + CFG_MAGIC, 0xb0ca0001); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The message is sealed with the real session key, so it passes the MAC check and the nonce alone
// decides. A key change from the gateway has to carry the gateway's nonce, not the client's.
TEST_F(TunnelControlTest, AKeyChangeWithAnotherNonceIsRefused) {
    KeyMessage m;
    m.type_byte = 7;
    m.mode = 0x11;
    m.session_id = client.session_id;
    m.nonce = tun_->keys().client_nonce;  // not the gateway's
    m.generation = 2;
    m.data_key = Bytes(32, 0x66);
    EXPECT_EQ(Deliver(gwsim::SealKeyMessage(gw_.gateway_session_key(), m)), TPROT_KEYCHANGE_NONCE);
    EXPECT_EQ(client.recv_key_gen, 1);
}

struct AckCase {
    const char* name;
    // Builds the message from the simulator's tunnel; ctl is the control key for cases that seal
    // one by hand. A case may also change the client record here, since this runs before Deliver.
    std::function<Bytes(gwsim::Tunnel&, const Bytes& ctl)> make;
    int32_t result;
    // Expected in client.keychange_error: 0 when accepted, and for a negative result the same
    // number without its sign.
    uint32_t error;
    uint8_t flags_after;  // with the own key change running before
};

class AckTest : public TunnelControlTest, public ::testing::WithParamInterface<AckCase> {};

// Sets up an own key change to generation 2 that waits for its acknowledgment. An acknowledgment
// for generation 1 is consumed with result 1, but it records error 7 and leaves the key change
// running.
TEST_P(AckTest, RefusalsKeepTheirReason) {
    client.tunnel_flags |= TUNNEL_KEYCHANGE_RUNNING | TUNNEL_OWN_REQUEST_SENT;
    client.send_key_gen = 2;
    EXPECT_EQ(Deliver(GetParam().make(*tun_, gw_.gateway_session_key())), GetParam().result);
    EXPECT_EQ(client.keychange_error, GetParam().error);
    EXPECT_EQ(client.tunnel_flags, GetParam().flags_after);
}

// The same flags the test sets before delivery, so expecting this value means the refusal left
// them untouched.
constexpr uint8_t kRunning =
    TUNNEL_PROTECTION_ON | TUNNEL_KEYCHANGE_RUNNING | TUNNEL_OWN_REQUEST_SENT;

// The acknowledgment bit has to agree with GW_FLAG_ACK_BIT: the bit without the flag gives -5, the
// flag without the bit gives -6, and both together are accepted.
INSTANTIATE_TEST_SUITE_P(
    Checks, AckTest,
    ::testing::Values(
        AckCase{"Accepted", [](gwsim::Tunnel& t, const Bytes&) { return t.KeyAck(2); }, 1, 0,
                TUNNEL_PROTECTION_ON},
        AckCase{"OtherGeneration", [](gwsim::Tunnel& t, const Bytes&) { return t.KeyAck(1); }, 1, 7,
                kRunning},
        AckCase{"Short",
                [](gwsim::Tunnel& t, const Bytes&) {
                    Bytes m = t.KeyAck(2);
                    // One byte below the 33 bytes of an acknowledgment.
                    m.resize(32);
                    return m;
                },
                -1, 1, kRunning},
        AckCase{"OtherSession",
                [](gwsim::Tunnel& t, const Bytes&) {
                    Bytes m = t.KeyAck(2);
                    m[9] ^= 1;
                    return m;
                },
                -2, 2, kRunning},
        AckCase{"Altered",
                [](gwsim::Tunnel& t, const Bytes&) {
                    Bytes m = t.KeyAck(2);
                    m[28] ^= 1;
                    return m;
                },
                -3, 3, kRunning},
        AckCase{"OtherNonce",
                [](gwsim::Tunnel& t, const Bytes& ctl) {
                    // Sealed by hand with the right control key, so that the MAC holds and the
                    // check of the nonce is reached.
                    KeyMessage k;
                    k.type_byte = 8;
                    k.mode = 0x11;
                    k.session_id = t.keys().session_id;
                    k.nonce = Bytes(16, 0x01);
                    k.generation = 2;
                    return gwsim::SealKeyMessage(ctl, k);
                },
                -4, 4, kRunning},
        AckCase{"UnexpectedBit", [](gwsim::Tunnel& t, const Bytes&) { return t.KeyAck(2, true); },
                -5, 5, kRunning},
        AckCase{"MissingBit",
                [](gwsim::Tunnel& t, const Bytes&) {
                    client.gw_flags |= GW_FLAG_ACK_BIT;
                    return t.KeyAck(2);
                },
                -6, 6, kRunning},
        AckCase{"BitExpected",
                [](gwsim::Tunnel& t, const Bytes&) {
                    client.gw_flags |= GW_FLAG_ACK_BIT;
                    return t.KeyAck(2, true);
                },
                1, 0, TUNNEL_PROTECTION_ON},
        AckCase{"OtherConfiguredMagic",
                [](gwsim::Tunnel& t, const Bytes&) {
                    StoreLE32(client.config + CFG_MAGIC, 0xb0ca0001);
                    return t.KeyAck(2);
                },
                -8, 8, kRunning}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- out-of-band

TEST_F(TunnelControlTest, AnAccessLevelUpdateIsTakenAcknowledgedAndAnnounced) {
    // Set by hand so that the test can see the message clear it.
    client.tunnel_flags |= TUNNEL_KEEPALIVE_WAIT;
    EXPECT_EQ(Deliver(tun_->Oob(2, Bytes{9, 0})), 1);
    EXPECT_EQ(client.access_level, 9);
    EXPECT_EQ(client.tunnel_flags, TUNNEL_PROTECTION_ON)
        << "any out-of-band message answers the wait";
    EXPECT_EQ(client.keepalive_due, static_cast<uint32_t>(curtick) + 90);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    OobMessage ack;
    ASSERT_TRUE(tun_->ReadOob(sent[0].message, &ack));
    EXPECT_EQ(ack.kind, 3);
    // The answer repeats the level as a single byte although the update carried two, hence the 28
    // bytes below: 27 of framing and 1 of data.
    EXPECT_EQ(ack.data, Bytes{9});
    EXPECT_EQ(sent[0].message.size(), 28u);
    EXPECT_EQ(driver_.Events(), std::vector<int32_t>{DRV_EVENT_ACCESS_LEVEL});
}

TEST_F(TunnelControlTest, OutOfBandRefusals) {
    const Bytes good = tun_->Oob(0x4000, Bytes(5, 1));
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(Deliver(longer), TPROT_BAD_OOB_MAC) << "length not L + 27";
    // Flips one bit in each of the 32 bytes in turn. Only the sign of the result is checked,
    // because the position of the damage decides which check refuses it.
    for (size_t i = 0; i < good.size(); ++i) {
        Bytes bad = good;
        bad[i] ^= 0x10;
        EXPECT_LT(Deliver(bad), 0) << i;
    }
    // Still accepted after all those refusals: a refused message must not mark its counter as
    // seen.
    EXPECT_EQ(Deliver(good), 1);
    EXPECT_EQ(Deliver(good), TPROT_BAD_OOB_MAC) << "a replay";
}

// The limit is 65535 - 14 - 28 - 27 = 65466 data bytes, so the first call asks for 65467 and must
// fail. A send held back returns 0 just like a successful one, so the single frame counted at the
// end is what proves that nothing else went out.
TEST_F(TunnelControlTest, OutOfBandSendingLimits) {
    // The send function is called directly here, so the test holds the packet lock around it and
    // around its edits of the client record.
    DrvFilterLock(FILTER_LOCK_PACKET);
    // The frame's and the IPv4 header's 16-bit lengths bound the data.
    EXPECT_EQ(GuardSendOOBData(5, nullptr, 65535 - 14 - 28 - 27 + 1), -1);
    client.tunnel_flags |= TUNNEL_OWN_REQUEST_SENT;
    EXPECT_EQ(GuardSendOOBData(5, nullptr, 4), 0) << "held back during a key change";
    client.tunnel_flags = TUNNEL_PROTECTION_ON;
    FilterAdapter* adapter = client.cur_adapter;
    client.cur_adapter = nullptr;
    EXPECT_EQ(GuardSendOOBData(5, nullptr, 4), -2);
    client.cur_adapter = adapter;
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(client.send_counter, TPROT_COUNTER_RESTART) << "nothing sent since the key change";
    EXPECT_EQ(GuardSendOOBData(5, data, 3), 0);
    // The counter moves by 16-byte blocks, rounded up: 3 + 27 = 30 bytes take (30 + 15) / 16 = 2
    // blocks. The message itself carries counter 0, the value after the restart.
    EXPECT_EQ(client.send_counter, (3u + 42) / 16);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    OobMessage m;
    ASSERT_TRUE(tun_->ReadOob(sent[0].message, &m));
    EXPECT_EQ(m.kind, 5);
    EXPECT_EQ(m.counter, 0u);
    EXPECT_EQ(m.data, Bytes({1, 2, 3}));
}

// ---- notices

struct NoticeCase {
    const char* name;
    uint32_t code;
    // May be empty, in which case the notice is delivered as built.
    std::function<void(Bytes&)> damage;
    int32_t result;
    std::vector<int32_t> events;
    bool ends;
    // Whether the client sends a disconnect message while ending the session.
    bool disconnect_notice;
};

class InSessionNoticeTest : public TunnelControlTest,
                            public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(InSessionNoticeTest, EndsTheSessionOrIsRefused) {
    const NoticeCase& c = GetParam();
    Bytes msg = gw_.Notice(c.code);
    // Calling an empty std::function throws, so the cases given nullptr skip this.
    if (c.damage) {
        c.damage(msg);
    }
    const Bytes keys = KeyBytes();
    EXPECT_EQ(Deliver(msg), c.result);
    EXPECT_EQ(driver_.Events(), c.events);
    const auto sent = Sent();
    // A refused notice leaves the session connected and causes no frame.
    if (!c.ends) {
        EXPECT_EQ(client.state, CLIENT_STATE_CONNECTED);
        EXPECT_TRUE(sent.empty());
        return;
    }
    EXPECT_EQ(client.state, CLIENT_STATE_IDLE);
    EXPECT_EQ(client.tunnel_flags, 0);
    EXPECT_EQ(client.identity_len, 0);
    // The same reason for all the ending cases, codes 31 and 25 included; it is not a copy of the
    // notice's code.
    EXPECT_EQ(client.session_reason, 5u);
    const Bytes after = KeyBytes();
    // Compares piece by piece, because one overwritten key would make the whole buffers differ and
    // hide another that was left in place.
    for (size_t at = 0; at + 32 <= after.size(); at += 32) {
        EXPECT_NE(Part(after, at, 32), Part(keys, at, 32)) << "key bytes at " << at;
    }
    ASSERT_EQ(sent.size(), c.disconnect_notice ? 1u : 0u);
    if (c.disconnect_notice) {
        OobMessage m;
        ASSERT_TRUE(tun_->ReadOob(sent[0].message, &m));
        EXPECT_EQ(m.kind, 1);
        EXPECT_EQ(m.data, Bytes(2, 0));
    }
}

// The CRC is the last four bytes of the notice, so this spoils the checksum and leaves the content
// intact.
void BreakCrc(Bytes& m) {
    m.back() ^= 1;
}

// The magic and mode cases renew the CRC after their edit; without that the checksum would refuse
// the notice before the altered field could decide. With another configured magic even code 31 is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Codes, InSessionNoticeTest,
    ::testing::Values(
        // 31 and 25 carry no proof of origin and still end the session: peers
        // rely on it.
        NoticeCase{"Code31EvenWithABadCrc", 31, BreakCrc, 1, {DRV_EVENT_NOTICE_31}, true, false},
        NoticeCase{"Code25", 25, nullptr, 1, {DRV_EVENT_NOTICE_25}, true, false},
        NoticeCase{"OtherCode", 5, nullptr, 1, {DRV_EVENT_SESSION_NOTICE}, true, true},
        NoticeCase{
            "Length", 5, [](Bytes& m) { m.push_back(0); }, TPROT_NOTICE_LENGTH, {}, false, false},
        NoticeCase{"Crc", 5, BreakCrc, TPROT_NOTICE_CRC, {}, false, false},
        NoticeCase{"Magic",
                   5,
                   [](Bytes& m) {
                       m[0] ^= 1;
                       gwsim::PutLe32(m, m.size() - 4, gwsim::Crc32(m.data(), m.size() - 4));
                   },
                   TPROT_NOTICE_MAGIC,
                   {},
                   false,
                   false},
        NoticeCase{"CryptoMode",
                   5,
                   [](Bytes& m) {
                       m[5] = 0x10;
                       gwsim::PutLe32(m, m.size() - 4, gwsim::Crc32(m.data(), m.size() - 4));
                   },
                   TPROT_NOTICE_MODE,
                   {},
                   false,
                   false},
        NoticeCase{"OtherConfiguredMagic",
                   31,
                   [](Bytes&) { StoreLE32(client.config + CFG_MAGIC, 0xb0ca0001); },
                   TPROT_NOTICE_OTHER_MAGIC,
                   {},
                   false,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every control frame the core builds, read back by tshark with its
// checksum checks on: key-change requests (65 bytes), the acknowledgment
// (33), a keep-alive (L + 27) and an access-level acknowledgment.
TEST_F(TunnelControlTest, TsharkFindsNoBadFrameAmongTheCoresOwn) {
    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    // Reaches the keep-alive deadline, which lies 90 ticks ahead, so that a keep-alive is among
    // the captured frames.
    Tick(90);
    ASSERT_EQ(Deliver(tun_->Oob(2, Bytes{4})), 1);
    Sent();
    const std::string pcap = kglue::FileRoot() + "/tunnel.pcap";
    // AllSent also returns frames that earlier Sent() calls took, so the key-change traffic of
    // SetUp is in the capture.
    ASSERT_TRUE(kglue::WritePcap(pcap, AllSent()));
    const std::string from = "02:00:5e:00:00:01,02:00:5e:00:00:05,0x00,64,10.0.0.5,192.168.0.1," +
                             std::to_string(client.local_port) + ",87,";
    // The last field is the UDP length, the message plus 8: 65 gives 73, 33 gives 41 and 28 gives
    // 36. The order is request, acknowledgment, request, keep-alive, access-level acknowledgment.
    EXPECT_EQ(TsharkChecked(pcap,
                            "-e eth.dst -e eth.src -e ip.dsfield -e ip.ttl -e ip.src -e ip.dst "
                            "-e udp.srcport -e udp.dstport -e udp.length"),
              from + "73\n" + from + "41\n" + from + "73\n" + from +
                  std::to_string(27 + 8 + client.aux_data_len) + "\n" + from + "36\n");
}

TEST_F(TunnelControlTest, UnknownTypesAndShortDatagrams) {
    // Twelve bytes are enough to get past the length check, so the type in byte 4 decides; the
    // 7-byte datagram fails on its length.
    Bytes msg(12, 0);
    msg[4] = 9;
    EXPECT_EQ(Deliver(msg), TPROT_UNKNOWN_TYPE);
    EXPECT_EQ(Deliver(Bytes(7, 0)), TPROT_SHORT_DATAGRAM);
}

}  // namespace
}  // namespace ktest
