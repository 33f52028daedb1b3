// The TCP stream inspector of DNS inspection: segments of both directions
// put back in order, each complete length-prefixed message classified as
// dnspython reads it, and the limits of what a stream may hold.
#include <algorithm>
#include <cstring>

#include "Device.h"
#include "cli_client.h"
#include "cli_dns.h"
#include "dns_messages.h"
#include "ip_path_test.h"
#include "kernel_test.h"

namespace ktest {
namespace {

constexpr uint32_t kClient = 0x0A000005, kResolver = 0x0A010035;
constexpr uint16_t kClientPort = 40010;
constexpr uint8_t kSyn = 0x02, kAck = 0x10, kPsh = 0x08, kFin = 0x01, kRst = 0x04;

// Holds the result and three outputs of one inspection, so that one EXPECT_EQ compares all four
// and a stray flag fails a test as surely as a wrong result.
struct Seen {
    int32_t result, update, tkey, foreign;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.result << ", " << s.update << ", " << s.tkey << ", " << s.foreign << "}";
}

// Copies the half-open range from..to, so Slice(b, 0, k) and Slice(b, k, b.size()) join up again
// without a gap. The caller must keep from <= to <= b.size().
Bytes Slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// A response of n A records, each named by a pointer to the question.
Bytes ManyAnswers(uint16_t n) {
    // The header takes 12 bytes and the question "a", type A, another 7, which puts the question's
    // name at offset 12.
    Bytes m = {0x12, 0x34, 0x81, 0x80, 0, 1, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n),
               0, 0, 0, 0, 1, 'a', 0, 0, 1, 0, 1};
    for (uint16_t i = 0; i < n; ++i) {
        // Each record is 16 bytes and its name is the pointer C0 0C, back to offset 12. With n =
        // 3000 the message is 19 + 3000 * 16 = 48019 bytes, and 48021 with the TCP length prefix.
        m.insert(m.end(), {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0,
                           static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
    }
    return m;
}

class DnsFlowTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Sets the tunnel address for which the generated cases were classified. With another
        // address here, an UPDATE adding the host's own record would count as foreign.
        StoreLE32(client.dyncfg + 8, DnsTunnelAddress());
        curtick = 100;
    }
    void TearDown() override {
        // The streams live in a table outside the fixture, so one left behind would still be there
        // for the next test, which uses the same addresses and ports.
        DNS_ResetAllFlows();
        StoreLE32(client.dyncfg + 8, 0);
        KernelTest::TearDown();
    }

    // A segment of the client (dir 0) or the resolver (dir 1); seq counts
    // from the direction's initial sequence number.
    static Bytes Frame(int dir, uint8_t flags, uint32_t seq, const Bytes& payload = {}) {
        TcpFields t;
        t.sport = dir == 0 ? kClientPort : 53;
        t.dport = dir == 0 ? 53 : kClientPort;
        // The client starts at 0xFFFFFF00, so its byte at seq 256 has sequence number 0. A stream
        // longer than that makes the inspector compare positions across the wrap, while the
        // resolver's numbers from 7000 stay clear of it.
        t.seq = (dir == 0 ? 0xFFFFFF00u : 7000u) + seq;  // the client's wraps
        t.ack = 1;
        t.flags = flags;
        const Bytes ip = dir == 0 ? Ipv4Tcp(kClient, kResolver, t, payload)
                                  : Ipv4Tcp(kResolver, kClient, t, payload);
        return EthernetFrame(kGwMac, kHostMac, 0x0800, ip);
    }

    static Seen Feed(const Bytes& frame) {
        // Zeroed first, so an output the inspector leaves unwritten compares as 0.
        Seen s{};
        s.result = DNS_InspectPacketFlow(frame.data(), static_cast<uint32_t>(frame.size()), &s.update,
                                         &s.tkey, &s.foreign);
        return s;
    }

    static Seen Send(int dir, uint32_t seq, const Bytes& payload, uint8_t flags = kAck | kPsh) {
        return Feed(Frame(dir, flags, seq, payload));
    }

