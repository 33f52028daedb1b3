// The tunnel client: configuration and reconfiguration, session end, the
// address table's lookups and the TLV reader.
#include <cstring>
#include <functional>
#include <string>

#include "Device.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "control_request.h"
#include "gost/magma_common.h"
#include "kernel_test.h"

namespace ktest {
namespace {

// Drives the tunnel client through its control requests and through direct calls, and checks the
// global client record they share. A 692-byte configuration record is built, handed to ClientInit,
// TreatReconfig or request code 3, and compared with the stored configuration, address table and
// flags. The connected state is not negotiated but written straight into the record, after a
// configuration where the test needs one. Direct calls to TreatReconfig, ClientDisconnect and
// FindClient are made with the packet filter lock held. The TLV reader is tested apart from this,
// on a plain buffer.
constexpr uint32_t kGateway = 0xC0A80001;

// A configuration record of 692 bytes.
struct ClientConfig {
    // Starts zeroed, so a field that no setter touches reads as absent: a zero address or an empty
    // text.
    Bytes b = Bytes(692, 0);
    ClientConfig() {
        b[289] = 1;  // variant B
        PutLe32(b, 8, kGateway);
        PutLe32(b, 12, 0x0A000001);
        PutLe32(b, 16, 0xFFFFFFFF);  // skipped
        PutLe32(b, 20, 0x0A000002);
        PutLe32(b, 264, 0xb0ca0010);
        Login("user");
        Secret("pass");
    }
    // The login occupies bytes 292 to 355 and the secret starts right behind it, at 356.
    ClientConfig& Login(const std::string& s) { return Text(292, s); }
    ClientConfig& Secret(const std::string& s) { return Text(356, s); }
    // Clears the 64-byte field first, so a shorter text leaves no tail of the old one. The length
    // is not checked: a text over 64 bytes would run into the next field, and one of exactly 64
    // has no terminator.
    ClientConfig& Text(size_t at, const std::string& s) {
        std::fill(b.begin() + at, b.begin() + at + 64, 0);
        std::copy(s.begin(), s.end(), b.begin() + at);
        return *this;
    }
    ClientConfig& Set(size_t at, uint8_t v) {
        b[at] = v;
        return *this;
    }
    ClientConfig& Set32(size_t at, uint32_t v) {
        PutLe32(b, at, v);
        return *this;
    }
};

// Reads a text from the stored configuration, which uses the same offsets as the record passed in.
// The length is capped at 64 because a full field has no terminator.
std::string StoredText(size_t at) {
    return std::string(reinterpret_cast<const char*>(client.config + at),
                       strnlen(reinterpret_cast<const char*>(client.config + at), 64));
}

class ClientTest : public KernelTest {
protected:
    // The base fixture must be set up and the module loaded before an adapter is added.
    void SetUp() override {
        KernelTest::SetUp();
        LoadModule();
        eth0_ = AddAdapter("eth0");
    }
    // Takes the record by value, so a chain of setters can be passed directly and a named record
    // stays unchanged for the caller.
    int32_t Init(ClientConfig c) {
        return ClientInit(c.b.data());
    }
    AdapterListEntry* eth0_ = nullptr;
};

TEST_F(ClientTest, FirstConfigurationBuildsTheAddressTable) {
    // One byte in the head of the dynamic configuration and one behind it, to show how far the
    // clearing reaches.
    client.dyncfg[3] = 9;
    client.dyncfg[20] = 7;
    ASSERT_EQ(Init(ClientConfig().Login(" u s e r ")), 0);
    EXPECT_EQ(client.state, CLIENT_STATE_CONFIGURED);
    EXPECT_EQ(client.crypto_mode, 0x11);
    EXPECT_EQ(client.proto_flags, 0x04);
    EXPECT_EQ(StoredText(292), "user");
    struct Row {
        uint32_t address;
        uint8_t kind;
    };
    // Expected order: broadcast, gateway, then the servers. The FFFFFFFF in the second server slot
    // leaves no gap, so 0A000002 follows 0A000001 directly, and address 0 marks the first free
    // entry.
    const Row rows[] = {{0xFFFFFFFF, 1}, {kGateway, 2}, {0x0A000001, 3}, {0x0A000002, 3}, {0, 0}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(client.stats[i].address, rows[i].address) << i;
        EXPECT_EQ(client.stats[i].kind, rows[i].kind) << i;
    }
    EXPECT_EQ(client.dyncfg[3], 0) << "the block's head is cleared";
    EXPECT_EQ(client.dyncfg[20], 7);
    EXPECT_EQ(client_old_cli_dyncfg[20], 7);

    // The same record again: only entry 0's counters are cleared.
    client.stats[0].counters[0] = 5;
    client.stats[1].counters[0] = 6;
    ASSERT_EQ(Init(ClientConfig()), 0);
    EXPECT_EQ(client.stats[0].counters[0], 0u);
    EXPECT_EQ(client.stats[1].counters[0], 6u);
}

// One reconfiguration applied on top of the default record: the new record, the expected return
// value and what must be stored afterwards.
struct ReconfigCase {
    const char* name;
    std::function<ClientConfig()> next;
    // 0 when nothing that counts as a change differs, 1 when something does, -14 when the record
    // is refused. A different login alone still gives 0.
    int32_t result;
    std::string login, secret;
    // Expected value of the flag, which the test sets to 1 beforehand so that clearing it is
    // visible.
    uint8_t ticket_set;
};

class ReconfigTest : public ClientTest, public ::testing::WithParamInterface<ReconfigCase> {};

TEST_P(ReconfigTest, StoresComparesAndKeeps) {
    const ReconfigCase& c = GetParam();
    ASSERT_EQ(Init(ClientConfig()), 0);
    client.ticket_set = 1;
    ClientConfig next = c.next();
    // TreatReconfig is called with the packet lock held, whereas Init calls ClientInit without it.
    DrvFilterLock(FILTER_LOCK_PACKET);
    EXPECT_EQ(TreatReconfig(next.b.data()), c.result);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    EXPECT_EQ(StoredText(292), c.login);
    EXPECT_EQ(StoredText(356), c.secret);
    EXPECT_EQ(client.ticket_set, c.ticket_set);
}

// An empty secret keeps the stored one when the record is identical or only the server list
// changed, but a new gateway stores it as empty and clears the ticket flag. The two major changes
// clear that flag too; their secret stays "pass" because the record supplies it. The refused
// record brings the login "other", which must not be stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReconfigTest,
    ::testing::Values(
        ReconfigCase{"Identical", [] { return ClientConfig(); }, 0, "user", "pass", 1},
        ReconfigCase{"IdenticalWithEmptyCredentialsKeepsThem",
                     [] { return ClientConfig().Login("").Secret(""); }, 0, "user", "pass", 1},
        ReconfigCase{"SpacesAreRemoved", [] { return ClientConfig().Login(" a  b c "); }, 0, "abc",
                     "pass", 1},
        ReconfigCase{"ServerListOnlyKeepsAnEmptySecret",
                     [] { return ClientConfig().Set32(24, 0x0A000003).Secret(""); }, 1, "user", "pass",
                     1},
        ReconfigCase{"ServerListByte", [] { return ClientConfig().Set(2, 0x30); }, 1, "user", "pass", 1},
        ReconfigCase{"GatewayOnlyClearsTheTicket",
                     [] { return ClientConfig().Set32(8, 0xC0A80002).Secret(""); }, 1, "user", "", 0},
        ReconfigCase{"SessionParameterIsMajor", [] { return ClientConfig().Set(130, 1); }, 1, "user",
                     "pass", 0},
        ReconfigCase{"MagicIsMajor", [] { return ClientConfig().Set32(264, 0xb0ca0001); }, 1, "user",
                     "pass", 0},
        ReconfigCase{"RefusedWithoutVariantBOrC",
                     [] { return ClientConfig().Set(289, 0).Set(288, 1).Login("other"); }, -14, "user",
                     "pass", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, ARefusedFirstConfigurationStoresOnlyTheVariants) {
    ClientConfig c;
    // Byte 288 becomes flag 0x02 and byte 289 flag 0x04. The flags are taken over even though the
    // record is then refused, but no gateway entry is made.
    c.Set(289, 0).Set(288, 1);
    EXPECT_EQ(Init(c), -14);
    EXPECT_EQ(client.state, CLIENT_STATE_CONFIGURED);
    EXPECT_EQ(client.proto_flags, 0x02);
    EXPECT_EQ(client.stats[1].address, 0u);
}

// ---- code 3 on a connected tunnel

class LiveTunnelTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Configures through the control request first, so that the stored record equals the
        // default one; the fields below then imitate a finished handshake.
        ASSERT_EQ(FilterRequest(3, ClientConfig().b).result, 0);
        client.state = CLIENT_STATE_CONNECTED;
        client.cur_adapter = &eth0_->filter;
        client.proto_flags = 0x04 | 0x31;  // variant B; chosen, MGM, own address
        // Mode bytes of the dynamic configuration, which are merged with bytes 4 and 5 of the
        // client's own record.
        client.dyncfg[13] = 0x21;
        client.dyncfg[14] = 0x04;
        std::memset(client.master_key, 0x3C, sizeof(client.master_key));
    }
};

TEST_F(LiveTunnelTest, AnIdenticalConfigurationKeepsTheSessionAndMergesTheModes) {
    ClientConfig c;
    // Outgoing: 0x21 merged with 0x22 gives 0x23, where 0x20 survives because both sides set it.
    // Incoming: 0x04 merged with 0x01 gives 0x05.
    c.Set(4, 0x22).Set(5, 0x01);
    const FilterAnswer same = FilterRequest(3, c.b);
    EXPECT_EQ(same.ret, 24);
    EXPECT_EQ(same.result, 0) << "the mode bytes are stored, not compared";
    EXPECT_EQ(same.state, CLIENT_STATE_CONNECTED);
    EXPECT_EQ(client.config[4], 0x22);
    EXPECT_EQ(client.proto_flags, 0x35) << "the handshake's bits stay";
    EXPECT_EQ(client.filter_mode_out, 0x23);  // 0x20 only when set in both
    EXPECT_EQ(client.filter_mode_in, 0x05);
    EXPECT_EQ(client.cur_adapter, &eth0_->filter);
}

TEST_F(LiveTunnelTest, AChangedConfigurationIsStoredWithoutEndingTheSession) {
    // Offset 24 is the fourth server slot, empty in the default record, so this counts as a change
    // of the server list.
    const FilterAnswer a = FilterRequest(3, ClientConfig().Set32(24, 0x0A000009).b);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.state, CLIENT_STATE_CONNECTED);
    EXPECT_EQ(client.proto_flags, 0x35);
    EXPECT_EQ(LoadLE32(client.config + 24), 0x0A000009u);
}

