// The control entry and the dispatcher: every code of a table of
// (code, request, capacity) -> (return, result field, reply), and the
// length rules of the entry itself.
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "Device.h"
#include "DrvSettings.h"
#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_ctl.h"
#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_vmem.h"
#include "control_request.h"
#include "gost/msk_drv.h"
#include "gost/zorvrand.h"
#include "kernel_test.h"

namespace ktest {
namespace {

// Appends the parts in order without padding, so expected replies can be written field by field.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Le16Bytes(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// The module is loaded after the base set-up, so each test starts with a running filter core; one
// test below unloads it again.
class ControlTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        LoadModule();
    }
};

// One row of the dispatcher table. An empty capacity or datalen means the size of data. ret is
// word0 of the answer and result is the field in the record header, so a request can fail in
// either one: ret -4 with result 0, or ret 24 with result -4.
struct CtlCase {
    const char* name;
    uint32_t code;
    std::function<void()> setup;
    Bytes data;
    std::optional<uint32_t> capacity;
    std::optional<uint32_t> datalen;
    int32_t ret;
    int32_t result;
    uint32_t datalen_out;
    Bytes reply;  // the data area starts with these bytes
    // Runs last, for effects that the reply does not show, such as changed globals.
    std::function<void(const FilterAnswer&)> check = nullptr;
};

class DispatchTest : public ControlTest, public ::testing::WithParamInterface<CtlCase> {};

// Runs setup, sends the request once and compares the header fields, then the start of the data
// area, then the row's own check.
TEST_P(DispatchTest, Answers) {
    const CtlCase& c = GetParam();
    if (c.setup) {
        c.setup();
    }
    const FilterAnswer a = FilterRequest(c.code, c.data, c.capacity, c.datalen);
    EXPECT_EQ(a.entry, 0);
    EXPECT_EQ(a.ret, c.ret);
    EXPECT_EQ(a.magic, 0x0209);
    // Compared with the state after the request, since a code such as 34 changes it while it is
    // handled.
    EXPECT_EQ(a.state, client.state);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.datalen, c.datalen_out);
    // Must stop the test here: the next line builds a range of c.reply.size() bytes from a.data
    // and would run past its end if the reply were longer.
    ASSERT_GE(a.data.size(), c.reply.size());
    EXPECT_EQ(Bytes(a.data.begin(), a.data.begin() + c.reply.size()), c.reply);
    if (c.check) {
        c.check(a);
    }
}

// GoogleTest uses this as the test name suffix, so row names must be unique and hold only letters,
// digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<CtlCase>& info) {
    return info.param.name;
}

// ---- codes 0, 1, 2

Bytes InfoReply() {
    // Six words and two 32-byte texts make 24 + 64 = 88 bytes, the capacity the Info row passes
    // with and InfoNoRoom misses by one. The words 3, 0x11 and 0x22 are the values SetInfo stores.
    Bytes r = Cat({Le32Bytes({0, 3, 0, 0x11, 0x22, 0})});
    Bytes build(32, 0), version(32, 0);
    // Copies 24 characters into 32 zeroed bytes, so the text ends in zeros.
    std::memcpy(build.data(), "1.0 Oct 22 2026 15:05:32", 24);
    std::memcpy(version.data(), "1.0 Oct 22 2026 15:05:24", 24);
    return Cat({r, build, version});
}

void SetInfo() {
    client.keychange_error = 3;
    client.connect_time = 0x11;
    client.disconnect_time = 0x22;
}

// A pattern that differs from byte to byte, so a shifted copy shows up: byte 1 is 7, and byte 37
// is 259 cut to 3.
Bytes ConfigBytes() {
    Bytes b(268);
    for (size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<uint8_t>(i * 7);
    }
    return b;
}

void SetConfig() {
    const Bytes b = ConfigBytes();
    std::memcpy(client.config, b.data(), b.size());
    // Fills the rest of the block with another value, so a reply that copied more than 268 bytes
    // would show 0x77 where the Config row expects 1 and then the request's own 0xEE bytes.
    std::memset(client.config + 268, 0x77, sizeof(client.config) - 268);
    client.proto_flags = 0x10;
}

constexpr uint32_t kAddrX = 0x0A010203;

// Adds five addresses and gives the first six entries distinct counters. The StatCount row expects
// 6 entries afterwards, one more than is added here.
void SetStats() {
    AddNewClient(0xC0A80001, ADDR_KIND_GATEWAY);
    for (uint32_t i = 2; i <= 5; ++i) {
        // With i = 5 the address is kAddrX itself, which the StatEntry rows expect at index 5; the
        // earlier rounds add the three addresses just below it.
        AddNewClient(kAddrX + i - 5, ADDR_KIND_LEARNED);
    }
    for (uint32_t i = 0; i < 6; ++i) {
        for (uint32_t c = 0; c < STAT_COUNTERS; ++c) {
            // Entry number and counter can be read off the value: entry 5 holds 501, 502 and so
            // on, hence the 501 passed to StatBlock.
            client.stats[i].counters[c] = 100 * i + c + 1;
        }
    }
}

