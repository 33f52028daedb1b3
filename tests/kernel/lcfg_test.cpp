// The local filter configuration: uploads and read-backs through control
// codes 16 and 17 (blobs written by Python's struct and zlib), and the open
// traffic checks of IPCheckFilter.
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli_client.h"
#include "cli_ctl.h"
#include "cli_filt.h"
#include "cli_lcfg.h"
#include "cli_lcfg_policy.h"
#include "control_request.h"
#include "firewall.h"
#include "kernel_test.h"
#include "packet_record.h"
#include "test_support.h"

namespace ktest {
namespace {

// One 12-byte slot of the blob's rule table, three little-endian words. The cases below give the
// mask either as a prefix length (8, 16, 32) or as a full mask (0xFFFFFFFF), and 0 to match any
// address.
struct Rule {
    uint32_t flags, address, mask;
};

// A blob written by Python: struct for the layout, zlib.crc32 for both checks.
Bytes PythonBlob(uint32_t flags, const std::vector<Rule>& rules = {}, uint32_t extra = 0,
                 int64_t count = -1, uint32_t version = 0x11000) {
    // The argument string is both the script's command line and the key of the cache below, so it
    // has to hold everything that shapes the blob. A negative count stands for the number of
    // rules; an explicit one lets a test announce more rules than it supplies.
    std::string args = std::to_string(version) + " " + std::to_string(flags) + " " +
                       std::to_string(extra) + " " +
                       std::to_string(count < 0 ? rules.size() : count);
    for (const Rule& r : rules) {
        args += " " + std::to_string(r.flags) + " " + std::to_string(r.address) + " " +
                std::to_string(r.mask);
    }
    // Three words and 16 zero bytes make 28 bytes, and their check at offset 28 closes a 32-byte
    // header. The body is 3072 bytes of slots (256 of 12 bytes) with the rule count at 3104, and
    // its check at 3108 ends the fixed part at 3112. The extra bytes follow and neither check
    // covers them. The script keeps to single quotes because the shell command wraps it in double
    // quotes.
    const std::string script =
        "import struct, sys, zlib\n"
        "a = [int(x) for x in sys.argv[1:]]\n"
        "version, flags, extra, count, r = a[0], a[1], a[2], a[3], a[4:]\n"
        "head = struct.pack('<III16x', version, flags, extra)\n"
        "head += struct.pack('<I', zlib.crc32(head))\n"
        "slots = b''.join(struct.pack('<III', *r[i:i + 3]) for i in range(0, len(r), 3))\n"
        "body = slots.ljust(3072, b'\\0') + struct.pack('<I', count)\n"
        "body += struct.pack('<I', zlib.crc32(body))\n"
        "sys.stdout.write((head + body + bytes(i % 251 for i in range(extra))).hex())\n";
    static std::map<std::string, Bytes> made;  // Python starts slowly: one run per blob
    if (auto it = made.find(args); it != made.end()) {
        return it->second;
    }
    int status = 0;
    const std::string hex =
        zorv_test::command_output(std::string(ZORV_PYTHON) + " -c \"" + script + "\" " + args, &status);
    EXPECT_EQ(status, 0);
    Bytes out;
    // Two hex digits make a byte; the bound drops a lone trailing character instead of parsing
    // half a byte.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    made[args] = out;
    return out;
}

// zlib.crc32 of a piece, as Python computes it.
uint32_t PythonCrc(const Bytes& b) {
    std::string hex;
    char two[3];
    for (uint8_t x : b) {
        std::snprintf(two, sizeof(two), "%02x", x);
        hex += two;
    }
    const std::string out = zorv_test::command_output(
        std::string(ZORV_PYTHON) + " -c \"import sys, zlib; print(zlib.crc32(bytes.fromhex(sys.argv[1])))\" " + hex);
    return static_cast<uint32_t>(std::stoul(out));
}

struct WriteAnswer {
    int32_t ret;
    uint32_t received;
    int32_t status;
};

// Sends one chunk through control code 17, preceded by the announced total and the chunk's offset.
// The answer data holds two words: the bytes received so far, then the status. Nothing here checks
// the offset or total, so tests can send inconsistent ones on purpose.
WriteAnswer Write(uint32_t total, uint32_t offset, const Bytes& chunk) {
    Bytes data = Le32Bytes({total, offset});
    data.insert(data.end(), chunk.begin(), chunk.end());
    const FilterAnswer a = FilterRequest(17, data);
    return {a.ret, Le32(a.data, 0), static_cast<int32_t>(Le32(a.data, 4))};
}

struct ReadAnswer {
    int32_t ret;
    uint8_t status;
    uint32_t size;
    Bytes chunk;
};

// Asks control code 16 for the blob from `offset`, with `cap` bytes of room for the answer. The
// answer data starts with a 16-byte head: the status in byte 4, the size of the whole blob at 8
// and the length of this chunk at 12. The chunk follows at 16.
ReadAnswer Read(uint32_t offset, uint32_t cap) {
    Bytes data = Le32Bytes({offset});
    const FilterAnswer a = FilterRequest(16, data, cap, 4);
    ReadAnswer r{a.ret, 0, 0, {}};
    // A return of 24 or less, which includes the negative errors, has no head to decode. The
    // fields then stay zero and the chunk empty, which ReadAll takes as the end.
    if (a.ret > 24) {
        r.status = a.data[4];
        r.size = Le32(a.data, 8);
        const uint32_t len = Le32(a.data, 12);
        r.chunk.assign(a.data.begin() + 16, a.data.begin() + 16 + len);
    }
    return r;
}

Bytes ReadAll() {
    Bytes all;
    for (;;) {
        // The next offset is what has been collected so far, so the loop needs to know neither the
        // blob's size nor how much one answer holds. An offset at the end yields an empty chunk
        // and finishes it.
        const ReadAnswer r = Read(static_cast<uint32_t>(all.size()), 1000);
        if (r.chunk.empty()) {
            return all;
        }
        all.insert(all.end(), r.chunk.begin(), r.chunk.end());
    }
}

// Uploads in chunks of at most `piece` bytes; the last answer.
WriteAnswer Upload(const Bytes& blob, size_t piece = 1000) {
    // Zeroed, so an empty blob, which sends nothing, reports status 0. A blob of 3112 bytes with
    // the default piece goes out as writes at 0, 1000, 2000 and 3000, the last with 112 bytes.
    WriteAnswer last{};
    for (size_t off = 0; off < blob.size(); off += piece) {
        const size_t n = std::min(piece, blob.size() - off);
        last = Write(static_cast<uint32_t>(blob.size()), static_cast<uint32_t>(off),
                     Bytes(blob.begin() + off, blob.begin() + off + n));
        // Stopping here makes the returned answer the one that refused the upload; a further chunk
        // would replace it with an answer to a different situation.
        if (last.status != 0) {
            break;
        }
    }
    return last;
}

// Runs its tests against a fully loaded module, so each starts from the default configuration
// (flags 0x80, no rules). LoadModule marks the module as loaded, and the base teardown unloads it.
class LcfgTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        LoadModule();
    }
};