TEST_F(LiveTunnelTest, ARefusedConfigurationChangesNothingOfTheLiveTunnel) {
    uint8_t before[CLIENT_CONFIG_SIZE];
    std::memcpy(before, client.config, sizeof(before));
    // Also changes the gateway, so that a partial store would show up in the comparison below.
    // Unlike a refused first configuration, this one must leave the variant flags alone as well.
    const FilterAnswer a = FilterRequest(3, ClientConfig().Set(289, 0).Set32(8, 1).b);
    // The request itself succeeds; the refusal is reported only in the result field.
    EXPECT_EQ(a.ret, 24);
    EXPECT_EQ(a.result, -14);
    EXPECT_EQ(a.state, CLIENT_STATE_CONNECTED);
    EXPECT_EQ(client.proto_flags, 0x35);
    EXPECT_EQ(client.cur_adapter, &eth0_->filter);
    EXPECT_EQ(std::memcmp(before, client.config, sizeof(before)), 0);
    EXPECT_EQ(client.master_key[0], 0x3C);
}

TEST_F(ClientTest, ConfigureWhileNotConnected) {
    client.caught_syn_due = 99;
    FilterAnswer a = FilterRequest(3, ClientConfig().b);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.state, CLIENT_STATE_CONFIGURED);
    EXPECT_EQ(client.caught_syn_due, 0u);
    // One byte short of a record: the request fails through its return value.
    EXPECT_EQ(FilterRequest(3, Bytes(691, 0)).ret, -2);
    RemoveAdapter(eth0_);
    a = FilterRequest(3, ClientConfig().b);
    EXPECT_EQ(a.result, -3) << "no filter adapter yet";
}