// The expected 72-byte reply for one entry: address, kind with three zero bytes, then eight 64-bit
// counters rising from first. A first of 0 means that all eight are zero, not that they count up
// from 0.
Bytes StatBlock(uint32_t address, uint8_t kind, uint64_t first) {
    Bytes b = Cat({Le32Bytes({address}), Bytes{kind, 0, 0, 0}});
    for (uint64_t c = 0; c < 8; ++c) {
        const uint64_t v = first ? first + c : 0;
        // Only the two low bytes are encoded, so counters must stay below 65536; 501 becomes F5 01
        // and six zeros.
        b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 0, 0, 0, 0, 0, 0});
    }
    return b;
}

// Checks entries from up to but not including to, so (5, 6) looks at entry 5 alone.
bool CountersZero(uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) {
        for (uint64_t c : client.stats[i].counters) {
            if (c != 0) {
                return false;
            }
        }
    }
    return true;
}

// ---- code 14

void SetDyncfg(uint16_t version, const Bytes& list) {
    // Leaves the client connected, so a row that needs another state must set it after this call.
    client.state = CLIENT_STATE_CONNECTED;
    std::memset(client.dyncfg, 0, sizeof(client.dyncfg));
    // The stored size counts the 16 bytes in front of the list: three words give 16 + 12 = 28. The
    // list has to fit behind them in client.dyncfg, as the copy below does not check.
    const uint16_t size = static_cast<uint16_t>(16 + list.size());
    client.dyncfg[4] = static_cast<uint8_t>(version);
    client.dyncfg[5] = static_cast<uint8_t>(version >> 8);
    client.dyncfg[6] = static_cast<uint8_t>(size);
    client.dyncfg[7] = static_cast<uint8_t>(size >> 8);
    std::memcpy(client.dyncfg + 16, list.data(), list.size());
    client.dyncfg_len = size;
}

// The leading 16-bit length includes the 4-byte element header, so a body of two words gives 12.
Bytes ControlElement(uint8_t type, uint8_t count, const Bytes& body) {
    return Cat({Le16Bytes(static_cast<uint16_t>(4 + body.size())), Bytes{type, count}, body});
}

// One chain with each element shape. Types 1 and 2 carry count addresses, type 3 uses the count
// byte as prefix length, type 4 puts two 16-bit values before its address, and type 9 is expected
// to add no record.
const Bytes kControlElements = Cat({
    ControlElement(1, 2, Le32Bytes({0x0A000001, 0x0A000002})),
    ControlElement(2, 1, Le32Bytes({0x0A000003})), ControlElement(3, 24, Le32Bytes({0xC0A80100})),
    ControlElement(4, 0, Cat({Le16Bytes(0), Le16Bytes(16), Le32Bytes({0xC0A80200})})),
    ControlElement(9, 0, Le32Bytes({0xDEADBEEF})), Bytes{0, 0, 0, 0},  // ends the chain
    ControlElement(1, 1, Le32Bytes({0x0B000001})),                     // never read
});

// Three words for each record: address, prefix length, and a last word that is 0 for type 1, 1 for
// types 2 and 3, and the second 16-bit value, 16, for type 4. Five records of 12 bytes give the 60
// in the DynListVersion300 row.
const Bytes kElementRecords = Le32Bytes({0x0A000001, 32, 0, 0x0A000002, 32, 0, 0x0A000003, 32, 1,
                                         0xC0A80100, 24, 1, 0xC0A80200, 32, 16});

// ---- code 15

void SetParameters() {
    // Gives each source field its own value, so that a swapped or shifted field in the reply is
    // visible. The connected state is required: the row without this setup expects -5.
    client.state = CLIENT_STATE_CONNECTED;
    client.dyncfg[12] = 0x03;
    StoreLE32(client.dyncfg + 8, 0x0A0B0C0D);
    client.gw_tlv11 = 11;
    client.gw_tlv12 = 12;
    std::memcpy(client.adapter_mac, "\x02\x01\x02\x03\x04\x05", 6);
    std::memset(client.gw_access_info, 0x44, sizeof(client.gw_access_info));
    client.gw_tlv34 = 34;
    client.access_level = 5;
    std::memset(client.tunnel_group, 'g', sizeof(client.tunnel_group));
    std::memset(client.config + 420, 'A', 128);
    std::memset(client.config + 564, 'B', 128);
}

// The parts add up to 16 + 6 + 20 + 4 + 1 + 21 + 128 + 128 = 324 bytes with no padding between
// them; a capacity of 323 is expected to give -2.
Bytes ParameterReply() {
    return Cat({Le32Bytes({1, 11, 12, 0x0A0B0C0D}), Bytes{2, 1, 2, 3, 4, 5}, Bytes(20, 0x44),
                Le32Bytes({34}), Bytes{5}, Bytes(21, 'g'), Bytes(128, 'A'), Bytes(128, 'B')});
}

// ---- codes 13, 41, 42

