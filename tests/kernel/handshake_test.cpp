// The tunnel handshake, driven as the service drives it (service driver)
// against the gateway's half (gateway simulator), on the fake glue.
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Device.h"
#include "DrvSettings.h"
#include "cli_client.h"
#include "cli_lcfg.h"
#include "cli_prox.h"
#include "cli_syn.h"
#include "cli_tcpn.h"
#include "gost/fcs32cc.h"
#include "gateway_sim.h"
#include "handshake_fixture.h"
#include "kernel_test.h"
#include "packet_record.h"
#include "service_driver.h"
#include "test_support.h"

namespace ktest {
namespace {

// Copies the bytes out of a raw client field, so the result compares by value and keeps the old
// content when the field is overwritten later.
Bytes Field(const uint8_t* p, size_t n) {
    return Bytes(p, p + n);
}

// The bytes carry no terminating zero, so an element built or compared with this is exactly as
// long as its characters.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// ---- every mode to state 7

struct MatrixCase {
    uint8_t mode;
    // 0x83 is the case with the temporary key agreement and "none" for login and secret; 0x00
    // sends the configured credentials.
    uint8_t auth;
    bool fast;
};

// Each parameter drives one whole handshake from a fresh fixture, so no key or counter of one
// combination reaches the next.
class HandshakeMatrixTest : public HandshakeTest, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(HandshakeMatrixTest, BothSidesHoldTheSameKeysAndTheSynOkSaysWhatWasConfigured) {
    const MatrixCase& m = GetParam();
    Road s;
    s.mode = m.mode;
    s.auth = m.auth;
    s.fast = m.fast;
    // Stops one step before the end, because the answer of the connection key step is itself
    // checked below.
    UpTo(CLIENT_STATE_SYNOKF_OK, s);
    const FilterAnswer connected = Connect();
    // 26 is the answer of a successful connection key step. The assertions are fatal because the
    // key comparisons below mean nothing without a connection.
    ASSERT_EQ(connected.ret, 26);
    ASSERT_EQ(connected.state, CLIENT_STATE_CONNECTED);
    EXPECT_EQ(Part(connected.data, 0, 2), (Bytes{0, 0}));

    // Keys.
    EXPECT_EQ(Field(client.master_key, 32), gw_.master_key());
    // Directions are seen from the client: what it sends with is the gateway's client session key,
    // what it receives with is the gateway session key. Swapped keys would fail here even though
    // both sides hold the same pair.
    EXPECT_EQ(Field(client.ctl_send_key, 32), gw_.client_session_key());
    EXPECT_EQ(Field(client.ctl_recv_key, 32), gw_.gateway_session_key());
    EXPECT_EQ(Field(client.base_key, 32), gw_.base_key());
    // The confirmation's answer to the service is laid out as 32 bytes of client key, 32 bytes of
    // gateway key, then the tunnel address at 64 in little-endian order.
    EXPECT_EQ(Part(confirm_answer_, 0, 32), gw_.client_session_key());
    EXPECT_EQ(Part(confirm_answer_, 32, 32), gw_.gateway_session_key());
    EXPECT_EQ(Le32(confirm_answer_, 64), gw_.options().tunnel_address);
    EXPECT_EQ(client.session_id, gw_.options().session_id);
    EXPECT_EQ(Field(client.gw_nonce, 16), gw_.gw_nonce());
    // The nonce is compared with the one the gateway decoded from the SYN OK, not with its memory
    // of the request, so this also covers what was put on the wire.
    EXPECT_EQ(Field(client.client_nonce, 16), gw_.syn_ok().client_nonce);

    // Fast MGM: the SYN OK's word and the data protection's bit.
    EXPECT_EQ(gw_.syn_ok().mgm, m.fast ? 1u : 0u);
    EXPECT_EQ((client.proto_flags & PROTO_MGM) != 0, m.fast);

    // The SYN OK's elements, in their order, decrypted by the gateway.
    const gwsim::SynOk& ok = gw_.syn_ok();
    // The whole list is compared, so a missing, additional or moved element fails, not just a
    // wrong value.
    const std::vector<uint8_t> order = {0x43, 0x07, 0x06, 0x10, 0x03, 0x04, 0x05,
                                        0x08, 0x09, 0x0d, 0x0a, 0x49, 0x19};
    EXPECT_EQ(ok.order, order);
    // at() throws for a type that is not there, so a missing element ends the test instead of
    // comparing equal to an empty value.
    auto value = [&ok](uint8_t t) { return ok.values.at(t); };
    EXPECT_EQ(value(0x07), Text("client-three"));
    EXPECT_EQ(value(0x06), Text("1.18.3011"));
    EXPECT_EQ(Le32(value(0x10), 0), 1792627200u);
    // With 0x83 the elements are still sent, with the literal text "none" in both, so the element
    // order above holds for either kind of authentication.
    const std::string login = m.auth == 0x83 ? "none" : "alice";
    const std::string secret = m.auth == 0x83 ? "none" : "s3cret";
    EXPECT_EQ(value(0x03), Text(login));
    EXPECT_EQ(value(0x04), Text(secret));
    EXPECT_EQ(value(0x05), Bytes{2});
    EXPECT_EQ(value(0x08), kAdapterMac);
    EXPECT_EQ(Le32(value(0x09), 0), kHandshakeAdapterIp);
    EXPECT_EQ(value(0x0d), Text("string-a"));
    EXPECT_EQ(value(0x0a), Text("client-four-is-thirty-two-bytes!"));
    EXPECT_EQ(value(0x49), Text("group-7"));
    EXPECT_EQ(value(0x19), Bytes{m.auth});
    for (uint8_t t : order) {
        // Types 0x43 and 0x05 carry flag 0 and the rest flag 2. The cast makes a failure print the
        // type as a number, since a uint8_t would be printed as a character.
        EXPECT_EQ(ok.flags.at(t), t == 0x43 || t == 0x05 ? 0 : 2) << int(t);
    }
    // The credentials are gone once sent.
    EXPECT_EQ(client.config[CFG_LOGIN], 0);
    // A zero first byte means an empty string here; the bytes behind it are not looked at.
    EXPECT_EQ(client.config[CFG_SECRET], 0);

    // Authentication mode 0x83: the SYN RR's values opened under the
    // temporary agreement, the keys of the request back in place.
    if (m.auth == 0x83) {
        // The answer has a 28-byte head with lengths in it. The word at 8 is the length of the
        // first variable part; that part, then 64 more bytes, stand before the opened value.
        const uint32_t l42 = Le32(reply_answer_, 8);
        // The head's word at 20 is the length of the first opened value, and bytes 24 to 27 hold
        // the second one directly.
        EXPECT_EQ(Le32(reply_answer_, 20), gw_.options().reply_a.size());
        EXPECT_EQ(Part(reply_answer_, 28 + l42 + 64, gw_.options().reply_a.size()),
                  gw_.options().reply_a);
        EXPECT_EQ(Part(reply_answer_, 24, 4), gw_.options().reply_b);
    } else {
        // Without the temporary agreement there is nothing opened to hand over: both the length at
        // 20 and the four bytes at 24 stay zero.
        EXPECT_EQ(Part(reply_answer_, 20, 8), Bytes(8, 0));
    }