// ---- session end

// Distinct key material without zero bytes.
void FillKeys() {
    uint8_t v = 1;
    auto fill = [&v](uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            p[i] = v;
            // Yields 1, 20, 153, 60, 177 and so on, modulo 256. A zero is replaced by 1, because a
            // run of zeros would be found in any cleared part of the record.
            v = static_cast<uint8_t>(v * 7 + 13);
            if (v == 0) {
                v = 1;
            }
        }
    };
    fill(client.master_key, sizeof(client.master_key));
    fill(client.gw_nonce, sizeof(client.gw_nonce));
    fill(client.client_nonce, sizeof(client.client_nonce));
    // Fills from recv_packet_key to the end of key_mask in one run, so the key fields have to lie
    // between these two in the record.
    uint8_t* from = client.recv_packet_key;
    fill(from, static_cast<size_t>(client.key_mask + sizeof(client.key_mask) - from));
}

// Cuts the key fields into adjacent four-byte pieces and copies them. It has to run before the
// session ends, while the keys are still there.
std::vector<Bytes> KeyWindows() {
    std::vector<Bytes> windows;
    auto add = [&windows](const uint8_t* p, size_t n) {
        // A remainder of fewer than four bytes is left out, as it could match by chance.
        for (size_t i = 0; i + 4 <= n; i += 4) {
            windows.emplace_back(p + i, p + i + 4);
        }
    };
    add(client.master_key, sizeof(client.master_key));
    add(client.gw_nonce, sizeof(client.gw_nonce));
    add(client.client_nonce, sizeof(client.client_nonce));
    add(client.recv_packet_key, 32 * 6);
    add(client.recv_data_key, sizeof(client.recv_data_key));
    add(client.key_mask, sizeof(client.key_mask));
    return windows;
}