void SetUpdateAnswer(uint32_t m) {
    // Each byte of the three values is different, so the reply shows order and width: 7 6 5 4,
    // then 3 2, then 1. With m = 3 the reply is 12 bytes of header and 9 8 7, hence ret 24 + 15 =
    // 39.
    updwaitans.flags = UPDWAIT_PENDING;
    updwaitans.value_a = 1;
    updwaitans.value_b = 0x0203;
    updwaitans.value_c = 0x04050607;
    updwaitans.length = m;
    for (uint32_t i = 0; i < m; ++i) {
        // The value wraps below zero for i above 9, which only matters for the row with 100 bytes,
        // where nothing is copied out.
        updwaitans.answer[i] = static_cast<uint8_t>(9 - i);
    }
}

// Stores a pending message as a block with a 16-bit length in front of the bytes. The block is
// handed to client.oob_pending and is not freed here.
void SetOob(const Bytes& bytes) {
    // The allocation is made under the packet lock, and the lock is released before the assertion,
    // which may leave this function early.
    DrvFilterLock(FILTER_LOCK_PACKET);
    auto* block = static_cast<uint8_t*>(MVAlloc(static_cast<uint32_t>(2 + bytes.size())));
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    ASSERT_NE(block, nullptr);
    StoreLE16(block, static_cast<uint16_t>(bytes.size()));
    std::memcpy(block + 2, bytes.data(), bytes.size());
    client.oob_pending = block;
}