    // Every message against Python's struct and zlib.
    zorv_test::TempDir dir;
    const std::string path = dir.file("messages.json");
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // script started below therefore finds the complete file.
    std::ofstream(path) << messages_.dump();
    const std::string cmd = std::string(ZORV_PYTHON) + " " + ZORV_KERNEL_TEST_DIR +
                            "/check_handshake_messages.py " + path;
    // The script is a second, independent reading of the messages: an encoding mistake shared by
    // client and simulator would pass every comparison above. Exit status 0 means it agreed.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// Two modes, two kinds of authentication and fast MGM on or off give 2 * 2 * 2 = 8 cases.
INSTANTIATE_TEST_SUITE_P(Modes, HandshakeMatrixTest,
                         ::testing::Values(MatrixCase{0x10, 0x83, true}, MatrixCase{0x10, 0x83, false},
                                           MatrixCase{0x10, 0x00, true}, MatrixCase{0x10, 0x00, false},
                                           MatrixCase{0x11, 0x83, true}, MatrixCase{0x11, 0x83, false},
                                           MatrixCase{0x11, 0x00, true}, MatrixCase{0x11, 0x00, false}),
                         [](const auto& info) {
                             const MatrixCase& m = info.param;
                             // GoogleTest wants unique names of letters, digits and underscores.
                             // {0x10, 0x83, true} becomes Mode10CertificateFastMgm.
                             return std::string(m.mode == 0x10 ? "Mode10" : "Mode11") +
                                    (m.auth == 0x83 ? "Certificate" : "Credentials") +
                                    (m.fast ? "FastMgm" : "NoFastMgm");
                         });

TEST_F(HandshakeTest, TheBaseKeyOfTheShortLayoutIsTheGatewaysConstant) {
    // Both sides must start from the same 32 bytes, since they are not exchanged in this layout; a
    // change on one side alone breaks the agreement.
    EXPECT_EQ(Field(DrvSettings.base_key, 32), Field(gwsim::kBaseKey, 32));
}

// ---- the SYN RR in fragments

TEST_F(HandshakeTest, FragmentsCompleteOnlyWhenEveryByteArrived) {
    UpTo(CLIENT_STATE_WAIT_SYNRR);
    const Bytes reply = gw_.SynReply();
    // Three cuts give four pieces. The fatal size check guards the fixed indexes used below.
    std::vector<Bytes> parts = Gateway::Fragments(reply, {40, 90, 150});
    ASSERT_EQ(parts.size(), 4u);
    // Reordered, with a repeat: nothing completes before the last new byte.
    for (const Bytes& f : {parts[2], parts[0], parts[2], parts[3]}) {
        // Piece 1 is the one held back. Piece 2 comes twice, so a reassembly that merely summed
        // the lengths received would count its bytes double and could finish with a hole in the
        // message.
        const FilterAnswer a = driver_.Datagram(f);
        EXPECT_EQ(a.result, 0);
        EXPECT_EQ(a.state, CLIENT_STATE_WAIT_SYNRR);
    }
    // The pieces so far are held in a buffer of their own while the message is incomplete.
    EXPECT_NE(SYNRR_PACK_BUNDLE, nullptr);
    const FilterAnswer done = driver_.Datagram(parts[1]);
    EXPECT_EQ(done.result, 0);
    EXPECT_EQ(done.state, CLIENT_STATE_SYNRR_OK);
    // The buffer must be released on completion, or it would leak and the next exchange would
    // start with stale pieces.
    EXPECT_EQ(SYNRR_PACK_BUNDLE, nullptr);
    EXPECT_EQ(client.synrr_len, reply.size());
}

TEST_F(HandshakeTest, AFragmentOfANewExchangeDiscardsTheOlderOne) {
    UpTo(CLIENT_STATE_WAIT_SYNRR);
    const Bytes old_reply = gw_.SynReply();
    const std::vector<Bytes> old_parts = Gateway::Fragments(old_reply, {60});
    EXPECT_EQ(driver_.Datagram(old_parts[0]).result, 0);
    // The next exchange: a new counter, its own reply.
    Bytes reply = old_reply;
    // Byte 8 is the counter that tells exchanges apart; the cast lets 255 wrap to 0.
    reply[8] = static_cast<uint8_t>(reply[8] + 1);
    // The changed byte breaks the checksum, so it is computed again before the message is cut up.
    gw_.Reseal(reply);
    const std::vector<Bytes> parts = Gateway::Fragments(reply, {60});
    // This is the second piece of the new exchange. It pushes out the first piece of the old one,
    // which was waiting.
    EXPECT_EQ(driver_.Datagram(parts[1]).result, 0);
    // The old exchange's rest starts over and does not mix in.
    EXPECT_EQ(driver_.Datagram(old_parts[1]).result, 0);
    // Had the old first piece survived, the old second piece would have completed the message
    // here. Both pieces sent since are tails, so the client still waits.
    EXPECT_EQ(client.state, CLIENT_STATE_WAIT_SYNRR);
    // Sending the old first piece again completes the old exchange, which shows that its second
    // piece was kept after replacing the new exchange's.
    const FilterAnswer a = driver_.Datagram(old_parts[0]);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.state, CLIENT_STATE_SYNRR_OK);
    EXPECT_EQ(SYNRR_PACK_BUNDLE, nullptr);
}

// Fragments whose offsets and announced TLV length add up to more than the
// 16384-byte reassembly buffer: each is refused before anything is copied,
// nothing stays held, and the real reply still completes afterwards.
struct OverrunCase {
    const char* name;
    // Written to offset 6 of the head. The announced total is this value plus 36: 65535 + 36 =
    // 65571 and 32719 + 36 = 32755.
    uint16_t tlv_len;
    // Offsets count bytes behind the 12-byte head that every piece repeats. Offset 1 with length
    // 16383 ends at 12 + 1 + (16383 - 12) = 16384.
    std::vector<std::pair<uint16_t, uint32_t>> fragments;  // offset, datagram length
};

// Each piece taken alone ends within the 16384 bytes, so checking only where a piece ends would
// let them all in. It is the announced total that gives them away.
const OverrunCase kOverruns[] = {
    // 16384 + 16371 + 16370 + 16369 + 77 = 65571: the largest total announced.
    {"FiveFragments", 65535, {{0, 16384}, {1, 16383}, {2, 16382}, {3, 16381}, {4, 89}}},
    // 16384 + 16371 = 32755.
    {"TwoFragments", 32719, {{0, 16384}, {1, 16383}}},
};

class ReassemblyOverrunTest : public HandshakeTest,
                              public ::testing::WithParamInterface<OverrunCase> {};

TEST_P(ReassemblyOverrunTest, AnAnnouncedTotalAboveTheBufferIsRefused) {
    UpTo(CLIENT_STATE_WAIT_SYNRR);
    const Bytes reply = gw_.SynReply();
    for (const auto& [offset, length] : GetParam().fragments) {
        Bytes f(length, 0x5A);
        // The first 12 bytes are the real reply's head, so the piece belongs to the awaited
        // exchange and is not turned away for its magic, kind or counter before the size check.
        std::copy(reply.begin(), reply.begin() + 12, f.begin());
        PutLe16(f, 6, GetParam().tlv_len);
        PutLe16(f, 10, offset);
        const FilterAnswer a = driver_.Datagram(f);
        EXPECT_EQ(a.result, SYN_BAD_FRAGMENT) << "offset " << offset;
        EXPECT_EQ(a.state, CLIENT_STATE_WAIT_SYNRR);
        EXPECT_EQ(client.synrr_len, 0u);
        // Checked after each piece, not just at the end: a refused piece must neither open a
        // buffer nor leave bytes that a later one could add to.
        EXPECT_EQ(SYNRR_PACK_BUNDLE, nullptr);
    }
    // The real reply comes whole, after the refusals, and must find the client as if none of them
    // had arrived.
    const FilterAnswer a = driver_.Datagram(reply);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.state, CLIENT_STATE_SYNRR_OK);
}

INSTANTIATE_TEST_SUITE_P(Table, ReassemblyOverrunTest, ::testing::ValuesIn(kOverruns),
                         [](const auto& info) { return std::string(info.param.name); });

// A message of exactly the buffer's size is still reassembled (its CRC is
// then checked over the whole buffer and, here, found wrong).
TEST_F(HandshakeTest, AMessageOfExactlyTheBufferSizeIsReassembled) {
    UpTo(CLIENT_STATE_WAIT_SYNRR);
    const Bytes reply = gw_.SynReply();
    const uint32_t total = CLIENT_MSG_BUF_SIZE;
    // The first piece holds 8000 bytes including its head. The second holds a 12-byte head and the
    // rest: 12 + 16384 - 8000 = 8396 bytes, of which 8384 are content.
    Bytes first(8000, 0x5A), second(12 + total - 8000, 0x5A);
    for (Bytes* f : {&first, &second}) {
        std::copy(reply.begin(), reply.begin() + 12, f->begin());
        // 16384 - 36 = 16348 is the element length that announces a total equal to the buffer, the
        // largest value that may pass.
        PutLe16(*f, 6, static_cast<uint16_t>(total - 36));
    }
    PutLe16(first, 10, 0);
    // The offset leaves out the head: 8000 - 12 = 7988, and 12 + 7988 + 8384 = 16384 ends exactly
    // at the buffer's end.
    PutLe16(second, 10, 8000 - 12);
    // The tail comes first, so the buffer is filled to its last byte before the beginning is
    // known.
    EXPECT_EQ(driver_.Datagram(second).result, 0);
    const FilterAnswer a = driver_.Datagram(first);
    // The checksum error is the proof wanted here: it can be reached only after all pieces were
    // joined, whereas a size refusal would answer SYN_BAD_FRAGMENT.
    EXPECT_EQ(a.result, SYN_BAD_CHECKSUM);
    EXPECT_EQ(client.synrr_len, total);
    EXPECT_EQ(SYNRR_PACK_BUNDLE, nullptr);
}

// ---- damaged and hostile messages (those of the SYN RR: reply_refusal_test.cpp)

enum class Step { Confirm, ConnectKeys, MasterKey, Request, SynOk };

struct DamageCase {
    const char* name;
    Step step;
    // For most steps this changes real input in place. For the SYN OK step only the size it leaves
    // matters, as that becomes the output capacity.
    std::function<void(Bytes&, Gateway&)> damage;  // on the message or request data
    int32_t result;
    // True repairs the message after the damage, so the check behind the checksum is the one that
    // answers. False is for rows where the broken checksum, MAC or length is itself the subject.
    // Only the confirmation step reads it.
    bool reseal = true;
    // The handshake settings used to reach the starting state, for rows that need another mode
    // than the default.
    Road road = {};
};

Road Mode10() {
    Road s;
    s.mode = 0x10;
    return s;
}

class DamageTest : public HandshakeTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, AnswersAndLeavesTheStateAsItWas) {
    const DamageCase& c = GetParam();
    // The state in which each step is allowed. The same value is compared after the step, so a
    // refusal that moved the state on or back would show.
    const uint8_t before = c.step == Step::Confirm ? CLIENT_STATE_SYNOK_BUILT
                           : c.step == Step::ConnectKeys ? CLIENT_STATE_SYNOKF_OK
                           : c.step == Step::MasterKey ? CLIENT_STATE_SYNRR_OK
                           : c.step == Step::SynOk ? CLIENT_STATE_SYNRR_OK
                                                   : CLIENT_STATE_CONFIGURED;
    UpTo(before, c.road);
    // Copies taken before the damage, because the fields themselves may be overwritten by the
    // step.
    const Bytes master = Field(client.master_key, 32);
    const Bytes base = Field(client.base_key, 32);
    FilterAnswer a;
    switch (c.step) {
        case Step::Confirm: {
            Bytes m = gw_.SynConfirm();
            c.damage(m, gw_);
            if (c.reseal) {
                gw_.Reseal(m);
            }
            a = driver_.Datagram(m);
            break;
        }
        case Step::ConnectKeys: {
            Bytes d = KeyRequest();
            c.damage(d, gw_);
            a = FilterRequest(10, d);
            // This step reports through ret; it is copied so that one comparison at the end serves
            // all steps.
            a.result = a.ret;
            break;
        }
        case Step::MasterKey: {
            Bytes d = gw_.public_key();
            c.damage(d, gw_);
            a = FilterRequest(31, d);
            break;
        }
        case Step::Request: {
            Bytes d = driver_.Material(false);
            c.damage(d, gw_);
            // The output capacity is at least 20000 while the input length stays that of the data.
            // A refusal can then come only from the material, not from a record too small for the
            // answer.
            a = FilterRequest(6, d, std::max<size_t>(d.size(), 20000), d.size());
            // A negative ret means the request was refused as a whole, and takes precedence over
            // the result in the answer.
            if (a.ret < 0) {
                a.result = a.ret;
            }
            break;
        }
        case Step::SynOk: {
            Bytes d;
            c.damage(d, gw_);
            // No input is sent; the size of d is passed as capacity, 100 bytes in the table's row.
            a = FilterRequest(9, {}, static_cast<uint32_t>(d.size()), 0);
            a.result = a.ret;
            break;
        }
    }
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(client.state, before);
    // Until the agreement succeeds, the master key field holds the client's private key. When the
    // agreement fails with -1 that key must not stay behind, so the field has to differ from both
    // its old content and the private key. A key of the wrong length answers -9 and is not covered
    // by this.
    if (c.step == Step::MasterKey && c.result == -1) {
        EXPECT_NE(Field(client.master_key, 32), master) << "the private key is overwritten";
        EXPECT_NE(Field(client.master_key, 32), driver_.private_key());
    }
    // In the other steps the field must come through a refusal unchanged, or the real message
    // could no longer complete the handshake.
    if (c.step != Step::MasterKey) {
        EXPECT_EQ(Field(client.master_key, 32), master) << "the master key stays";
    }
    EXPECT_EQ(Field(client.base_key, 32), base);
}