// No four bytes in a row of the session's keys are anywhere in the record.
void ExpectNoKeyLeft(const std::vector<Bytes>& windows) {
    const auto* rec = reinterpret_cast<const uint8_t*>(&client);
    // Built with an explicit length, so zero bytes do not end the string and the search covers the
    // whole record at any byte offset.
    const std::string haystack(reinterpret_cast<const char*>(rec), sizeof(client));
    for (const Bytes& w : windows) {
        EXPECT_EQ(haystack.find(std::string(w.begin(), w.end())), std::string::npos);
    }
}

TEST_F(ClientTest, EverySessionEndOverwritesKeysMasterKeyAndNonces) {
    for (const char* how : {"code 11", "code 21", "adapter lost"}) {
        SCOPED_TRACE(how);
        // Each round ends in the idle state, so the next one has to configure again before it
        // imitates a connection.
        ASSERT_EQ(Init(ClientConfig()), 0);
        client.state = CLIENT_STATE_CONNECTED;
        client.cur_adapter = &eth0_->filter;
        client.data_key_set = 1;
        FillKeys();
        const std::vector<Bytes> windows = KeyWindows();
        if (std::string(how) == "code 11") {
            EXPECT_EQ(FilterRequest(11, Le32Bytes({0, 0})).state, CLIENT_STATE_IDLE);
        } else if (std::string(how) == "code 21") {
            EXPECT_EQ(FilterRequest(21).ret, 24);
        } else {
            // Taking down the adapter in use is what ends the session; bringing it up again must
            // not revive it.
            Zorv_DEVN_ChangeDOWNAdapter(eth0_->netdev, nullptr);
            Zorv_DEVN_ChangeUPAdapter(eth0_->netdev, nullptr);
        }
        EXPECT_EQ(client.state, CLIENT_STATE_IDLE);
        EXPECT_EQ(client.data_key_set, 0);
        ExpectNoKeyLeft(windows);
    }
    EXPECT_EQ(FilterRequest(21).ret, -5) << "nothing to reset";
}

TEST_F(ClientTest, DisconnectEndsWithTheDefaults) {
    client.state = CLIENT_STATE_CONNECTED;
    client.session_end_tick = 77;
    client.identity_len = 9;
    client.session_reason = 1;
    client.tunnel_flags = 0x17;
    client.send_counter = 5;
    DrvFilterLock(FILTER_LOCK_PACKET);
    EXPECT_EQ(ClientDisconnect(1), 0) << "no adapter: no notice";
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    EXPECT_EQ(client.session_end_tick, -1);
    EXPECT_EQ(client.identity_len, 0);
    // The reason ends up as 5, neither the preset value nor the argument passed.
    EXPECT_EQ(client.session_reason, 5u);
    EXPECT_EQ(client.tunnel_flags, 0);
    EXPECT_EQ(client.send_counter, 0u);
    EXPECT_NE(client.disconnect_time, 0u);
}