TEST_F(LcfgTest, TheDefaultReadsBackWithTheChecksZlibComputes) {
    const ReadAnswer first = Read(0, 16 + 4000);
    // 24 bytes of answer header, the 16-byte read head and the 3112-byte blob: with 4000 bytes of
    // room for data, one read returns the whole configuration.
    EXPECT_EQ(first.ret, 24 + 16 + 3112);
    EXPECT_EQ(first.status, 6);
    EXPECT_EQ(first.size, 3112u);
    const Bytes& blob = first.chunk;
    ASSERT_EQ(blob.size(), 3112u);
    EXPECT_EQ(Le32(blob, 0), 0x11000u);
    EXPECT_EQ(Le32(blob, 4), 0x80u);
    // The header check covers bytes 0 to 27 and the body check bytes 32 to 3107. Neither includes
    // its own four bytes, and the header check is not part of the body.
    EXPECT_EQ(Le32(blob, 28), PythonCrc(Bytes(blob.begin(), blob.begin() + 28)));
    EXPECT_EQ(Le32(blob, 3108), PythonCrc(Bytes(blob.begin() + 32, blob.begin() + 3108)));
    EXPECT_EQ(blob, PythonBlob(0x80));
    EXPECT_EQ(Read(0, 100).status, 0) << "status 6 is reported once";
}