// Rows give name, step, damage and expected answer, then optionally reseal and road.
// RequestLengthAbove65535 announces 0x10030, whose low 16 bits are 0x30 = 48: a length cut to 16
// bits would look plausible, so the full word must be checked.
const DamageCase kDamage[] = {
    // SYN OKF
    {"ConfirmMac", Step::Confirm, [](Bytes& m, Gateway&) { Flip(m, 42); }, -8, false},
    {"ConfirmCrc", Step::Confirm, [](Bytes& m, Gateway&) { Flip(m, 80); }, -8, false, Mode10()},
    {"ConfirmLength", Step::Confirm, [](Bytes& m, Gateway&) { m.push_back(0); }, 4, false},
    {"ConfirmMagic", Step::Confirm, [](Bytes& m, Gateway&) { Flip(m, 1); }, -14},
    {"ConfirmKind", Step::Confirm, [](Bytes& m, Gateway&) { m[4] = 9; }, -1},
    {"ConfirmBlockMissing", Step::Confirm, [](Bytes& m, Gateway&) { m[ElementAt(m, 0x14)] = 0x15; },
     7},
    {"ConfirmElementsEmpty", Step::Confirm,
     [](Bytes& m, Gateway&) {
         // Leaves the 52 bytes in front of the elements and sets the element length to 0 to match,
         // so the message is consistent and only the absent block can be the reason to refuse it.
         m.resize(52);
         PutLe16(m, 6, 0);
     },
     7},
    {"ConfirmBlockVersion0200", Step::Confirm,
     [](Bytes& m, Gateway& g) {
         // The block is changed, given a new MAC, encrypted again and put back in place. Both
         // protections hold, so the version word at 4 is the only thing wrong. The + 4 below skips
         // the element's own head.
         Bytes block = g.ConfigBlock();
         PutLe16(block, 4, 0x0200);
         const Bytes sealed = g.EncryptConfirmValue(0x14, g.MacConfigBlock(block));
         std::copy(sealed.begin(), sealed.end(), m.begin() + static_cast<long>(ElementAt(m, 0x14)) + 4);
     },
     6},
    {"ConfirmBlockMac", Step::Confirm, [](Bytes& m, Gateway&) { Flip(m, ElementAt(m, 0x14) + 4); },
     -8},
    {"ConfirmBlockLengthField", Step::Confirm,
     [](Bytes& m, Gateway& g) {
         Bytes block = g.ConfigBlock();
         // The block claims four bytes more than it has, while the element around it keeps its
         // true length. Trusting the inner field would read past the block.
         PutLe16(block, 6, static_cast<uint16_t>(block.size() + 4));
         const Bytes sealed = g.EncryptConfirmValue(0x14, g.MacConfigBlock(block));
         std::copy(sealed.begin(), sealed.end(), m.begin() + static_cast<long>(ElementAt(m, 0x14)) + 4);
     },
     7},
    {"ConfirmOver16384Bytes", Step::Confirm,
     [](Bytes& m, Gateway& g) {
         // The additional element alone is longer than the 16384-byte message buffer. It is
         // optional (flag 0), so its unknown type is no reason for refusal.
         g.options().confirm_extra = {{0x60, 0, Bytes(16400, 0)}};
         m = g.SynConfirm();
     },
     4},
    {"ConfirmBlockOver1040Bytes", Step::Confirm,
     [](Bytes& m, Gateway& g) {
         // The entries alone take up the 1040 bytes, and the block's own head comes on top of
         // them.
         g.options().config_entries.assign(1040, 0);
         m = g.SynConfirm();
     },
     7},
    // Connection keys
    {"ConnectKeys83Bytes", Step::ConnectKeys, [](Bytes& d, Gateway&) { d.resize(83); }, -9},
    {"ConnectKeysWrongUnwrapKey", Step::ConnectKeys, [](Bytes& d, Gateway&) { Flip(d, 50); }, -8,
     true, Mode10()},
    // Master key
    {"MasterKeyShort", Step::MasterKey, [](Bytes& d, Gateway&) { d.resize(63); }, -9},
    {"MasterKeyOffTheCurve", Step::MasterKey, [](Bytes& d, Gateway&) { Flip(d, 40); }, -1},
    {"MasterKeySmallOrder", Step::MasterKey, [](Bytes& d, Gateway&) { d = Hex(kSmallOrderPoint); },
     -1},
    // SYN request material
    {"RequestPrivateKey31Bytes", Step::Request, [](Bytes& d, Gateway&) { PutLe32(d, 12, 31); }, -9},
    {"RequestAux1027Bytes", Step::Request,
     [](Bytes& d, Gateway&) {
         PutLe32(d, 16, 1027);
         // The data grows together with the length word, so the refusal is for the limit and not
         // for data that runs short.
         d.resize(d.size() + 1007, 0);
     },
     -9},
    {"RequestLengthsPastTheData", Step::Request, [](Bytes& d, Gateway&) { d.resize(d.size() - 1); },
     -9},
    {"RequestLengthAbove65535", Step::Request,
     [](Bytes& d, Gateway&) { PutLe32(d, 0, 0x10030); }, -9},
    {"RequestMessageOver16384", Step::Request,
     [](Bytes& d, Gateway&) {
         PutLe32(d, 8, 16400);
         // 16400 - 64 = 16336 bytes are added to a message of 64, so the data is as long as its
         // words say and just the size limit is left to refuse it.
         d.insert(d.begin() + 28 + 48 + 64, 16400 - 64, 0x51);
     },
     -9},
    {"RequestTruncatedHead", Step::Request, [](Bytes& d, Gateway&) { d.resize(27); }, -9},
    // SYN OK that does not fit
    {"SynOkCapacity", Step::SynOk, [](Bytes& d, Gateway&) { d.resize(100); }, -3},
};