TEST_F(ClientTest, TheServicesSocket) {
    FilterAnswer a = FilterRequest(40, Le32Bytes({0x7F000001, 0x1234}));
    EXPECT_EQ(a.ret, 24);
    EXPECT_EQ(a.result, -5);
    // Address and port are stored although the result is -5.
    EXPECT_EQ(client.local_addr, 0x7F000001u);
    EXPECT_EQ(client.local_port, 0x1234);
    // One byte short of the two words. The request fails and the stored port stays.
    a = FilterRequest(40, Bytes(7, 0xEE));
    EXPECT_EQ(a.ret, -9);
    EXPECT_EQ(client.local_port, 0x1234);
}

// ---- FindClient

void SetDyncfg(uint16_t version, const Bytes& list, uint8_t open) {
    // Clears the whole block, so no elements of an earlier, longer list remain behind the new one.
    std::memset(client.dyncfg, 0, sizeof(client.dyncfg));
    // The size counts the 16-byte head: two bare addresses give 16 + 8 = 24. The list must fit the
    // block, as nothing here checks it.
    const uint16_t size = static_cast<uint16_t>(16 + list.size());
    StoreLE16(client.dyncfg + 4, version);
    StoreLE16(client.dyncfg + 6, size);
    client.dyncfg[12] = open;
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!list.empty()) {
        std::memcpy(client.dyncfg + 16, list.data(), list.size());
    }
    client.dyncfg_len = size;
}

Bytes Element(uint8_t type, uint8_t count, const Bytes& body) {
    // The length byte includes the four head bytes, so an element with one address has length 8
    // and a body can hold at most 251 bytes.
    Bytes e = {static_cast<uint8_t>(4 + body.size()), 0, type, count};
    e.insert(e.end(), body.begin(), body.end());
    return e;
}

// Two zero bytes, the count and then the first address, both little-endian. With first AC100010
// and n = 16 the last address covered is AC10001F.
Bytes Range(uint32_t first, uint16_t n) {
    Bytes b = {0, 0, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    const Bytes a = Le32Bytes({first});
    b.insert(b.end(), a.begin(), a.end());
    return b;
}

// One single address, three networks with prefixes 24, 0 and 32, and one range. The prefix length
// travels in the count byte.
const Bytes kElements = [] {
    Bytes b = Element(1, 1, Le32Bytes({0x0B000001}));
    const Bytes net24 = Element(3, 24, Le32Bytes({0xC0A80500}));
    const Bytes net0 = Element(3, 0, Le32Bytes({0xC0A80600}));
    const Bytes net32 = Element(3, 32, Le32Bytes({0xC0A80700}));
    const Bytes range = Element(4, 0, Range(0xAC100010, 16));
    for (const Bytes* e : {&net24, &net0, &net32, &range}) {
        b.insert(b.end(), e->begin(), e->end());
    }
    return b;
}();

struct FindCase {
    const char* name;
    // In these cases 7 lets the dynamic list be searched, while 2 finds only entries made from the
    // configuration.
    uint8_t state;
    uint16_t version;  // 0: no dynamic configuration
    uint8_t open;
    uint32_t address;
    // create permits a learned entry of kind 5 in open mode. A listed address gets its entry of
    // kind 4 even when create is 0.
    int32_t mode, create;
    int32_t kind;  // of the entry found or made; -1 none
};

class FindClientTest : public ClientTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindClientTest, FindsOrMakes) {
    const FindCase& c = GetParam();
    ASSERT_EQ(Init(ClientConfig()), 0);
    client.state = c.state;
    // Version 0110 carries a bare array of addresses; the other cases use typed elements.
    SetDyncfg(c.version, c.version == 0x0110 ? Le32Bytes({0x0B000002, 0x0B000003}) : kElements,
              c.open);
    DrvFilterLock(FILTER_LOCK_PACKET);
    const int32_t index = FindClient(c.address, c.mode, c.create);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    if (c.kind < 0) {
        EXPECT_EQ(index, -1);
        return;
    }
    ASSERT_GE(index, 0);
    EXPECT_EQ(client.stats[index].address, c.address);
    EXPECT_EQ(client.stats[index].kind, c.kind);
    // Only learned entries run out, 182 ticks after they were made; for the other kinds FFFFFFFF
    // stands for no expiry.
    EXPECT_EQ(client.stats[index].expiry,
              c.kind == 5 ? static_cast<uint32_t>(curtick) + 182 : 0xFFFFFFFFu);
}