TEST_F(LcfgTest, APythonBlobIsAcceptedAndReadsBackUnchanged) {
    const Bytes blob = PythonBlob(0x101, {{0x3F, 0x0A000000, 8}}, 5);
    ASSERT_EQ(blob.size(), 3117u);
    // The 3112 fixed bytes plus 5 extra are split at 3000. The received count is cumulative, so it
    // goes from 3000 to 3117, and the return value of 32 is the 24-byte header plus the two answer
    // words.
    const WriteAnswer first = Write(3117, 0, Bytes(blob.begin(), blob.begin() + 3000));
    EXPECT_EQ(first.ret, 32);
    EXPECT_EQ(first.received, 3000u);
    EXPECT_EQ(first.status, 0);
    const WriteAnswer last = Write(3117, 3000, Bytes(blob.begin() + 3000, blob.end()));
    EXPECT_EQ(last.received, 3117u);
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(LoadLE32(clilcfg + LCFG_OFF_FLAGS), 0x101u);
    EXPECT_EQ(sizelcfg, 3117u);
    Read(0, 16);  // the start status goes
    EXPECT_EQ(ReadAll(), blob);
}

// One upload scenario: the writes are sent in order, even after a refusal, and the answer to the
// last one is compared. The total and offset are what the request claims; the bytes come from the
// blob at that offset.
struct UploadCase {
    const char* name;
    // (total, offset, chunk length or -1 for the rest from offset)
    std::vector<std::tuple<uint32_t, uint32_t, int32_t>> writes;
    std::function<Bytes()> blob;
    int32_t last_status;
    uint32_t last_received;
    bool accepted;
};

class UploadTest : public LcfgTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadTest, Answers) {
    const UploadCase& c = GetParam();
    const Bytes blob = c.blob();
    const uint64_t allocations = kglue::Memory().allocations;
    WriteAnswer a{};
    for (const auto& [total, offset, length] : c.writes) {
        // Both clamps keep the iterators inside the blob whatever offset or length a case claims.
        // For offset 2999 and length -1 the chunk is the remaining 113 bytes of a 3112-byte blob.
        const size_t from = std::min<size_t>(offset, blob.size());
        const size_t n = length < 0 ? blob.size() - from : std::min<size_t>(length, blob.size() - from);
        a = Write(total, offset, Bytes(blob.begin() + from, blob.begin() + from + n));
    }
    EXPECT_EQ(a.status, c.last_status);
    EXPECT_EQ(a.received, c.last_received);
    // The blobs in the table carry flags 0x11 and the default has 0x80, so this word shows which
    // configuration is in force. A refused upload must leave the default untouched.
    EXPECT_EQ(LoadLE32(clilcfg + LCFG_OFF_FLAGS), c.accepted ? 0x11u : 0x80u);
    if (c.last_status == LCFG_NO_MEMORY) {
        EXPECT_EQ(kglue::Memory().allocations, allocations) << "refused before allocating";
    }
}

// Flips a single bit, which a CRC-32 is certain to detect. Offset 5 falls in the header's flags
// word and offset 700 in the rule slots, so the two cases exercise one check each.
Bytes Damaged(Bytes b, size_t at) {
    b[at] ^= 1;
    return b;
}