INSTANTIATE_TEST_SUITE_P(Table, DamageTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });


// One datagram from the gateway's address while the client waits: a SYN RR
// of the mode that draws the client's nonce, asking for variant C, which
// this client lacks. Refused, it leaves the nonce the SYN request carried,
// and the gateway's real reply after it completes the handshake.
TEST_F(HandshakeTest, ARefusedReplyKeepsTheNonceAndTheRealReplyCompletes) {
    Road s;
    s.auth = 0;  // credentials: the reply needs no key agreement
    s.variant_b = true;
    s.variant_c = false;
    UpTo(CLIENT_STATE_WAIT_SYNRR, s);
    const Bytes nonce = Field(client.client_nonce, 16);
    // Mode and flags are remembered too, because reading a reply could set them before the reply
    // is found unacceptable.
    const uint8_t mode = client.crypto_mode, proto = client.proto_flags;

    Bytes forged(40, 0);
    PutLe32(forged, 0, gwsim::kMagic);
    forged[4] = SYN_KIND_REPLY;
    forged[5] = 0x10;
    // The element length is 4, the bare head of one empty element: 36 + 4 = 40 bytes in all.
    PutLe16(forged, 6, 4);
    // The gateway's current counter makes the message pass as part of the awaited exchange.
    forged[8] = gw_.counter();
    PutLe32(forged, 28, 0x18e);
    forged[32] = 0x42;  // an empty signature element
    // A valid checksum brings the message as far as the choice of variant, where it is to be
    // refused.
    gw_.Reseal(forged);
    EXPECT_EQ(driver_.Datagram(forged).result, SYN_NOT_HANDSHAKE);
    EXPECT_EQ(client.state, CLIENT_STATE_WAIT_SYNRR);
    EXPECT_EQ(Field(client.client_nonce, 16), nonce);
    EXPECT_EQ(client.crypto_mode, mode);
    EXPECT_EQ(client.proto_flags, proto);

    Reply();
    Ok();
    // The gateway ties the session to the nonce of the request. A nonce redrawn for the refused
    // reply would show up here.
    EXPECT_EQ(gw_.syn_ok().client_nonce, nonce);
    Confirm();
    EXPECT_EQ(Connect().state, CLIENT_STATE_CONNECTED);
}