// Broadcast is entry 0 of the table and is still not returned, and address 0 must not match a free
// entry. For the /24 network C0A80500, C0A805FE matches on its first 24 bits. The range cases take
// its first address, its last and the one after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindClientTest,
    ::testing::Values(
        FindCase{"Idle", 0, 0x0300, 1, kGateway, 0, 1, -1},
        FindCase{"AddressZero", 7, 0x0300, 1, 0, 0, 1, -1},
        FindCase{"Broadcast", 7, 0x0300, 1, 0xFFFFFFFF, 0, 1, -1},
        FindCase{"Gateway", 2, 0x0300, 0, kGateway, 0, 0, 2},
        FindCase{"ConfiguredServer", 7, 0x0300, 0, 0x0A000002, 1, 0, 3},
        FindCase{"UnknownWhileNotConnected", 2, 0x0300, 1, 0x0B000001, 0, 1, -1},
        FindCase{"ListedInVersion110", 7, 0x0110, 0, 0x0B000003, 0, 0, 4},
        FindCase{"NotListedInVersion110", 7, 0x0110, 0, 0x0B000004, 0, 0, -1},
        FindCase{"ListedAddress", 7, 0x0300, 0, 0x0B000001, 0, 0, 4},
        FindCase{"InANetwork", 7, 0x0300, 0, 0xC0A805FE, 0, 0, 4},
        FindCase{"PrefixZeroComparesEveryBit", 7, 0x0300, 0, 0xC0A80600, 0, 0, 4},
        FindCase{"PrefixZeroDoesNotMatchOthers", 7, 0x0300, 0, 0xC0A80601, 0, 0, -1},
        FindCase{"Prefix32", 7, 0x0300, 0, 0xC0A80700, 0, 0, 4},
        FindCase{"RangeFirst", 7, 0x0300, 0, 0xAC100010, 0, 0, 4},
        FindCase{"RangeLast", 7, 0x0300, 0, 0xAC10001F, 0, 0, 4},
        FindCase{"PastTheRange", 7, 0x0300, 0, 0xAC100020, 0, 0, -1},
        FindCase{"OpenModeLearns", 7, 0x0300, 1, 0x08080808, 0, 1, 5},
        FindCase{"OpenModeWithoutCreate", 7, 0x0300, 1, 0x08080808, 0, 0, -1},
        FindCase{"ClosedMode", 7, 0x0300, 0, 0x08080808, 0, 1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, LearnedEntriesExpireInTicks) {
    ASSERT_EQ(Init(ClientConfig()), 0);
    client.state = CLIENT_STATE_CONNECTED;
    SetDyncfg(0x0300, {}, 1);
    DrvFilterLock(FILTER_LOCK_PACKET);
    const int32_t index = FindClient(0x08080808, 0, 1);
    ASSERT_GE(index, 0);
    // In open mode the lookup itself renews an entry, which would hide the expiry.
    client.dyncfg[12] = 0;  // closed mode from now on
    curtick += 181;
    EXPECT_EQ(FindClient(0x08080808, 0, 0), index) << "still live";
    // Now 182 ticks after creation: an entry is live only while the tick is below its expiry.
    curtick += 1;
    EXPECT_EQ(FindClient(0x08080808, 0, 0), -1) << "expired";
    EXPECT_EQ(FindClient(0x08080808, 1, 0), index) << "mode 1 renews";
    EXPECT_EQ(client.stats[index].expiry, static_cast<uint32_t>(curtick) + 182);
    EXPECT_EQ(FindClient(0x08080808, 0, 0), index);
    curtick += 500;
    client.dyncfg[12] = 1;
    EXPECT_EQ(FindClient(0x08080808, 0, 0), index) << "open mode renews";
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

TEST_F(ClientTest, AFullTableReusesTheEarliestExpiringLearnedEntry) {
    ASSERT_EQ(Init(ClientConfig()), 0);
    client.state = CLIENT_STATE_CONNECTED;
    SetDyncfg(0x0300, {}, 1);
    DrvFilterLock(FILTER_LOCK_PACKET);
    // Kind 3 entries are added until the last slot is taken. They cannot be reused, so the table
    // is then really full.
    for (uint32_t i = 0; client.stats[ADDR_TABLE_ENTRIES - 1].address == 0; ++i) {
        ASSERT_GE(AddNewClient(0x0C000000 + i, 3), 0);
    }
    EXPECT_EQ(FindClient(0x08080808, 0, 1), -1) << "nothing reusable";
    client.stats[100].kind = 5;
    client.stats[100].expiry = 50;
    // Entry 200 expires at 40, before entry 100 at 50, so the choice must follow the expiry and
    // not the index.
    client.stats[200].kind = 5;
    client.stats[200].expiry = 40;
    client.stats[200].counters[3] = 9;
    EXPECT_EQ(FindClient(0x08080808, 0, 1), 200);
    EXPECT_EQ(client.stats[200].counters[3], 0u);
    // Entry 200 now has a fresh expiry, which leaves 100 as the earliest. The same address gets a
    // second entry in the next call, so AddNewClient does not look for duplicates; that is up to
    // its caller.
    EXPECT_EQ(AddNewClient(0x09090909, 3), 100);
    EXPECT_EQ(AddNewClient(0x09090909, 3), 200) << "the learned entry made just now";
    EXPECT_EQ(AddNewClient(0x09090909, 3), -1);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

// ---- TLV reader

Bytes Tlv(uint8_t type, uint8_t flags, const Bytes& value) {
    // Unlike in Element, the length is 16 bits wide and counts the value alone, without the
    // four-byte head.
    Bytes t = {type, flags, static_cast<uint8_t>(value.size()),
               static_cast<uint8_t>(value.size() >> 8)};
    t.insert(t.end(), value.begin(), value.end());
    return t;
}

TEST(TlvTest, FindsDecryptsAndConsumes) {
    Bytes key(36);
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<uint8_t>(i * 5 + 3);
    }
    const Bytes secret = {'s', 'e', 'c', 'r', 'e', 't', '!', '!', '!'};
    Bytes sealed = secret;
    // The first four key bytes go in as a number and the other 32 are the cipher key; the second
    // argument holds the type 0x1a in bits 16 to 23. Nine bytes also cover a last block that is
    // not full.
    magma_ctr(LoadLE32(key.data()), 0x1a0000, key.data() + 4, sealed.data(),
              static_cast<int32_t>(sealed.size()));
    Bytes area = Tlv(0x05, 0, {1, 2});
    for (const Bytes& t : {Tlv(0x1a, 0x02, sealed), Tlv(0x05, 0, {3}), Tlv(0x07, 0, Bytes(50, 0))}) {
        area.insert(area.end(), t.begin(), t.end());
    }
    // The elements take 6 + 13 + 5 + 54 = 78 bytes. Cut to 68, the last one has 44 bytes left and
    // must not be returned.
    area.resize(area.size() - 10);  // the last element no longer fits
    const uint32_t len = static_cast<uint32_t>(area.size());

    EXPECT_EQ(TLVGetField(0x07, area.data(), len, nullptr, 0), nullptr);
    EXPECT_EQ(TLVGetField(0x1a, area.data(), len, nullptr, 0), nullptr) << "needs a key";
    uint8_t* e = TLVGetField(0x1a, area.data(), len, key.data(), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Bytes(e + 4, e + 4 + secret.size()), secret);
    // Counter mode XORs a key stream, so a second pass would turn the text back into ciphertext.
    EXPECT_EQ(TLVGetField(0x1a, area.data(), len, key.data(), 0), e) << "not decrypted twice";
    EXPECT_EQ(Bytes(e + 4, e + 4 + secret.size()), secret);

    // With the last argument 1 the type byte of the element found is zeroed, so the next lookup
    // for the same type moves on to the following element.
    uint8_t* first = TLVGetField(0x05, area.data(), len, nullptr, 1);
    ASSERT_EQ(first, area.data());
    EXPECT_EQ(first[0], 0) << "consumed";
    uint8_t* second = TLVGetField(0x05, area.data(), len, nullptr, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[4], 3);
    EXPECT_EQ(TLVGetField(0x05, area.data(), len, nullptr, 1), nullptr);
    EXPECT_EQ(TLVGetField(0x05, area.data(), 3, nullptr, 0), nullptr) << "no whole head";

    uint8_t buf[4] = {1, 2, 3, 4};
    _MemCpy(buf, "\x09\x08", 2);
    EXPECT_EQ(_MemCmp(buf, "\x09\x08\x03\x04", 4), 0);
    // The result is 1 although 4 is less than 5: it tells only that the buffers differ, not their
    // order as memcmp would.
    EXPECT_EQ(_MemCmp(buf, "\x09\x08\x03\x05", 4), 1);
}

}  // namespace
}  // namespace ktest