// Null means connected but without a text, while an empty string gives a one-byte block holding
// just the terminator. The rows tell the two apart: -2 for null, -3 for empty.
void SetServerText(const char* text) {
    client.state = CLIENT_STATE_CONNECTED;
    if (!text) {
        return;
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    // One byte more than the text, for the terminator that strcpy writes; "hello" takes 6, the
    // datalen its row expects.
    auto* block = static_cast<char*>(MVAlloc(static_cast<uint32_t>(std::strlen(text) + 1)));
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    ASSERT_NE(block, nullptr);
    std::strcpy(block, text);
    client.server_text = block;
}

// ---- code 38

Bytes HostList(std::initializer_list<Bytes> names) {
    // Two filler bytes come first, so a reader that took them for a length would find 0xFFFF and
    // fail the rows.
    Bytes out = {0xFF, 0xFF};  // skipped
    for (const Bytes& n : names) {
        out = Cat({out, Le16Bytes(static_cast<uint16_t>(n.size())), n});
    }
    return out;
}

// Collects the used slots in slot order and passes over null ones, so gaps in the table do not
// affect the comparison.
std::vector<std::string> AllowedHosts() {
    std::vector<std::string> out;
    for (const char* h : allowed_hosts) {
        if (h) {
            out.emplace_back(h);
        }
    }
    return out;
}

// Fixed, non-repeating bytes, so a seed copied from the wrong offset would not match: byte 0 is 1,
// byte 1 is 14, byte 20 is 261 cut to 5.
const Bytes kSeed = [] {
    Bytes s(72);
    for (size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    return s;
}();

// The reseed request: the seed and the high half of its CMAC under the key.
Bytes ReseedRequest(bool good) {
    // Computed while GoogleTest builds the parameter list, before any SetUp runs, so the key in
    // DrvSettings must already hold its value by then.
    const uint32_t check = ImPrefixMAGMA(DrvSettings.reseed_key, kSeed.data(), 72);
    // Flipping one bit makes the check wrong for certain, whatever its value; seed and check
    // together are the 76 bytes the request needs.
    return Cat({kSeed, Le32Bytes({good ? check : check ^ 1u})});
}

// On success ret is 24 plus the reply bytes, while datalen_out stays 0 for some codes, such as 13.
// Rows with a negative ret expect datalen 0. Limits are tested in pairs, the exact capacity and
// one byte less, such as 88 and 87. Request data of 0xEE shows which bytes a reply leaves alone.
INSTANTIATE_TEST_SUITE_P(
    Codes, DispatchTest,
    ::testing::Values(
        CtlCase{"Info", 0, SetInfo, {}, 88, 0, 112, 0, 88, InfoReply()},
        CtlCase{"InfoNoRoom", 0, nullptr, {}, 87, 0, -3, 0, 0, {}},
        CtlCase{"Config", 1, SetConfig, Bytes(272, 0xEE), 272, 0, 296, 0, 272,
                Cat({ConfigBytes(), Bytes{1, 0xEE, 0xEE, 0xEE}})},
        CtlCase{"ConfigNoRoom", 1, nullptr, {}, 271, 0, -3, 0, 0, {}},
        CtlCase{"StatCount", 2, SetStats, Cat({Le32Bytes({4, 0}), Bytes(64, 0xEE)}), 72, 8, 96,
                0, 72, Cat({Le32Bytes({6, 0}), Bytes(64, 0xEE)})},
        CtlCase{"StatEntry", 2, SetStats, Le32Bytes({0, 5}), 72, 8, 96, 0, 72,
                StatBlock(kAddrX, ADDR_KIND_LEARNED, 501)},
        CtlCase{"StatEntryZeroedFirst", 2, SetStats, Le32Bytes({1, 5}), 72, 8, 96, 0, 72,
                StatBlock(kAddrX, ADDR_KIND_LEARNED, 0),
                [](const FilterAnswer&) { EXPECT_TRUE(CountersZero(5, 6)); }},
        CtlCase{"StatZeroAll", 2, SetStats, Le32Bytes({2, 0}), 72, 8, 96, 0, 72, Bytes(72, 0),
                [](const FilterAnswer&) { EXPECT_TRUE(CountersZero(0, 6)); }},
        CtlCase{"StatZeroAllButEntry0", 2, SetStats, Le32Bytes({3, 0}), 72, 8, 96, 0, 72,
                Bytes(72, 0),
                [](const FilterAnswer&) {
                    // SetStats gave entry 0 the counters 1, 2 and so on, so they must survive an
                    // operation that clears entries 1 to 5.
                    EXPECT_FALSE(CountersZero(0, 1));
                    EXPECT_TRUE(CountersZero(1, 6));
                }},
        CtlCase{"StatIndex2047", 2, nullptr, Le32Bytes({0, 2047}), 72, 8, 96, 0, 72,
                StatBlock(0, 0, 0)},
        CtlCase{"StatIndex2048", 2, nullptr, Le32Bytes({0, 2048}), 72, 8, -4, 0, 0, {}},
        CtlCase{"StatWrongLength", 2, nullptr, Le32Bytes({0, 1, 2}), 72, 12, -2, 0, 0, {}},
        CtlCase{"StatNoRoom", 2, nullptr, Le32Bytes({0, 1}), 71, 8, -3, 0, 0, {}},
        CtlCase{"Code4", 4, nullptr, {}, 16, 0, -5, 0, 0, {}},
        CtlCase{"Code12", 12, nullptr, {}, 16, 0, -5, 0, 0, {}},
        CtlCase{"Code24", 24, nullptr, Bytes(8, 1), 8, 8, 24, 0, 0, Bytes(8, 1)},
        CtlCase{"UpdateNotPending", 13, nullptr, {}, 64, 0, 24, 14, 0, {}},
        CtlCase{"UpdatePending", 13, [] { SetUpdateAnswer(3); }, {}, 64, 0, 39, 0, 0,
                Bytes{7, 6, 5, 4, 3, 2, 1, 0, 3, 0, 0, 0, 9, 8, 7}},
        CtlCase{"UpdateTooBigForTheCapacity", 13, [] { SetUpdateAnswer(100); }, Bytes(64, 0xEE),
                64, 0, -3, 0, 0, Bytes(64, 0xEE)},
        CtlCase{"DynListNotConnected", 14, [] {
                    SetDyncfg(0x0110, Le32Bytes({1}));
                    // Set after SetDyncfg, which connects the client; the list is then valid and
                    // the state alone must keep the reply empty.
                    client.state = 2;
                }, {}, 64, 0, 24, 0, 0, {}},
        CtlCase{"DynListVersion110", 14, [] { SetDyncfg(0x0110, Le32Bytes({1, 2, 3})); }, {},
                36, 0, 60, 0, 36, Le32Bytes({1, 32, 1, 2, 32, 1, 3, 32, 1})},
        CtlCase{"DynListMoreThanTheCapacity", 14,
                [] { SetDyncfg(0x0110, Le32Bytes({1, 2, 3})); }, {}, 35, 0, -2, 0, 0, {}},
        CtlCase{"DynListVersion300", 14, [] { SetDyncfg(0x0300, kControlElements); }, {}, 200, 0,
                24 + 60, 0, 60, kElementRecords},
        CtlCase{"DynListElementRunsPastTheBlock", 14,
                [] {
                    Bytes bad = ControlElement(1, 1, Le32Bytes({5}));
                    // The second element claims 0x40 = 64 bytes but has only 8. The record from
                    // the first one is still returned: 12 bytes, ret 36.
                    bad = Cat({bad, Bytes{0x40, 0, 1, 9}, Le32Bytes({6})});
                    SetDyncfg(0x0300, bad);
                },
                {}, 200, 0, 36, 0, 12, Le32Bytes({5, 32, 0})},
        CtlCase{"DynListCountBeyondItsElement", 14,
                [] { SetDyncfg(0x0300, ControlElement(2, 200, Le32Bytes({7, 8}))); }, {}, 2000, 0,
                24 + 24, 0, 24, Le32Bytes({7, 32, 1, 8, 32, 1})},
        CtlCase{"DynListOtherVersion", 14, [] { SetDyncfg(0x0200, Le32Bytes({1})); }, {}, 64, 0,
                24, 0, 0, {}},
        CtlCase{"Parameters", 15, SetParameters, {}, 324, 0, 348, 0, 324, ParameterReply()},
        CtlCase{"ParametersNotConnected", 15, nullptr, {}, 324, 0, -5, 0, 0, {}},
        CtlCase{"ParametersNoRoom", 15, SetParameters, {}, 323, 0, -2, 0, 0, {}},
        CtlCase{"Reseed", 26, nullptr, ReseedRequest(true), 76, 76, 24, 0, 0, {},
                [](const FilterAnswer&) {
                    // The whole 72-byte seed must be at the start of the first buffer once the
                    // check has matched.
                    EXPECT_EQ(Bytes(randombuff[0], randombuff[0] + 72), kSeed);
                }},
        CtlCase{"ReseedWrongCheck", 26, nullptr, ReseedRequest(false), 76, 76, -2, 0, 0, {},
                [](const FilterAnswer&) {
                    // A refused seed must not have been stored before its check was compared.
                    EXPECT_NE(Bytes(randombuff[0], randombuff[0] + 72), kSeed);
                }},
        CtlCase{"ReseedWrongLength", 26, nullptr, ReseedRequest(true), 76, 75, -2, 0, 0, {}},
        CtlCase{"ModeIdle", 27, [] { client.gw_flags = 8; }, {}, 8, 0, 32, 0, 8,
                Le32Bytes({0, 8})},
        CtlCase{"ModeMgm", 27, [] {
                    // State 7 is shared with the next row; only the two flag words differ, and
                    // they decide between mode 1 and mode 2.
                    client.state = 7;
                    client.gw_flags = 0x18;
                    client.proto_flags = 0x40;
                }, {}, 8, 0, 32, 0, 8, Le32Bytes({1, 0x18})},
        CtlCase{"ModeWithoutMgm", 27, [] {
                    client.state = 7;
                    client.gw_flags = 8;
                }, {}, 8, 0, 32, 0, 8, Le32Bytes({2, 8})},
        CtlCase{"ModeNoRoom", 27, nullptr, {}, 7, 0, -3, 0, 0, {}},
        CtlCase{"Block28", 28, nullptr, Bytes(268, 0xEE), 268, 0, 292, 0, 268, Bytes(268, 0)},
        CtlCase{"Block28NoRoom", 28, nullptr, {}, 267, 0, -3, 0, 0, {}},
        CtlCase{"Block29", 29, nullptr, Bytes(200, 0xEE), 200, 0, 224, 0, 200, Bytes(200, 0)},
        CtlCase{"Block29NoRoom", 29, nullptr, {}, 199, 0, -3, 0, 0, {}},
        CtlCase{"SynCounter", 32, [] { client.syn_counter = 6; }, {}, 4, 0, 25, 0, 1, Bytes{7}},
        CtlCase{"SynCounterWraps", 32, [] { client.syn_counter = 255; }, {}, 4, 0, 25, 0, 1,
                Bytes{0}},
        CtlCase{"SynCounterNoRoom", 32, nullptr, {}, 0, 0, -3, 0, 0, {}},
        CtlCase{"AccessLevel", 33, [] {
                    client.access_level = 3;
                    // The last byte of the 20-byte block comes back as the word after the level,
                    // giving 3 and then 1 0 0 0.
                    client.gw_access_info[19] = 1;
                }, {}, 8, 0, 29, 0, 5, Bytes{3, 1, 0, 0, 0}},
        CtlCase{"AccessLevelNoInfo", 33, [] { client.access_level = 3; }, {}, 8, 0, 29, 0, 5,
                Bytes{3, 0, 0, 0, 0}},
        CtlCase{"CryptoMode", 34, nullptr, Le32Bytes({0x311}), 4, 4, 24, 0, 0, {},
                [](const FilterAnswer& a) {
                    EXPECT_EQ(a.state, CLIENT_STATE_CONFIGURED);
                    // Only the low byte of the word 0x311 is kept.
                    EXPECT_EQ(client.crypto_mode, 0x11);
                }},
        CtlCase{"CryptoModeShort", 34, nullptr, Bytes{0x11}, 4, 1, -2, 0, 0, {},
                [](const FilterAnswer& a) { EXPECT_EQ(a.state, 0); }},
        CtlCase{"TunnelGroup", 35, nullptr, Bytes(21, 'T'), 21, 21, 24, 0, 0, {},
                [](const FilterAnswer&) {
                    EXPECT_EQ(Bytes(client.tunnel_group, client.tunnel_group + 21),
                              Bytes(21, 'T'));
                }},
        CtlCase{"TunnelGroupWrongLength", 35, nullptr, Bytes(20, 'T'), 21, 20, -22, 0, 0, {}},
        CtlCase{"BareRecordHasNoRequestBytes", 35, nullptr, {}, 0, 1000, -22, 0, 0, {}},
        CtlCase{"GatewayValue36", 36, [] {
                    client.gw_tlv36[0] = 0xAB;
                    client.gw_tlv36[1] = 0xCD;
                }, {}, 2, 0, 26, 0, 2, Bytes{0xAB, 0xCD}},
        CtlCase{"AllowedHosts", 38, [] { allowed_ips[0] = 1; },
                HostList({Text("abc"), Bytes{}, Text("de")}), 64, std::nullopt, 24, 0, 0, {},
                [](const FilterAnswer&) {
                    // The empty name takes no slot. A new host list is also expected to clear the
                    // address list, which is why setup puts a value there.
                    EXPECT_EQ(AllowedHosts(), (std::vector<std::string>{"abc", "de"}));
                    EXPECT_EQ(allowed_ips[0], 0u);
                }},
        CtlCase{"AllowedHostsLongNameIsCut", 38, nullptr, HostList({Bytes(300, 'x')}), 400,
                std::nullopt, 24, 0, 0, {},
                [](const FilterAnswer&) {
                    // 300 characters are cut to 255 and the name is kept, not refused.
                    EXPECT_EQ(AllowedHosts(), (std::vector<std::string>{std::string(255, 'x')}));
                }},
        CtlCase{"AllowedHostsOverlongElementKeepsTheList", 38,
                [] { FilterRequest(38, HostList({Text("old")})); },
                Cat({HostList({Text("a"), Text("b")}), Le16Bytes(9), Text("cd")}), 64,
                std::nullopt, 24, -4, 0, {},
                [](const FilterAnswer&) {
                    // The last element claims 9 bytes where 2 are left in the 12-byte request.
                    // Neither "a" nor "b" may appear, so the list has to be checked in full before
                    // the old one is replaced.
                    EXPECT_EQ(AllowedHosts(), (std::vector<std::string>{"old"}));
                }},
        CtlCase{"MagmaProtectionOff", 37, nullptr, Le32Bytes({0}), 4, 4, 24, 0, 0, {},
                [](const FilterAnswer&) { EXPECT_EQ(magma_enabled, 0u); }},
        CtlCase{"MagmaProtectionShort", 37, nullptr, Bytes{0, 0, 0}, 3, 3, -4, 0, 0, {},
                [](const FilterAnswer&) { EXPECT_EQ(magma_enabled, 1u); }},
        CtlCase{"AuthMode", 39, nullptr, Bytes{0x83}, 1, 1, 24, 0, 0, {},
                [](const FilterAnswer&) { EXPECT_EQ(client.auth_mode, 0x83); }},
        CtlCase{"AuthModeWrongLength", 39, nullptr, Bytes{1, 2}, 2, 2, -22, 0, 0, {}},
        CtlCase{"NoOutOfBand", 41, nullptr, {}, 16, 0, 24, 0, 0, {}},
        CtlCase{"OutOfBand", 41, [] { SetOob(Bytes{1, 2, 3}); }, {}, 16, 0, 27, 0, 3,
                Bytes{1, 2, 3}},
        CtlCase{"OutOfBandTooBigForTheCapacity", 41, [] { SetOob(Bytes(20, 5)); },
                Bytes(16, 0xEE), 16, 0, -3, 0, 0, Bytes(16, 0xEE)},
        CtlCase{"ServerText", 42, [] { SetServerText("hello"); }, Bytes(10, 0xEE), 10, 10, 30,
                0, 6, Cat({Text("hello"), Bytes{0, 0xEE}})},
        CtlCase{"ServerTextNotConnected", 42, nullptr, {}, 10, 10, -5, 0, 0, {}},
        CtlCase{"NoServerText", 42, [] { SetServerText(nullptr); }, {}, 10, 10, -2, 0, 0, {}},
        CtlCase{"EmptyServerText", 42, [] { SetServerText(""); }, {}, 10, 10, -3, 0, 0, {}},
        CtlCase{"ServerTextLongerThanTheRequest", 42, [] { SetServerText("hello"); }, {}, 10, 5,
                -3, 0, 0, {}},
        CtlCase{"AllowedAddresses", 44, [] { allowed_ips[7] = 9; },
                Le32Bytes({0x01020304, 0, 0x05060708, 0x01020304}), 16, 4, 24, 0, 0, {},
                [](const FilterAnswer&) {
                    // For this code datalen is the number of addresses, 4, not of bytes. The zero
                    // and the repeated address are dropped, so two of the four remain, packed from
                    // slot 0.
                    EXPECT_EQ(allowed_ips[0], 0x01020304u);
                    EXPECT_EQ(allowed_ips[1], 0x05060708u);
                    EXPECT_EQ(allowed_ips[2], 0u);
                    // Setup left a 9 here; the new list must clear slots beyond its own length.
                    EXPECT_EQ(allowed_ips[7], 0u);
                    EXPECT_EQ(AllowedIPsContains(0x05060708), 1);
                    // Unused slots hold 0, yet looking up address 0 must not match them.
                    EXPECT_EQ(AllowedIPsContains(0), 0);
                }},
        CtlCase{"AllowedAddressesMoreThanFit", 44, [] { allowed_ips[0] = 9; }, {}, 2000, 300, 24,
                -4, 0, {}, [](const FilterAnswer&) { EXPECT_EQ(allowed_ips[0], 9u); }},
        CtlCase{"Word45", 45, nullptr, Le32Bytes({0xCAFE}), 4, 4, 24, 0, 0, {},
                [](const FilterAnswer&) { EXPECT_EQ(client.word45, 0xCAFEu); }},
        CtlCase{"SessionReason", 47, [] { client.session_reason = 5; }, {}, 4, 0, 28, 0, 4,
                Le32Bytes({5})},
        CtlCase{"SessionReasonNoRoom", 47, nullptr, {}, 3, 0, -3, 0, 0, {}},
        CtlCase{"FirewallCounters", 22, nullptr, {}, 16, 0, 40, 0, 16,
                Le32Bytes({0, 17448 + 32768, 0, 0})},
        CtlCase{"FirewallCountersNoRoom", 22, nullptr, {}, 15, 0, -3, 0, 0, {}}),
    CaseName);

TEST_F(ControlTest, HeaderFieldsAreClearedAndTheStateReported) {
    Bytes buf = FilterRequestBuffer({}, 0, 0);
    // Fills offsets 7 to 23 with rubbish. Offset 6 is left out because the state is written there,
    // and datalen from 24 on is already zero.
    for (size_t i = 7; i < 24; ++i) {
        buf[i] = 0x5A;  // status, the two port words, result, word 16
    }
    client.state = 4;
    uint32_t length = static_cast<uint32_t>(buf.size());
    ASSERT_EQ(Zorv_Filter_DRV_IoControl_Function(24, buf.data(), &length), 0);
    EXPECT_EQ(Le32(buf, 0), 24u);
    EXPECT_EQ(buf[6], 4);
    // From the status at 7 to the end of the 28-byte buffer is 21 bytes.
    EXPECT_EQ(Bytes(buf.begin() + 7, buf.end()), Bytes(21, 0));
}

// Faults in the record are reported in word0 while the entry itself still returns 0, so both are
// checked.
TEST_F(ControlTest, RecordFaults) {
    Bytes bad = FilterRequestBuffer({}, 8, 0);
    PutLe16(bad, 4, 0x0208);
    ASSERT_EQ(FrameRequest(0, bad), 0);
    EXPECT_EQ(static_cast<int32_t>(Le32(bad, 0)), -1);

    Bytes short_record = FilterRequestBuffer({}, 0, 0);
    // One byte less than the size word and the 24-byte header need.
    PutLe32(short_record, 0, 4 + 23);
    ASSERT_EQ(FrameRequest(24, short_record), 0);
    EXPECT_EQ(static_cast<int32_t>(Le32(short_record, 0)), -2);

    Bytes tiny_word0 = FilterRequestBuffer({}, 0, 0);
    PutLe32(tiny_word0, 0, 2);  // no record at all
    ASSERT_EQ(FrameRequest(24, tiny_word0), 0);
    EXPECT_EQ(static_cast<int32_t>(Le32(tiny_word0, 0)), -2);

    // Calls the dispatcher directly with a bare record, without the size word, because the entry
    // already refuses code 0x30 with 1.
    Bytes rec(24, 0);
    PutLe16(rec, 0, 0x0209);
    EXPECT_EQ(FilterGetInformation_nolock(0x30, rec.data(), 24), -5);
}

TEST_F(ControlTest, TheRecordNeverReachesBeyondTheBuffer) {
    // word0 claims far more than the buffer has: the record ends with the
    // buffer, and the bytes behind it stay untouched.
    Bytes buf = FilterRequestBuffer({}, 88 + 16, 0);
    std::fill(buf.end() - 16, buf.end(), 0xEE);
    PutLe32(buf, 0, 0xFFFFFFF0);
    // The true length: 88 data bytes, with the 16 marked bytes left outside it although they
    // belong to the vector.
    uint32_t length = 4 + 24 + 88;
    ASSERT_EQ(Zorv_Filter_DRV_IoControl_Function(0, buf.data(), &length), 0);
    EXPECT_EQ(Le32(buf, 0), 112u);
    EXPECT_EQ(Bytes(buf.end() - 16, buf.end()), Bytes(16, 0xEE));

    // The first answer overwrote word0 with 112, so the false size has to be written again; the
    // magic is still in place.
    PutLe32(buf, 0, 0xFFFFFFF0);
    length = 4 + 24 + 87;  // one byte short of the information block
    ASSERT_EQ(Zorv_Filter_DRV_IoControl_Function(0, buf.data(), &length), 0);
    EXPECT_EQ(static_cast<int32_t>(Le32(buf, 0)), -3);
}

TEST_F(ControlTest, EntryRefusesWhatItCannotAnswer) {
    // A missing buffer, a missing length pointer and a zero length are each refused with 1.
    uint32_t length = 8;
    EXPECT_EQ(Zorv_Filter_DRV_IoControl_Function(0x31, nullptr, &length), 1);
    Bytes buf(8, 0xEE);
    EXPECT_EQ(Zorv_Filter_DRV_IoControl_Function(0x31, buf.data(), nullptr), 1);
    length = 0;
    EXPECT_EQ(Zorv_Filter_DRV_IoControl_Function(0x31, buf.data(), &length), 1);

    // Three bytes cannot hold word0, so the buffer must come back unchanged.
    for (uint32_t code : {0u, 0x31u, 0x32u, 0x3Bu, 0x3Cu}) {
        Bytes three(3, 0xEE);
        EXPECT_EQ(FrameRequest(code, three), 1) << code;
        EXPECT_EQ(three, Bytes(3, 0xEE)) << code;
    }
    // With room for word0 the refusal also clears it, unlike the three-byte case above.
    for (uint32_t code : {0x30u, 0x34u, 0x39u, 0x3Fu, 0x100u}) {
        Bytes b(8, 0xEE);
        EXPECT_EQ(FrameRequest(code, b), 1) << code;
        EXPECT_EQ(Le32(b, 0), 0u) << code;
    }
}

TEST_F(ControlTest, FrameRequestsThatUseWord1NeedEightBytes) {
    // Queued first, so that a pop refused for its short buffer would be noticed if it still took
    // the event from the queue.
    DrvSendEvent(DRV_EVENT_STANDBY);
    for (uint32_t code : {0x31u, 0x33u, 0x3Au, 0x3Du}) {
        Bytes seven(7, 0xEE);
        EXPECT_EQ(FrameRequest(code, seven), 1) << code;
        EXPECT_EQ(seven, Bytes(7, 0xEE)) << code;
    }
    Bytes pop(8, 0xEE);
    ASSERT_EQ(FrameRequest(0x31, pop), 0);
    EXPECT_EQ(pop, Le32Bytes({0, DRV_EVENT_STANDBY})) << "the event waited for a whole buffer";
    Bytes pid = Le32Bytes({0, 4242});
    ASSERT_EQ(FrameRequest(0x33, pid), 0);
    EXPECT_EQ(ServiceProcessPID, 4242);
    Bytes pending(8, 0xEE);
    ASSERT_EQ(FrameRequest(0x3D, pending), 0);
    EXPECT_EQ(pending, Le32Bytes({0, 0}));
    // Code 0x32 does not use word1, so four bytes are enough.
    Bytes confirm(4, 0xEE);
    EXPECT_EQ(FrameRequest(0x32, confirm), 0);
}

TEST_F(ControlTest, DisconnectEndsTheSessionAndQueuesEvent1) {
    AdapterListEntry* eth0 = AddAdapter("eth0");
    // Sets up everything a disconnect should clear, together with a ticket that should outlast it.
    client.state = CLIENT_STATE_CONNECTED;
    client.cur_adapter = &eth0->filter;
    client.ticket_set = 1;
    std::memset(client.ticket, 0x7E, sizeof(client.ticket));
    SetServerText("bye");

    FilterAnswer a = FilterRequest(11, Le32Bytes({0, 0}));
    EXPECT_EQ(a.ret, 24);
    EXPECT_EQ(a.state, CLIENT_STATE_IDLE);
    EXPECT_EQ(client.cur_adapter, nullptr);
    EXPECT_EQ(client.server_text, nullptr);
    EXPECT_EQ(client.ticket_set, 1) << "kept without the forget flag";
    EXPECT_EQ(DrvPopEvent(), DRV_EVENT_DISCONNECTED);

    // The second word is the forget flag. The client is already idle now, so the ticket goes but
    // no further event is queued.
    a = FilterRequest(11, Le32Bytes({0, 1}));
    EXPECT_EQ(a.ret, 24);
    EXPECT_EQ(client.ticket_set, 0);
    EXPECT_EQ(Bytes(client.ticket, client.ticket + 16), Bytes(16, 0));
    EXPECT_EQ(DrvPopEvent(), 0) << "the state did not change";

    // A request with one word instead of two is refused.
    EXPECT_EQ(FilterRequest(11, Le32Bytes({0})).ret, -2);
}

// Code 24 returns 24 when the core runs, so the -5 here comes from the unload alone; the entry
// still returns 0.
TEST_F(ControlTest, NothingIsAnsweredWhileTheFilterCoreIsStopped) {
    UnloadModule();
    const FilterAnswer a = FilterRequest(24);
    EXPECT_EQ(a.entry, 0);
    EXPECT_EQ(a.ret, -5);
}

TEST(CopyStrTest, CopiesAtMostSizeMinusOneAndZeroesTheRest) {
    char field[8];
    std::memset(field, 'x', sizeof(field));
    CopyStr(field, "abcdefghij", 8);
    // Compared with an explicit length of 8, so the terminator and the zeros after it count too.
    EXPECT_EQ(std::string(field, 8), std::string("abcdefg\0", 8));
    std::memset(field, 'x', sizeof(field));
    CopyStr(field, "ab", 8);
    EXPECT_EQ(std::string(field, 8), std::string("ab\0\0\0\0\0\0", 8));
    std::memset(field, 'x', sizeof(field));
    // Size 0 must write nothing, not even a terminator.
    CopyStr(field, "ab", 0);
    EXPECT_EQ(field[0], 'x');
    EXPECT_EQ(FilterGetMaxHeaderSize(), 34);
}

}  // namespace
}  // namespace ktest