    // The three-way handshake: data of both directions starts at seq 1.
    static void Open() {
        // Each SYN is sent at seq 0 and takes up one sequence number, which is why payloads start
        // at 1. A failed ASSERT here leaves Open() but not the test that called it.
        ASSERT_EQ(Send(0, 0, {}, kSyn).result, 0);
        ASSERT_EQ(Send(1, 0, {}, kSyn | kAck).result, 0);
    }

    static DNS_flow* Flow() {
        return DNS_FindFlow(kClient, kClientPort, kResolver, 53, nullptr);
    }
};

// Takes each generated message down two paths, directly as one message and as the payload of a
// fresh stream, and expects the same four values from both. Afterwards it cuts and lengthens the
// message to show that the direct path accepts its exact length alone.
TEST_F(DnsFlowTest, EveryMessageClassifiesAsDnspythonReadsIt) {
    for (const auto& c : DnsMessages()["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const Bytes m = FromHex(c["hex"]);
        const bool response = c["response"];
        // 249 is the TKEY record type. The inspector reports the type itself where the script
        // gives just a boolean.
        const Seen want{response ? DNS_RESPONSE : DNS_QUERY, c["update"].get<bool>() ? 1 : 0,
                        c["tkey"].get<bool>() ? 249 : 0, c["foreign"].get<bool>() ? 1 : 0};
        Seen whole{};
        whole.result = DNS_InspectMessage(m.data(), static_cast<uint32_t>(m.size()), &whole.update,
                                          &whole.tkey, &whole.foreign);
        EXPECT_EQ(whole, want);

        Open();
        EXPECT_EQ(Send(response ? 1 : 0, 1, DnsOverTcp({m})), want);
        DNS_ResetAllFlows();

        // One message exactly: every cut and a trailing byte are malformed.
        for (size_t k = 0; k < m.size(); ++k) {
            // The cuts run from zero bytes to one short of the whole. The three outputs are passed
            // as null, which the inspector must accept from callers that need just the result.
            const Bytes cut = Slice(m, 0, k);
            ASSERT_EQ(DNS_InspectMessage(cut.data(), static_cast<uint32_t>(k), nullptr, nullptr, nullptr),
                      DNS_MALFORMED)
                << k << " bytes";
        }
        Bytes longer = m;
        longer.push_back(0);
        EXPECT_EQ(DNS_InspectMessage(longer.data(), static_cast<uint32_t>(longer.size()), nullptr,
                                     nullptr, nullptr),
                  DNS_MALFORMED);
    }
}

TEST_F(DnsFlowTest, EachUpdateASegmentCompletesIsJudgedOnItsOwn) {
    for (const DnsUpdateSegment& r : DnsUpdateSegments()) {
        SCOPED_TRACE(r.name);
        Open();
        // The updates arrive whole in one payload, so a single call has to judge them all. The
        // foreign flag is set as soon as one of them is foreign, even if its neighbour adds the
        // host's own address.
        EXPECT_EQ(Send(0, 1, r.payload), (Seen{DNS_QUERY, 1, 0, r.foreign ? 1 : 0}));
        DNS_ResetAllFlows();
    }
}

TEST_F(DnsFlowTest, SegmentsOutOfOrderAndRepeatedAreReassembled) {
    const Bytes query = DnsMessage("Query");
    const Bytes update = DnsMessage("UpdateAddingOwnA");
    const Bytes up = DnsOverTcp({query, update});
    // Byte 5 lies in the query's header, after the 2-byte prefix and 3 bytes. The framed query
    // ends at query.size() + 2, so b falls 8 bytes later, after the update's prefix and 6 bytes of
    // its header.
    const size_t a = 5, b = query.size() + 10;  // cuts inside both messages
    Open();

    EXPECT_EQ(Send(0, 1 + static_cast<uint32_t>(b), Slice(up, b, up.size())).result, 0) << "ahead";
    EXPECT_EQ(Send(0, 1, Slice(up, 0, a)).result, 0) << "no message complete";
    EXPECT_EQ(Send(0, 1 + static_cast<uint32_t>(a), Slice(up, a, b)), (Seen{DNS_QUERY, 1, 0, 0}))
        << "the gap filled: both messages at once, the first decides";
    EXPECT_EQ(Send(0, 1, Slice(up, 0, b)).result, 0) << "a repeat adds nothing";
    ASSERT_NE(Flow(), nullptr);
    // Both counters must be back at zero: no unread bytes in the buffer and no part still waiting.
    // Anything left over would be taken as the start of the next message.
    EXPECT_EQ(Flow()->stream[0].length, 0u);
    EXPECT_EQ(Flow()->stream[0].part_count, 0u);

    // The answer cut inside its length prefix; then a second one whose
    // first segment overlaps bytes already taken.
    const Bytes answer = DnsOverTcp({DnsMessage("AnswerWithPointers")});
    EXPECT_EQ(Send(1, 1, Slice(answer, 0, 1)).result, 0);
    EXPECT_EQ(Send(1, 2, Slice(answer, 1, answer.size())).result, DNS_RESPONSE);
    const auto n = static_cast<uint32_t>(answer.size());
    // The first answer covers seq 1 to n, so its last four bytes start at n - 3. The inspector has
    // to skip those four and take the second answer from n + 1 on.
    Bytes overlap = Slice(answer, answer.size() - 4, answer.size());
    overlap.insert(overlap.end(), answer.begin(), answer.end());
    EXPECT_EQ(Send(1, n - 3, overlap).result, DNS_RESPONSE);

    // A FIN each way ends the stream.
    EXPECT_EQ(Send(0, 1 + static_cast<uint32_t>(up.size()), {}, kFin | kAck).result, 0);
    EXPECT_NE(Flow(), nullptr);
    // The resolver's FIN comes after two answers of n bytes, hence seq 1 + 2 * n. The stream was
    // still there after the client's FIN and goes away once both directions have ended.
    EXPECT_EQ(Send(1, 1 + 2 * n, {}, kFin | kAck).result, 0);
    EXPECT_EQ(Flow(), nullptr);
}

TEST_F(DnsFlowTest, ALongAnswerGrowsTheBufferAsItComes) {
    const Bytes answer = DnsOverTcp({ManyAnswers(3000)});  // 48 021 bytes
    Open();
    std::vector<uint32_t> capacities;
    Seen last{};
    // Segments of 1400 bytes bring the total to 1400, 2800, 4200, 8400, 16800 and 33600 at the
    // points where the buffer has to grow, which gives the capacities from 2048 to 65536 below.
    // The last segment is left out of the capacity check because it completes the message.
    for (size_t off = 0; off < answer.size(); off += 1400) {
        const size_t end = std::min(answer.size(), off + 1400);
        last = Send(1, 1 + static_cast<uint32_t>(off), Slice(answer, off, end));
        if (end < answer.size()) {
            ASSERT_EQ(last.result, 0) << off;
            const uint32_t c = Flow()->stream[1].capacity;
            if (capacities.empty() || capacities.back() != c) {
                capacities.push_back(c);
            }
        }
    }
    EXPECT_EQ(last.result, DNS_RESPONSE);
    EXPECT_EQ(capacities, (std::vector<uint32_t>{2048, 4096, 8192, 16384, 32768, 65536}));
}

// Streams the inspector gives up: the step's result, and whether the
// stream is still followed afterwards.
TEST_F(DnsFlowTest, StreamsItCannotFollow) {
    const Bytes query = DnsOverTcp({DnsMessage("Query")});
    Bytes bad_update = DnsOverTcp({DnsMessage("UpdateAddingOwnA")});
    bad_update[2 + 12] = 0x40;  // the zone name's first label length: reserved
    struct Step {
        int dir;
        uint8_t flags;
        uint32_t seq;
        Bytes payload;
    };
    Bytes parts33;
    // One stream: whether the handshake comes first, the segments, what the last segment must
    // yield and whether Flow() still finds the stream. In AheadBeyondTheBuffer the data begins
    // 131071 bytes past the next expected one, so its two bytes end at 131073, one more than the
    // largest buffer holds.
    struct Row {
        const char* name;
        bool open;
        std::vector<Step> steps;
        Seen want;
        bool followed;
    } rows[] = {
        {"DataWithoutASyn", false, {{0, kAck | kPsh, 1, query}}, {0, 0, 0, 0}, false},
        {"SynAckOpensNothing", false, {{1, kSyn | kAck, 0, {}}, {1, kAck, 1, query}}, {0, 0, 0, 0},
         false},
        {"LengthBelowAHeader", true, {{0, kAck, 1, {0, 11, 1, 2}}}, {DNS_MALFORMED, 0, 0, 0}, false},
        {"AQueryThenABrokenUpdate", true, {{0, kAck, 1, [&] {
                                                Bytes b = query;
                                                b.insert(b.end(), bad_update.begin(), bad_update.end());
                                                return b;
                                            }()}},
         {DNS_QUERY, 1, 0, 1}, false},
        {"AheadBeyondTheBuffer", true, {{0, kAck, 131072, {1, 2}}}, {DNS_MALFORMED, 0, 0, 0},
         false},
        {"Reset", true, {{1, kRst | kAck, 1, {}}}, {0, 0, 0, 0}, false},
        {"NewSynRestarts", true, {{0, kAck, 1, Slice(query, 0, 5)}, {0, kSyn, 0, {}},
                                  {0, kAck, 1, query}},
         {DNS_QUERY, 0, 0, 0}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.open) {
            Open();
        }
        Seen got{};
        for (const Step& s : r.steps) {
            // Overwritten by each step, so the wanted values belong to the last segment and
            // earlier results go unchecked.
            got = Feed(Frame(s.dir, s.flags, s.seq, s.payload));
        }
        EXPECT_EQ(got, r.want);
        EXPECT_EQ(Flow() != nullptr, r.followed);
        DNS_ResetAllFlows();
    }
}

TEST_F(DnsFlowTest, ThirtyTwoPartsWaitForAGapAndNoMore) {
    Open();
    for (uint32_t i = 0; i < DNS_FLOW_PARTS; ++i) {
        // One-byte parts at seq 3, 5, 7 and so on, with seq 1 and 2 missing. No two parts touch,
        // so none can be joined to another and each takes a slot of its own. One part more than
        // DNS_FLOW_PARTS ends the stream instead of pushing out an older part.
        ASSERT_EQ(Send(0, 3 + 2 * i, {0x55}).result, 0) << i;
    }
    EXPECT_EQ(Flow()->stream[0].part_count, DNS_FLOW_PARTS);
    EXPECT_EQ(Send(0, 3 + 2 * DNS_FLOW_PARTS, {0x55}).result, DNS_MALFORMED);
    EXPECT_EQ(Flow(), nullptr);
}

TEST_F(DnsFlowTest, PartsAndTheBufferKeepTheirBounds) {
    DNS_flow f;
    std::memset(&f, 0, sizeof(f));
    DnsFlowStream* s = &f.stream[0];
    const Bytes big(DNS_FLOW_BUFFER_MAX + 1, 0x61);
    // A part must hold between 1 and DNS_FLOW_PART_MAX bytes. Parts with the same start share one
    // slot and the longer one wins: 100 bytes, then 50, then the maximum leave a single part of
    // maximum length.
    EXPECT_EQ(TCP_CreatePart(s, 10, big.data(), 0), -1);
    EXPECT_EQ(TCP_CreatePart(s, 10, big.data(), DNS_FLOW_PART_MAX + 1), -1);
    EXPECT_EQ(TCP_CreatePart(s, 10, big.data(), 100), 0);
    EXPECT_EQ(TCP_CreatePart(s, 10, big.data(), 50), 0) << "the longer part stays";
    EXPECT_EQ(s->parts[0].length, 100u);
    EXPECT_EQ(TCP_CreatePart(s, 10, big.data(), DNS_FLOW_PART_MAX), 0);
    EXPECT_EQ(s->part_count, 1u);
    EXPECT_EQ(s->parts[0].length, DNS_FLOW_PART_MAX);

    // The lengths add up to 1, 512, 513, 3513 and 131071. The capacity starts at 512 and doubles
    // until the data fits, so 512 bytes still fit exactly and the 513th moves it to 1024.
    struct Step {
        uint32_t add, capacity;
    } steps[] = {{1, 512}, {511, 512}, {1, 1024}, {3000, 4096}, {131071 - 3513, 131072}};
    for (const Step& st : steps) {
        ASSERT_EQ(TCP_AppendBuffer(s, big.data(), st.add), 0);
        EXPECT_EQ(s->capacity, st.capacity) << s->length;
    }
    ASSERT_EQ(s->length, 131072u - 1);
    // 131071 + 2 would exceed 131072. The refused append must leave the length alone, which the
    // next append shows by ending at exactly 131072.
    EXPECT_EQ(TCP_AppendBuffer(s, big.data(), 2), -1);
    EXPECT_EQ(TCP_AppendBuffer(s, big.data(), 1), 0);
    EXPECT_EQ(s->length, 131072u);
    // This flow is a local variable outside the table, so the reset in TearDown() does not reach
    // it.
    DNS_ResetFlow(&f);
}

TEST_F(DnsFlowTest, IdleStreamsAreForgottenAndTheOldestMakesRoom) {
    Open();
    curtick = 100 + 1080;
    EXPECT_NE(Flow(), nullptr);
    // This is 1081 ticks after the lookup above, so the stream is over the limit whether or not
    // that lookup counts as use. At exactly 1080 idle ticks it was still found.
    curtick = 100 + 1080 + 1081;
    EXPECT_EQ(Flow(), nullptr) << "idle for more than 1080 ticks";

    // Sixteen streams; a seventeenth takes the place of the least recently
    // used.
    for (uint16_t i = 0; i < DNS_FLOWS; ++i) {
        // Each stream gets its own tick, 2000 to 2015, which makes port 41000 the least recently
        // used. At tick 2100 none has reached the idle limit, so the new stream can get its place
        // just by eviction.
        curtick = 2000 + i;
        TcpFields t;
        t.sport = static_cast<uint16_t>(41000 + i);
        t.dport = 53;
        t.flags = kSyn;
        const Bytes syn = EthernetFrame(kGwMac, kHostMac, 0x0800, Ipv4Tcp(kClient, kResolver, t, {}));
        ASSERT_EQ(Feed(syn).result, 0);
    }
    curtick = 2100;
    Open();
    EXPECT_NE(Flow(), nullptr);
    EXPECT_EQ(DNS_FindFlow(kClient, 41000, kResolver, 53, nullptr), nullptr);
    int32_t dir = -1;
    // The endpoints are given the other way round and still find the stream opened by the client.
    // The direction output then says 1, the resolver's side.
    EXPECT_NE(DNS_FindFlow(kResolver, 53, kClient, 41001, &dir), nullptr);
    EXPECT_EQ(dir, 1);

    // A packet from the resolver is enough to drop the stream for both directions. The return
    // value tells whether there was one: 1 the first time, 0 on the repeat.
    EXPECT_EQ(DNS_InvalidateFlowByPacket(Frame(1, kAck, 1).data(),
                                         static_cast<uint32_t>(Frame(1, kAck, 1).size())),
              1);
    EXPECT_EQ(Flow(), nullptr);
    EXPECT_EQ(DNS_InvalidateFlowByPacket(Frame(1, kAck, 1).data(),
                                         static_cast<uint32_t>(Frame(1, kAck, 1).size())),
              0);
}

}  // namespace
}  // namespace ktest