TEST_F(HandshakeTest, ASynRequestThatDoesNotFitTheRecordAnswersMinus3) {
    UpTo(CLIENT_STATE_CONFIGURED);
    AuxInfo aux;
    aux.b[4] = 0x10;  // certificate-less: the message outgrows the material
    ASSERT_EQ(driver_.StoreAuxInfo(aux).result, 0);
    const Bytes m = driver_.Material(true);
    // The record is just as large as the input, and the request built from it is larger, which
    // gives -3.
    const FilterAnswer a = FilterRequest(6, m, static_cast<uint32_t>(m.size()));
    EXPECT_EQ(a.ret, -3);
    // The failed attempt leaves the state alone, so the same request can be repeated below with
    // more room.
    EXPECT_EQ(client.state, CLIENT_STATE_CONFIGURED);
    driver_.capacity = 400;
    const FilterAnswer b = driver_.SynRequest(true);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(b.word16, 12u);
    EXPECT_EQ(b.port, 87u);
    EXPECT_EQ(b.port2, 2000u);
    // The client keeps its own copy of the request, by which it can recognise the datagram when
    // the service sends it.
    EXPECT_EQ(Part(b.data, 0, b.datalen), Field(client.caught_syn, client.caught_syn_len));
    // The copy is valid for 182 ticks from now.
    EXPECT_EQ(client.caught_syn_due, static_cast<uint32_t>(curtick) + 182);
}

TEST_F(HandshakeTest, ACertificateLessRequestCarriesTheAuxiliaryValues) {
    Prepare();
    AuxInfo aux;
    aux.b[4] = 0x10;
    ASSERT_EQ(driver_.StoreAuxInfo(aux).result, 0);
    const FilterAnswer a = driver_.SynRequest(false, true);
    ASSERT_EQ(a.result, 0);
    const Bytes m = Part(a.data, 0, a.datalen);
    // Elements have a 4-byte head and follow each other from offset 32: 36 + 64 = 100, 104 + 32 =
    // 136 and 140 + 4 = 144 are where the next ones begin.
    EXPECT_EQ(m[32], 0x41);
    EXPECT_EQ(Part(m, 36, 64), driver_.public_key());
    EXPECT_EQ(m[100], 0x47);
    EXPECT_EQ(Part(m, 104, 32), Part(aux.b, 136, 32));
    EXPECT_EQ(m[136], 0x46);
    EXPECT_EQ(Part(m, 140, 4), Part(aux.b, 168, 4));
    EXPECT_EQ(m[144], 0x19);
    // The private key waits in the master key field until the reply allows the agreement to
    // replace it.
    EXPECT_EQ(Field(client.master_key, 32), driver_.private_key());
    EXPECT_TRUE(gw_.ReadSynRequest(m)) << gw_.error();
}

TEST_F(HandshakeTest, AuxiliaryInformationChecksItsKindWordAndStrings) {
    Prepare();
    AuxInfo bad_kind;
    PutLe32(bad_kind.b, 0, 0);
    EXPECT_EQ(driver_.StoreAuxInfo(bad_kind).result, -13);
    EXPECT_EQ(driver_.StoreAuxInfo(AuxInfo().String(3, "")).result, -12);
    // One byte less than 172, where the last fixed value read in the test above ends (168 + 4).
    EXPECT_EQ(FilterRequest(25, Bytes(171, 0)).ret, -2);
    // Kind bit 7 clears bits 4 and 5 of the configuration's byte 2.
    client.config[2] = 0x3F;
    AuxInfo aux;
    // 0x82 has bit 7 set. The mask removes 0x30 from 0x3F, which leaves 0x0F.
    PutLe32(aux.b, 0, 0x82);
    EXPECT_EQ(driver_.StoreAuxInfo(aux).result, 0);
    EXPECT_EQ(client.config[2], 0x0F);
    // Built with an explicit length because the identity has zero bytes between its strings. The
    // comparison of 11 bytes includes the zero after the ten characters of "client-one".
    const std::string identity(reinterpret_cast<const char*>(client.identity), client.identity_len);
    EXPECT_EQ(identity.substr(0, 11), std::string("client-one\0", 11));
    EXPECT_NE(identity.find("client-four-is-thirty-two-bytes!"), std::string::npos);
}

// ---- notices

struct NoticeCase {
    const char* name;
    uint32_t code;
    std::vector<gwsim::Element> elements;
    int32_t result;
    std::string text;  // the result text ("" = none)
    // Whether the credentials were already cleared before the notice comes; it changes the answer
    // to code 37.
    bool creds_cleared = false;
};