// Errors in the sequence answer -7 with nothing received: after 3000 bytes the next chunk must
// start at 3000, not 2999, and repeat the same total. The content is judged once the announced
// bytes are in, so those refusals report the full count: -3 for a check, -2 for the version or a
// blob shorter than the fixed part, -4 when the size differs from 3112 plus extra (3114 sent where
// 3 extra bytes need 3115). The largest total is 3112 + 65536; one byte more answers -5 on the
// first chunk. A chunk at offset 0 starts over.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadTest,
    ::testing::Values(
        UploadCase{"TwoChunks", {{3112, 0, 3000}, {3112, 3000, -1}}, [] { return PythonBlob(0x11); },
                   0, 3112, true},
        UploadCase{"ChunkAtTheWrongOffset", {{3112, 0, 3000}, {3112, 2999, -1}},
                   [] { return PythonBlob(0x11); }, -7, 0, false},
        UploadCase{"AnotherTotalMidway", {{3112, 0, 3000}, {3113, 3000, -1}},
                   [] { return PythonBlob(0x11); }, -7, 0, false},
        UploadCase{"ContinuationWithoutAnUpload", {{3112, 100, 12}},
                   [] { return PythonBlob(0x11); }, -7, 0, false},
        UploadCase{"ChunkBeyondTheAnnouncedSize", {{3000, 0, 3001}}, [] { return PythonBlob(0x11); },
                   -7, 0, false},
        UploadCase{"DamagedBody", {{3112, 0, -1}}, [] { return Damaged(PythonBlob(0x11), 700); },
                   -3, 3112, false},
        UploadCase{"DamagedHeader", {{3112, 0, -1}}, [] { return Damaged(PythonBlob(0x11), 5); },
                   -3, 3112, false},
        UploadCase{"WrongVersion", {{3112, 0, -1}},
                   [] { return PythonBlob(0x11, {}, 0, -1, 0x11001); }, -2, 3112, false},
        UploadCase{"ShorterThanTheFixedPart", {{100, 0, 100}}, [] { return PythonBlob(0x11); }, -2,
                   100, false},
        UploadCase{"SizeNotFixedPlusExtra", {{3114, 0, 3114}},
                   [] { return PythonBlob(0x11, {}, 3); }, -4, 3114, false},
        UploadCase{"ANewUploadReplacesOneInProgress", {{3112, 0, 2000}, {3112, 0, 3000}, {3112, 3000, -1}},
                   [] { return PythonBlob(0x11); }, 0, 3112, true},
        UploadCase{"TotalBeyondTheLargestBlob", {{3112 + 65537, 0, 8}},
                   [] { return PythonBlob(0x11); }, -5, 0, false},
        UploadCase{"LargestExtraIsAccepted", {{3112 + 65536, 0, -1}},
                   [] { return PythonBlob(0x11, {}, 65536); }, 0, 3112 + 65536, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LcfgTest, RequestsWithoutRoomOrChunk) {
    EXPECT_EQ(FilterRequest(17, Le32Bytes({3112, 0})).ret, -3) << "no chunk bytes";
    EXPECT_EQ(FilterRequest(17, Le32Bytes({3112})).ret, -3) << "shorter than its head";
    // 15 bytes of room is one short of the read head, so the request is refused outright instead
    // of being answered with a partial head.
    EXPECT_EQ(FilterRequest(16, Le32Bytes({0}), 15, 4).ret, -3);
    const ReadAnswer beyond = Read(5000, 100);
    EXPECT_EQ(beyond.ret, 24 + 16);
    EXPECT_EQ(beyond.size, 3112u);
    EXPECT_TRUE(beyond.chunk.empty()) << "an offset past the end has nothing to read";
    // Offset 3111 is the last byte of the default blob, so one byte comes back although there is
    // room for more.
    EXPECT_EQ(Read(3111, 100).chunk.size(), 1u);
}

TEST_F(LcfgTest, BlockSwitchesAndTheirReadBack) {
    FilterAnswer a = FilterRequest(43, Bytes{1});
    EXPECT_EQ(a.ret, 24);
    EXPECT_EQ(a.result, -5);
    const Bytes blob = ReadAll();
    // Code 43 switches bit 0x10 on top of the default 0x80. The flags lie within the 28 bytes the
    // header check covers, so the check has to be recomputed with them or the configuration read
    // back would no longer verify.
    EXPECT_EQ(Le32(blob, 4), 0x90u);
    EXPECT_EQ(Le32(blob, 28), PythonCrc(Bytes(blob.begin(), blob.begin() + 28)));
    FilterRequest(43, Bytes{0});
    EXPECT_EQ(LoadLE32(clilcfg + LCFG_OFF_FLAGS), 0x80u);

    EXPECT_EQ(FilterRequest(30, Le32Bytes({1})).ret, 24);
    EXPECT_EQ(cli_blocknet, 1u);
    // Code 30 takes a four-byte word. Three bytes are refused, and the switch must keep the value
    // set before.
    EXPECT_EQ(FilterRequest(30, Bytes{1, 0, 0}).ret, -4);
    EXPECT_EQ(cli_blocknet, 1u);
}

// ---- IPCheckFilter

constexpr uint32_t kGateway = 0xC0A80001;
constexpr uint32_t kLcfgHost = 0xC0A8010A;
constexpr uint32_t kRemote = 0x08080808;
constexpr uint32_t kPeer = 0x0A0A0001;

enum : uint8_t { SYN = 0x02, ACK = 0x10 };

// One packet and the state it meets. A verdict of 0 passes the packet, 1 refuses it, and -1 is the
// answer to a TCP header too short to judge. The remote address comes last because of its default:
// cases name it when the gateway or a private address matters.
struct FilterCase {
    const char* name;
    uint32_t flags;
    uint8_t state;
    uint8_t side;  // port side of the packet: 0 host, 1 network
    uint8_t protocol;
    Bytes transport;
    bool peer;  // the remote address has an address entry
    uint32_t blocknet;
    uint8_t mode;  // filter mode bits of the other adapters
    std::vector<Rule> rules;
    int32_t verdict;
    uint32_t remote = kRemote;
};

class IPCheckFilterTest : public LcfgTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(IPCheckFilterTest, Verdict) {
    const FilterCase& c = GetParam();
    // The configuration goes through the real upload path, checks included, while the client
    // state, gateway address, mode and block switch are set directly in the module's globals
    // afterwards.
    ASSERT_EQ(Upload(PythonBlob(c.flags, c.rules)).status, 0);
    AdapterListEntry* eth0 = AddAdapter("eth0");
    client.state = c.state;
    StoreLE32(client.config + 8, kGateway);
    client.filter_mode_in = c.mode;
    cli_blocknet = c.blocknet;
    // The remote address is the source of a packet from the network and the destination of one
    // from the host, so a case names it once for either direction.
    const uint32_t src = c.side == 1 ? c.remote : kLcfgHost;
    const uint32_t dst = c.side == 1 ? kLcfgHost : c.remote;
    Bytes frame(14, 0);
    frame[12] = 0x08;
    Bytes ip = Ipv4Packet(c.protocol, src, dst, c.transport);
    SetIpv4Header(ip, 64, 0, 0x1234, 0);  // the firewall checks arriving headers
    frame.insert(frame.end(), ip.begin(), ip.end());
    DrvFilterLock(FILTER_LOCK_PACKET);
    FilterAdapter* adapter = &eth0->filter;
    FilterPort* port = eth0->filter.ports[c.side];
    // A segment without SYN needs a connection the firewall already knows, so the same frame is
    // first shown to it as a SYN. The length test comes first because byte 13, the TCP flags, need
    // not exist in the deliberately short headers.
    if (c.protocol == 6 && c.transport.size() >= 20 && !(c.transport[13] & SYN)) {
        // A segment of a connection the firewall saw open.
        Bytes syn = frame;
        // Byte 47 of the frame: 14 of Ethernet, 20 of IPv4, then offset 13 in the TCP header.
        // Addresses and ports stay the same, so both segments belong to one connection.
        syn[14 + 20 + 13] = SYN;
        FIREWALL_CheckPacket(0, adapter, syn.data(), syn.data() + 14,
                             static_cast<uint32_t>(syn.size()), c.side == 0 ? 1 : 0, nullptr);
    }
    const IPPacket p = PacketRecord(frame, port, adapter, c.peer ? 3 : -1);
    // Sampled after the preparatory SYN and under the same lock as the check, so the differences
    // below belong to the one IPCheckFilter call. Each port side has its own pair of counters.
    const uint64_t refused_before = client.stats[0].counters[c.side ? STAT_ERRPACKS1 : STAT_ERRPACKS0];
    const uint64_t open_before = client.stats[0].counters[c.side ? STAT_RECVPACKS1 : STAT_RECVPACKS0];
    const int32_t verdict = IPCheckFilter(&p);
    const uint64_t refused = client.stats[0].counters[c.side ? STAT_ERRPACKS1 : STAT_ERRPACKS0] - refused_before;
    const uint64_t open = client.stats[0].counters[c.side ? STAT_RECVPACKS1 : STAT_RECVPACKS0] - open_before;
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    EXPECT_EQ(verdict, c.verdict);
    // Exactly one counter moves by one: a passed packet counts as received, and both other
    // verdicts, 1 and -1, count as refused.
    EXPECT_EQ(open, c.verdict == 0 ? 1u : 0u);
    EXPECT_EQ(refused, c.verdict == 0 ? 0u : 1u);
}

// Bare transport headers without data, shared by the table. Ports are given source first, so
// kSynFrom20 comes from port 20. ICMP type 8 is an echo request and 0 an echo reply.
const Bytes kSyn = TcpHeader(40000, 443, SYN);
const Bytes kSynFrom20 = TcpHeader(20, 40000, SYN);
const Bytes kAck = TcpHeader(40000, 443, ACK);
const Bytes kDns = UdpHeader(40000, 53);
const Bytes kUdp = UdpHeader(40000, 9999);
const Bytes kGw87 = UdpHeader(40000, 87);
const Bytes kNetbios = UdpHeader(137, 137);
const Bytes kL2tp = UdpHeader(1701, 1701);
const Bytes kEcho = IcmpHeader(8);
const Bytes kEchoReply = IcmpHeader(0);

INSTANTIATE_TEST_SUITE_P(
    Table, IPCheckFilterTest,
    ::testing::Values(
        // Not connected.
        FilterCase{"DefaultPassesOpenTraffic", 0x80, 0, 0, 6, kSyn, false, 0, 0, {}, 0},
        FilterCase{"BlockedOpenTraffic", 0x90, 0, 0, 6, kSyn, false, 0, 0, {}, 1},
        FilterCase{"NotAllowedWhileIdle", 0x00, 0, 0, 6, kAck, false, 0, 0, {}, 1},
        FilterCase{"BlockNetSwitch", 0x80, 0, 0, 17, kUdp, false, 1, 0, {}, 1},
        FilterCase{"DnsAlwaysPasses", 0x10, 0, 0, 17, kDns, false, 1, 0, {}, 0},
        FilterCase{"NetbiosAlwaysPasses", 0x00, 0, 1, 17, kNetbios, false, 0, 0, {}, 0},
        FilterCase{"L2tpOnlyWithItsBit", 0x10, 0, 0, 17, kL2tp, false, 0, 0, {}, 1},
        FilterCase{"L2tpWithItsBit", 0x14, 0, 0, 17, kL2tp, false, 0, 0, {}, 0},
        FilterCase{"GreWithThePptpBit", 0x18, 0, 0, 47, Bytes(4, 0), false, 0, 0, {}, 0},
        FilterCase{"Port87WhileConfiguring", 0x10, 2, 0, 17, kGw87, false, 0, 0, {}, 0},
        FilterCase{"Port87WhileIdle", 0x10, 0, 0, 17, kGw87, false, 0, 0, {}, 1},
        FilterCase{"Port87RefusedByTheRules", 0x11, 2, 0, 17, kGw87, false, 0, 0,
                   {{0x04, kRemote, 32}}, 1},
        FilterCase{"GatewayPort87", 0x10, 0, 0, 17, kGw87, false, 0, 0, {}, 0, kGateway},
        FilterCase{"GatewayOtherTrafficBlocked", 0x10, 0, 0, 6, kSyn, false, 0, 0, {}, 1, kGateway},
        FilterCase{"GatewayOtherTrafficOpen", 0x80, 0, 0, 6, kSyn, false, 0, 0, {}, 0, kGateway},
        FilterCase{"RulesWithoutAMatchRefuse", 0x81, 0, 0, 6, kSyn, false, 0, 0, {}, 1},
        FilterCase{"RuleWithMaskZeroMatchesAll", 0x81, 0, 0, 6, kSyn, false, 0, 0,
                   {{0x00, 0, 0}}, 0},
        FilterCase{"RuleRefusesConnectionsFromTheHost", 0x81, 0, 0, 6, kSyn, false, 0, 0,
                   {{0x01, 0x08080000, 16}}, 1},
        FilterCase{"RuleLetsEstablishedSegmentsPass", 0x81, 0, 0, 6, kAck, false, 0, 0,
                   {{0x01, 0x08080000, 16}}, 0},
        FilterCase{"RuleRefusesEchoFromTheNetwork", 0x81, 0, 1, 1, kEcho, false, 0, 0,
                   {{0x10, kRemote, 0xFFFFFFFF}}, 1},
        FilterCase{"RuleLetsOtherIcmpPass", 0x81, 0, 1, 1, kEchoReply, false, 0, 0,
                   {{0x10, kRemote, 0xFFFFFFFF}}, 0},
        FilterCase{"InboundConnectionRefused", 0x180, 0, 1, 6, kSyn, false, 0, 0, {}, 1},
        FilterCase{"InboundFromPort20Passes", 0x180, 0, 1, 6, kSynFrom20, false, 0, 0, {}, 0},
        FilterCase{"InboundShortTcp", 0x180, 0, 1, 6, Bytes(10, 0), false, 0, 0, {}, -1},
        FilterCase{"InboundEchoRequestRefused", 0x180, 0, 1, 1, kEcho, false, 0, 0, {}, 1},
        FilterCase{"OutboundEchoReplyRefused", 0x180, 0, 0, 1, kEchoReply, false, 0, 0, {}, 1},
        FilterCase{"InboundTestOnlyForPeerless", 0x180, 0, 1, 6, kSyn, true, 0, 0, {}, 0},
        // Connected.
        FilterCase{"ConnectedPeerlessRefusedWhenOpenIsBlocked", 0x90, 7, 0, 6, kSyn, false, 0, 0,
                   {}, 1},
        FilterCase{"ConnectedPeerPasses", 0x90, 7, 0, 6, kSyn, true, 0, 0, {}, 0},
        FilterCase{"ConnectedOpenPeerlessPasses", 0x80, 7, 0, 6, kSyn, false, 0, 0, {}, 0},
        FilterCase{"ModeNoUdp", 0x80, 7, 0, 17, kUdp, true, 0, 0x04, {}, 1},
        FilterCase{"ModeStrictRefusesOtherProtocols", 0x80, 7, 0, 50, Bytes(8, 0), true, 0, 0x02,
                   {}, 1},
        FilterCase{"ModeStrictRefusesInboundEcho", 0x80, 7, 1, 1, kEcho, true, 0, 0x02, {}, 1},
        FilterCase{"ModeTcpCheckRefusesInboundSyn", 0x80, 7, 1, 6, kSyn, true, 0, 0x08, {}, 1},
        FilterCase{"ModeTcpCheckShortHeader", 0x80, 7, 1, 6, Bytes(12, 0), true, 0, 0x08, {}, -1},
        FilterCase{"ModeNoTcp", 0x80, 7, 0, 6, kAck, true, 0, 0x18, {}, 1},
        FilterCase{"ModePrivateTrafficSkipsTheTest", 0x80, 7, 0, 17, kUdp, true, 0, 0x24, {}, 0,
                   0x0A000001},
        FilterCase{"ConnectedRulesApply", 0x81, 7, 0, 6, kSyn, true, 0, 0, {}, 1},
        FilterCase{"ConnectedRulesSkipped", 0x83, 7, 0, 6, kSyn, true, 0, 0, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LcfgTest, ARuleCountBeyondTheSlotsIsKeptButReadOnlyToTheSlots) {
    std::vector<Rule> none(256, Rule{0x3F, 0x01010101, 32});
    const Bytes blob = PythonBlob(0x81, none, 0, 300);
    ASSERT_EQ(Upload(blob).status, 0);
    Read(0, 16);
    EXPECT_EQ(ReadAll(), blob);
    AdapterListEntry* eth0 = AddAdapter("eth0");
    Bytes frame(14, 0);
    const Bytes ip = Ipv4Packet(6, kLcfgHost, kRemote, kSyn);
    frame.insert(frame.end(), ip.begin(), ip.end());
    DrvFilterLock(FILTER_LOCK_PACKET);
    const IPPacket p = PacketRecord(frame, eth0->filter.ports[0], &eth0->filter, -1);
    // -1 means that no slot matched, and with the rules switched on (0x81) the verdict for such a
    // packet is then to refuse it.
    EXPECT_EQ(CheckLocalFilter(&p), -1);
    EXPECT_EQ(IPCheckNonGuardPacket(&p), 1);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

TEST_F(LcfgTest, UploadsWhileThePacketPathChecks) {
    AdapterListEntry* eth0 = AddAdapter("eth0");
    // Both blobs are built before the thread starts, so the slow Python runs do not thin out the
    // uploads that should overlap with the checks.
    const Bytes open = PythonBlob(0x80);
    const Bytes ruled = PythonBlob(0x81, {{0x01, kRemote, 32}});
    std::atomic<bool> done{false};
    std::thread checker([&] {
        Bytes frame(14, 0);
        const Bytes ip = Ipv4Packet(6, kLcfgHost, kRemote, kSyn);
        frame.insert(frame.end(), ip.begin(), ip.end());
        // The lock is taken anew for each packet, so configuration changes can fall between two
        // checks rather than wait for the whole loop.
        while (!done.load()) {
            DrvFilterLock(FILTER_LOCK_PACKET);
            const IPPacket p = PacketRecord(frame, eth0->filter.ports[0], &eth0->filter, -1);
            const int32_t v = IPCheckFilter(&p);
            DrvFilterUnLock(FILTER_LOCK_PACKET);
            EXPECT_TRUE(v == 0 || v == 1);
        }
    });
    // Even rounds install the rule that refuses this SYN and odd rounds the open configuration.
    // Pieces of 700 bytes make five writes per upload, the last with 312 bytes, which gives the
    // checker many half-finished uploads to run against. Either verdict is right at any moment,
    // but nothing else is.
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(Upload(i % 2 ? open : ruled, 700).status, 0);
    }
    // The thread uses the adapter entry and this function's locals, so it has to be joined before
    // the test returns and the fixture unbinds the adapter.
    done.store(true);
    checker.join();
}

}  // namespace
}  // namespace ktest