class NoticeTest : public HandshakeTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NoticeTest, AnswersTheGatewaysNotice) {
    const NoticeCase& c = GetParam();
    UpTo(CLIENT_STATE_WAIT_SYNRR);
    // Set beforehand, so that a code which drops the ticket can be told from one which leaves it.
    client.ticket_set = 1;
    client.creds_cleared = c.creds_cleared ? 1 : 0;
    const FilterAnswer a = driver_.Datagram(gw_.Notice(c.code, c.elements));
    EXPECT_EQ(a.result, c.result);
    // Compared over datalen, not up to a zero: code 19 without text answers a single zero byte,
    // which is different from no text at all.
    EXPECT_EQ(std::string(a.data.begin(), a.data.begin() + a.datalen), c.text);
    // Code 1 alone ends the attempt. After the others the client still waits and can take the real
    // reply.
    EXPECT_EQ(a.state, c.code == 1 ? CLIENT_STATE_IDLE : CLIENT_STATE_WAIT_SYNRR);
    EXPECT_EQ(client.ticket_set, c.code == 19 || c.code == 34 ? 0 : 1);
    if (c.code == 19) {
        EXPECT_EQ(client.config[CFG_LOGIN], 0);
        EXPECT_EQ(client.config[CFG_SECRET], 0);
    }
    if (c.code == 1) {
        // The attempt ends as every session ends: no key stays.
        EXPECT_NE(Field(client.master_key, 32), driver_.private_key());
    }
}

// Most results are the code plus 43: 1 gives 44, 19 gives 62, 40 gives 83. Exceptions are code 41
// with 16, and code 37 with -15 once the credentials were cleared. An element with flag 2 is
// encrypted, so its text is not passed on.
const NoticeCase kNotices[] = {
    {"Code1EndsTheAttempt", 1, {}, 44, ""},
    {"Code19WithText", 19, {{0x4a, 0, Text("expired")}}, 62, "expired"},
    {"Code19WithoutText", 19, {}, 62, std::string(1, '\0')},
    {"Code24WithText", 24, {{0x48, 0, Text("see admin")}}, 67, "see admin"},
    {"Code24EncryptedTextIsNotShown", 24, {{0x48, 2, Text("xx")}}, 67, ""},
    {"Code34ForgetsTheTicket", 34, {}, 77, ""},
    {"Code37", 37, {}, 80, ""},
    {"Code37AfterCredentialsWereCleared", 37, {}, -15, "", true},
    {"Code40", 40, {}, 83, ""},
    {"Code41", 41, {}, 16, ""},
};

INSTANTIATE_TEST_SUITE_P(Codes, NoticeTest, ::testing::ValuesIn(kNotices),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandshakeTest, NoticesOutOfPlaceOrDamagedAreRefused) {
    UpTo(CLIENT_STATE_WAIT_SYNRR);
    Bytes bad_crc = gw_.Notice(40);
    // Not resealed, so the checksum no longer fits.
    bad_crc[9] ^= 1;
    EXPECT_EQ(driver_.Datagram(bad_crc).result, 4);
    Bytes long_one = gw_.Notice(40);
    // Four more bytes with a correct checksum: a notice of the wrong length gets the same answer
    // as a damaged one.
    long_one.insert(long_one.begin() + 16, 4, 0);
    gw_.Reseal(long_one);
    EXPECT_EQ(driver_.Datagram(long_one).result, 4);
    Bytes other_mode = gw_.Notice(40);
    other_mode[5] = 0x10;
    gw_.Reseal(other_mode);
    EXPECT_EQ(driver_.Datagram(other_mode).result, 36);
    EXPECT_EQ(client.state, CLIENT_STATE_WAIT_SYNRR);
    Reply();
    // Notices belong to the wait for the reply; once the reply was taken, they can no longer end
    // or change the attempt.
    EXPECT_EQ(driver_.Datagram(gw_.Notice(40)).result, -1) << "state 4 takes no notice";
    EXPECT_EQ(client.state, CLIENT_STATE_SYNRR_OK);
}

TEST_F(HandshakeTest, ProbesAskWhetherTheyCarryThisSessionsNonce) {
    UpTo(CLIENT_STATE_SYNRR_OK);
    // -1 is the answer to a probe with this session's gateway nonce, 0 the answer to one with
    // another nonce.
    EXPECT_EQ(driver_.Datagram(gw_.Probe(7, gw_.gw_nonce())).result, -1);
    EXPECT_EQ(driver_.Datagram(gw_.Probe(8, Bytes(16, 1))).result, 0);
    Bytes short_probe = gw_.Probe(8, gw_.gw_nonce());
    // The nonce was right, but a probe cut to 27 bytes is treated like a foreign one.
    short_probe.resize(27);
    EXPECT_EQ(driver_.Datagram(short_probe).result, 0);
    EXPECT_EQ(client.state, CLIENT_STATE_SYNRR_OK);
}

TEST_F(HandshakeTest, TheMagicCheckOnlyReadsTheFirstWord) {
    UpTo(CLIENT_STATE_WAIT_SYNRR);
    Bytes m = gw_.SynReply();
    // Even a complete, valid reply in the right state is only looked at by code 8; the same bytes
    // sent as a datagram would move the state on.
    EXPECT_EQ(FilterRequest(8, m).result, 0);
    EXPECT_EQ(client.state, CLIENT_STATE_WAIT_SYNRR) << "nothing is treated";
    m[0] ^= 1;
    EXPECT_EQ(FilterRequest(8, m).result, -14);
    Bytes other = gw_.Probe(1, {});
    other[0] ^= 1;
    EXPECT_EQ(driver_.Datagram(other).result, 0) << "a foreign kind-1 datagram is ignored";
}

// ---- connection keys

TEST_F(HandshakeTest, ConnectionKeysNeedState6) {
    UpTo(CLIENT_STATE_SYNOK_BUILT);
    // The confirmation has not arrived yet, so there are no agreed keys to compare the request
    // with.
    EXPECT_EQ(Connect().ret, -5);
    EXPECT_EQ(client.state, CLIENT_STATE_SYNOK_BUILT);
}

TEST_F(HandshakeTest, TheKeyMaterialOfTheRequestIsOverwrittenAtOnce) {
    UpTo(CLIENT_STATE_SYNOKF_OK);
    const FilterAnswer a = Connect();
    ASSERT_EQ(a.ret, 26);
    // The request's data area held the keys: what is left there is neither.
    const Bytes d = KeyRequest();
    // Copies of both keys, to search for in the buffer after the call.
    const Bytes send = gw_.client_session_key(), recv = gw_.gateway_session_key();
    uint8_t record[24 + 84] = {};
    std::memcpy(record + 24, d.data(), d.size());
    // The first connection moved the state on, and the step runs only from this one, so it is put
    // back for the second call.
    client.state = CLIENT_STATE_SYNOKF_OK;
    // Called directly so that the caller's buffer can be inspected afterwards. The 24 bytes in
    // front stand for the record's head.
    ASSERT_EQ(ClientSetConnectKeys(record + 24, 84), 1);
    // The keys lie at 16 and 48 of the request, which is 24 + 16 = 40 and 24 + 48 = 72 in the
    // record.
    EXPECT_NE(Bytes(record + 40, record + 72), send);
    EXPECT_NE(Bytes(record + 72, record + 104), recv);
}

struct OptionCase {
    const char* name;
    uint8_t mode;
    std::vector<gwsim::Element> extra;
    int32_t result;
    // Runs after the connection key step and looks at what it left in the client's global state.
    std::function<void()> check;
};

class ConfirmOptionTest : public HandshakeTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(ConfirmOptionTest, TheConnectionKeyStepReadsTheOptions) {
    const OptionCase& c = GetParam();
    Road s;
    s.mode = c.mode;
    // Must be set before the handshake runs, because the confirmation is built on the way.
    gw_.options().confirm_extra = c.extra;
    UpTo(CLIENT_STATE_SYNOKF_OK, s);
    EXPECT_EQ(Connect().ret, c.result);
    // A refused option leaves the client where it was. The confirmation itself was accepted with
    // these elements; they are judged only in this step.
    EXPECT_EQ(client.state, c.result == 26 ? CLIENT_STATE_CONNECTED : CLIENT_STATE_SYNOKF_OK);
    c.check();
}

Bytes Word(uint32_t v) {
    Bytes b(4);
    PutLe32(b, 0, v);
    return b;
}

// The second value of an element is its flag: an unknown type is refused with flag 1 and skipped
// with flag 0.
const OptionCase kOptions[] = {
    {"MustUnderstandUnknownElement", 0x11, {{0x77, 1, Bytes{1, 2}}}, -14,
     [] { EXPECT_EQ(Le32(Field(client.ctl_send_key, 4), 0), 0u) << "no key installed"; }},
    {"UnknownElementMayBeIgnored", 0x11, {{0x77, 0, Bytes{1, 2}}}, 26, [] {}},
    {"ElementsOfTheWrappedLayoutAreFoundAfterTheKey", 0x10,
     {{0x11, 2, Word(0x1111)}, {0x34, 2, Word(0x3434)}}, 26,
     [] {
         EXPECT_EQ(client.gw_tlv11, 0x1111u);
         EXPECT_EQ(client.gw_tlv34, 0x3434u);
     }},
    {"AccessLevelRaisesItsEvent", 0x11, {{0x35, 2, Bytes{9}}, {0x33, 2, Bytes(24, 0x33)}}, 26,
     [] {
         EXPECT_EQ(client.access_level, 9);
         // The element has 24 bytes; the first 20 are compared.
         EXPECT_EQ(Field(client.gw_access_info, 20), Bytes(20, 0x33));
     }},
    {"LocalFilterValueSetsTheFlagsAndItsCheckWord", 0x11, {{0x12, 2, Word(0x11)}}, 26,
     [] {
         const uint32_t flags = LoadLE32(clilcfg + LCFG_OFF_FLAGS);
         // 0x1C0 is bits 6, 7 and 8; all three must be set, whatever the other flags are.
         EXPECT_EQ(flags & 0x1C0, 0x1C0u);
         EXPECT_EQ(client.filter_mode_out & 1, 1);
         // A checksum run over data and its own check word gives a fixed remainder. It would not
         // if the flags were changed without renewing the word.
         EXPECT_EQ(FCS32(clilcfg, 32), kFcs32Residue);
     }},
    {"OutOfBandDataForTheService", 0x11, {{0x46, 2, Text("oob!")}}, 26,
     [] {
         ASSERT_NE(client.oob_pending, nullptr);
         // The held data starts with a 2-byte length, and the bytes themselves follow at 2.
         EXPECT_EQ(LoadLE16(client.oob_pending), 4);
         EXPECT_EQ(Field(client.oob_pending + 2, 4), Text("oob!"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Elements, ConfirmOptionTest, ::testing::ValuesIn(kOptions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandshakeTest, AnAccessLevelIsAnnouncedToTheService) {
    gw_.options().confirm_extra = {{0x35, 2, Bytes{3}}};
    UpTo(CLIENT_STATE_CONNECTED);
    const std::vector<int32_t> events = driver_.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), 10), events.end());
    ASSERT_EQ(driver_.Disconnect().state, CLIENT_STATE_IDLE);
    // The exact list shows that the earlier call emptied the queue: event 10 is not reported
    // again, and the disconnect adds just event 1.
    EXPECT_EQ(driver_.Events(), std::vector<int32_t>{1});
}

TEST_F(HandshakeTest, RepeatedTrailingWordsOfATypeTwoEntryAreTrimmed) {
    // Entry of type 2 with three words, then two words that repeat its last two.
    Bytes entries = {16, 0, 2, 3};
    for (uint32_t w : {0x0A000001u, 0x0A000002u, 0x0A000003u, 0x0A000002u, 0x0A000003u}) {
        const Bytes b = Word(w);
        entries.insert(entries.end(), b.begin(), b.end());
    }
    gw_.options().config_entries = entries;
    UpTo(CLIENT_STATE_CONNECTED);
    // Byte 3 of the first entry, behind 16 bytes of block head, is the count. The last two of
    // three words are repeated after the entry, so 3 - 2 = 1 remains.
    EXPECT_EQ(client.dyncfg[16 + 3], 1);
}

TEST_F(HandshakeTest, TheSynOkfKeepsTicketReasonAndServerText) {
    gw_.options().confirm_extra = {{0x18, 2, Bytes(16, 0x7E)}, {0x1c, 2, Word(12)},
                                   {0x4d, 2, Text("welcome")}};
    UpTo(CLIENT_STATE_SYNOKF_OK);
    EXPECT_EQ(client.ticket_set, 1);
    EXPECT_EQ(Field(client.ticket, 16), Bytes(16, 0x7E));
    EXPECT_EQ(client.session_reason, 12u);
    ASSERT_NE(client.server_text, nullptr);
    // The element has no terminating zero, so the client must have added one for this comparison
    // to end.
    EXPECT_STREQ(client.server_text, "welcome");
}

// ---- transport settings (codes 18 to 20)

TEST_F(HandshakeTest, TransportSettingsChooseTheStateAndKeepTheProxy) {
    UpTo(CLIENT_STATE_CONFIGURED);
    // The proxy type lies at 4, the address at 8 and the port at 12: 14 bytes in all.
    Bytes tcp(14, 0);
    PutLe32(tcp, 0, 1);
    PutLe32(tcp, 4, 2);
    PutLe32(tcp, 8, 0x0A000077);
    PutLe16(tcp, 12, 3128);
    EXPECT_EQ(FilterRequest(18, tcp).state, CLIENT_STATE_SYN_BUILT);
    EXPECT_EQ(p_UseProxy, 1);
    EXPECT_EQ(p_ProxyState, 18);
    EXPECT_EQ(p_TCPProxyIP, 0x0A000077u);
    EXPECT_EQ(p_TCPProxyPort, 3128);
    EXPECT_EQ(p_ProxyType, 2u);
    EXPECT_EQ(proxifynotstdftpport, 1u);
    // Dropping another proxy changes nothing; this one ends the attempt.
    Bytes drop(6, 0);
    // Same port but another address: both must match before the proxy is dropped.
    PutLe32(drop, 0, 0x0A000078);
    PutLe16(drop, 4, 3128);
    EXPECT_EQ(FilterRequest(20, drop).state, CLIENT_STATE_SYN_BUILT);
    PutLe32(drop, 0, 0x0A000077);
    // One byte short of address and port. It is refused before the matching request, so the proxy
    // is still there to be dropped.
    EXPECT_EQ(FilterRequest(20, Bytes(5, 0)).ret, -4);
    EXPECT_EQ(FilterRequest(20, drop).state, CLIENT_STATE_IDLE);
    EXPECT_EQ(p_UseProxy, 0);
    EXPECT_EQ(p_ProxyState, 20);

    Bytes udp(12, 0);
    PutLe32(udp, 0, 0x0A000005);
    PutLe32(udp, 4, 0x0A000099);
    PutLe16(udp, 8, 5000);
    PutLe16(udp, 10, 1080);
    EXPECT_EQ(FilterRequest(19, udp).state, CLIENT_STATE_WAIT_SYNRR);
    EXPECT_EQ(p_ProxyState, 19);
    EXPECT_EQ(p_UDPProxyIP, 0x0A000099u);
    EXPECT_EQ(p_UDPProxyPort, 1080);
    EXPECT_EQ(FilterRequest(19, Bytes(11, 0)).ret, -4);
    // The UDP proxy has its own variables and does not switch on the TCP proxy's flag.
    EXPECT_EQ(p_UseProxy, 0);
    // Type 3 is not accepted, although the length and the other fields are those that passed
    // above.
    PutLe32(tcp, 4, 3);
    EXPECT_EQ(FilterRequest(18, tcp).ret, -4);
}

// ---- the service's own exchange (code 7)

TEST_F(HandshakeTest, RequestAndAnswerOfCode7PassForTheirTime) {
    Prepare();
    const FilterAnswer a = driver_.SynRequest(true);
    ASSERT_EQ(a.result, 0);
    const Bytes request = Part(a.data, 0, a.datalen);
    // The gateway has to read the request first, since its reply below answers this one.
    ASSERT_TRUE(gw_.ReadSynRequest(request));
    const Bytes mac = {0x02, 0, 0, 0, 0, 0x01}, host = {0x02, 0, 0, 0, 0, 0x0A};
    const Bytes out = EthernetFrame(mac, host, 0x0800,
                                    Ipv4Udp(kHandshakeAdapterIp, 0xC0A80001, 40000, 87, request));
    const Bytes in = EthernetFrame(
        host, mac, 0x0800, Ipv4Udp(0xC0A80001, kHandshakeAdapterIp, 87, 40000, gw_.SynReply()));
    // Until the deadline both pass untouched: the reply is recognised as a
    // handshake answer without being treated.
    for (int tick = 0; tick < 182; ++tick) {
        // Frames pass at ticks 0, 60, 120, 180 and 181, the last one directly before the deadline.
        if (tick % 60 == 0 || tick == 181) {
            EXPECT_EQ(kglue::Inject(eth0_->netdev, 1, out), RECV_PASS) << tick;
            EXPECT_EQ(kglue::Inject(eth0_->netdev, 0, in), RECV_PASS) << tick;
        }
        // The test moves the clock by hand, so after 182 rounds it stands exactly on the deadline.
        INC_CURTICK();
    }
    EXPECT_EQ(client.state, CLIENT_STATE_SYN_BUILT) << "nothing was treated";
    EXPECT_EQ(static_cast<uint32_t>(curtick), client.caught_syn_due);
    // Configuration (code 3) clears the deadline.
    client.caught_syn_due = static_cast<uint32_t>(curtick) + 5;
    ASSERT_EQ(driver_.Configure(Config()).result, 0);
    EXPECT_EQ(client.caught_syn_due, 0u);
}

// ---- the packet path's questions

TEST_F(HandshakeTest, TheOutboundPathLearnsTheServicesPortFromItsOwnRequest) {
    UpTo(CLIENT_STATE_WAIT_SYNRR);
    // The client's own stored request, which the outbound path has to recognise inside the frame.
    const Bytes request = Field(client.syn_buf, client.syn_len);
    Bytes frame = EthernetFrame(Bytes(6, 2), Bytes(6, 4), 0x0800,
                                Ipv4Udp(kHandshakeAdapterIp, 0xC0A80001, 40123, 87, request));
    IPPacket p = PacketRecord(frame, nullptr, nullptr, -1);
    EXPECT_EQ(ClientIsSendInitVPNPack(&p), 1);
    // The source port is learned here, and answers are later matched against it.
    EXPECT_EQ(client.local_port, 40123);
    // The same request to port 88 is not the client's handshake, and its source port must not
    // replace the learned one.
    Bytes other = EthernetFrame(Bytes(6, 2), Bytes(6, 4), 0x0800,
                                Ipv4Udp(kHandshakeAdapterIp, 0xC0A80001, 40124, 88, request));
    IPPacket q = PacketRecord(other, nullptr, nullptr, -1);
    EXPECT_EQ(ClientIsSendInitVPNPack(&q), 0);
    EXPECT_EQ(client.local_port, 40123);

    // An answer from port 87 to that port, of the kind the state expects.
    Bytes answer =
        EthernetFrame(Bytes(6, 4), Bytes(6, 2), 0x0800,
                      Ipv4Udp(0xC0A80001, kHandshakeAdapterIp, 87, 40123, gw_.SynReply()));
    IPPacket r = PacketRecord(answer, nullptr, nullptr, -1);
    // This only asks the question and treats nothing, so the state is still the same for the two
    // packets below.
    EXPECT_EQ(ClientIsRecvInitVPNPack(&r), 1);
    Bytes notice =
        EthernetFrame(Bytes(6, 4), Bytes(6, 2), 0x0800,
                      Ipv4Udp(0xC0A80001, kHandshakeAdapterIp, 87, 40123, gw_.Notice(40)));
    IPPacket n = PacketRecord(notice, nullptr, nullptr, -1);
    // While waiting for the reply a notice is expected as well, since the gateway may refuse the
    // request with one.
    EXPECT_EQ(ClientIsRecvInitVPNPack(&n), 1);
    Bytes confirm =
        EthernetFrame(Bytes(6, 4), Bytes(6, 2), 0x0800,
                      Ipv4Udp(0xC0A80001, kHandshakeAdapterIp, 87, 40123, gw_.SynConfirm()));
    IPPacket c = PacketRecord(confirm, nullptr, nullptr, -1);
    EXPECT_EQ(ClientIsRecvInitVPNPack(&c), 0) << "a confirmation is not expected in state 3";
}

}  // namespace
}  // namespace ktest
