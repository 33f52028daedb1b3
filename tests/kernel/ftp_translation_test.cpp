// FTP address translation: PORT commands and passive-mode replies going
// into the tunnel carry the tunnel address, the connection's sequence and
// acknowledgement numbers stay in step with the lengthened stream, and the
// translation table frees its records as connections end.
#include <cstring>
#include <string>

#include "Device.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "cli_prox.h"
#include "cli_tcpn.h"
#include "cli_udp.h"
#include "ip_path_test.h"
#include "kern_glue.h"
#include "packet_record.h"
#include "tcpnat_table.h"
#include "test_support.h"

namespace ktest {
namespace {

// Builds TCP segments, runs them through TCPNAT_ProxifyTCP and reads the text, sequence and
// acknowledgement numbers back out of the same buffer. Direction 0 is into the tunnel and 1 is out
// of it. A rewrite that lengthens the text leaves a record whose delta is added to later sequence
// numbers and taken off returning acknowledgements. Tests look at the table through its globals:
// sessionsbuffer holds the records, fh_firstfree starts the free list, and tm_first and tm_last
// bound the list of closing records. Time passes by setting curtick.
constexpr uint32_t kServer = kAdmitted;
constexpr uint32_t kTerminal = 0xC0A8020B;  // 192.168.2.11, behind another adapter
constexpr uint16_t kClientPort = 50123;
constexpr uint8_t kAck = 0x10, kPshAck = 0x18, kFinAck = 0x11, kSyn = 0x02, kRst = 0x04;

// First octet highest, so Ip(10, 1, 2, 3) is 0x0A010203. This is the order of the flow addresses,
// unlike the tunnel address in the configuration, which SetTunnel stores lowest byte first.
uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return static_cast<uint32_t>(a) << 24 | b << 16 | c << 8 | d;
}

// One TCP segment in an Ethernet frame, with exactly the room the
// translation may use after it, and its record.
struct Segment {
    Bytes frame;
    // Points into frame. Returning or moving a Segment keeps the buffer and so the pointers, but a
    // copy would still refer to the buffer of the original.
    IPPacket p;

    uint8_t* Tcp() { return p.ip_header + p.header_len; }
    uint32_t Seq() { return LoadBE32(Tcp() + 4); }
    uint32_t Ack() { return LoadBE32(Tcp() + 8); }
    uint32_t TotalLength() { return LoadBE16(p.ip_header + 2); }
    std::string Text() {
        // The upper half of byte 12 is the TCP header length in 32-bit words, so 0x50 means 20
        // bytes. payload_len counts the TCP header and the data together, hence the subtraction.
        const uint32_t thl = (Tcp()[12] >> 4) * 4u;
        return std::string(reinterpret_cast<const char*>(Tcp() + thl), p.payload_len - thl);
    }
};

struct Flow {
    // The defaults are the host's control connection to the server, in host byte order. The port
    // is 21, which the translation takes for FTP without further settings.
    uint32_t src = kAdapterIp, dst = kServer;
    uint16_t sport = kClientPort, dport = 21;
    FilterAdapter* adapter = nullptr;

    // Swaps the two ends but keeps the adapter, so a test of an answer arriving at another adapter
    // has to set that itself.
    Flow Reverse() const {
        Flow r = *this;
        std::swap(r.src, r.dst);
        std::swap(r.sport, r.dport);
        return r;
    }
};

Segment Make(const Flow& f, uint8_t flags, uint32_t seq, uint32_t ack, const std::string& text) {
    TcpFields t;
    t.sport = f.sport;
    t.dport = f.dport;
    t.seq = seq;
    t.ack = ack;
    t.flags = flags;
    Segment s;
    s.frame = EthernetFrame(kGwMac, kHostMac, 0x0800,
                            Ipv4Tcp(f.src, f.dst, t, Bytes(text.begin(), text.end())));
    // Has to come before PacketRecord: resizing may move the buffer and leave the record pointing
    // at the old one. The extra bytes lie behind the IP packet and don't count in its total
    // length.
    s.frame.resize(s.frame.size() + TCPNAT_MAX_GROWTH);
    s.p = PacketRecord(s.frame, nullptr, f.adapter, -1);
    return s;
}

uint32_t FreeRecords() {
    uint32_t n = 0;
    // Free records are chained through hash_next, the field that links a bucket's records while
    // they are in use.
    for (const TcpNatSession* s = fh_firstfree; s; s = s->hash_next) {
        ++n;
    }
    return n;
}

// Searches the array and not the hash chains, so it also finds a record filed under the wrong
// bucket's neighbours. The flow must be given as the host sends it, since a record is stored in
// that direction.
const TcpNatSession* Record(const Flow& f) {
    for (const TcpNatSession& s : sessionsbuffer) {
        // Matching addresses aren't enough, because a freed record may still hold its old ones.
        // One in use has a predecessor in its chain or is the head of its bucket.
        if (s.addr_a == f.src && s.addr_b == f.dst && s.port_a == f.sport && s.port_b == f.dport &&
            (s.hash_prev || fh_harray[TcpNatBucketOf(s)] == &s)) {
            return &s;
        }
    }
    return nullptr;
}

// Runs the helper script with the given arguments and parses the JSON it prints. The status check
// doesn't stop the test, so after a failed run the parser may throw on the output as well.
nlohmann::json FtpTexts(const std::string& args) {
    int status = 0;
    const std::string out = zorv_test::command_output(
        std::string(ZORV_SYSTEM_PYTHON " " ZORV_KERNEL_TEST_DIR "/ftp_texts.py ") + args, &status);
    EXPECT_EQ(status, 0) << out;
    return nlohmann::json::parse(out);
}

// The tunnel connected, its address differing from the adapter's (the
// translation flag set), the table as the filter start left it.
class FtpTranslationTest : public IpPathTest {
protected:
    // The base fixture comes first because entering the connected state and reading cur_adapter
    // need its client. The adapter is taken after that, so that host_ names the one the tunnel
    // runs on.
    void SetUp() override {
        IpPathTest::SetUp();
        Enter(CLIENT_STATE_CONNECTED);
        SetTunnel(Ip(10, 200, 30, 4));
        host_.adapter = client.cur_adapter;
    }
    void TearDown() override {
        // Checks the links of the table after each test, including those that expect nothing about
        // the table themselves.
        EXPECT_EQ(TcpNatTableFault(), "");
        proxifynotstdftpport = 0;
        IpPathTest::TearDown();
    }

    static void SetTunnel(uint32_t address) {
        PacketLock lock;
        StoreLE32(client.dyncfg + 8, address);
        client.proto_flags |= PROTO_OTHER_TUNNEL_ADDR;
    }
    // Takes the packet lock for one call. A test that already holds the lock calls
    // TCPNAT_ProxifyTCP directly instead.
    static void Proxify(Segment& s, int32_t direction) {
        PacketLock lock;
        TCPNAT_ProxifyTCP(&s.p, direction);
    }
    // The PORT command "PORT 1,2,3,4,0,21" into the tunnel: the text grows
    // by 4 bytes under the fixture's tunnel address.
    void GrowByFour(const Flow& f, uint32_t seq = 1000) {
        Segment s = Make(f, kPshAck, seq, 5000, "PORT 1,2,3,4,0,21\r\n");
        Proxify(s, 0);
        ASSERT_EQ(s.Text(), "PORT 10,200,30,4,0,21\r\n");
    }

    Flow host_;
};

struct TextCase {
    const char* name;
    uint32_t tunnel;
    int32_t direction;
    uint16_t sport, dport;
    uint32_t any_port;  // proxifynotstdftpport
    const char* text;
    const char* expected;
    int32_t delta;  // of the record made; 0: none made
};

// A shorter address is filled with zeros to keep the length: 10,1,2,3 in the place of 15
// characters becomes 010,001,002,003. No record is needed then. Spaces after PORT beyond the first
// belong to the place too, so three more spaces give 18 characters and 000010,001,002,003. A
// longer address lengthens the text, by 4 for 7 characters replaced with 11, or by 2 if two spare
// spaces are used up. Text that isn't a complete command with numbers up to 255 passes unchanged.
TEST_F(FtpTranslationTest, RewritesPortAndPassiveRepliesIntoTheTunnel) {
    const uint32_t t1 = Ip(10, 1, 2, 3), t2 = Ip(10, 200, 30, 4);
    const TextCase cases[] = {
        {"zero filler", t1, 0, kClientPort, 21, 0, "PORT 192,168,100,200,4,1\r\n",
         "PORT 010,001,002,003,4,1\r\n", 0},
        {"growth", t2, 0, kClientPort, 21, 0, "PORT 1,2,3,4,0,21\r\n", "PORT 10,200,30,4,0,21\r\n",
         4},
        {"spaces belong to the span", t2, 0, kClientPort, 21, 0, "PORT   1,2,3,4,0,21\r\n",
         "PORT 10,200,30,4,0,21\r\n", 2},
        {"longer than filler: more zeros", t1, 0, kClientPort, 21, 0,
         "PORT    192,168,100,200,4,1\r\n", "PORT 000010,001,002,003,4,1\r\n", 0},
        {"already the tunnel address", t2, 0, kClientPort, 21, 0, "PORT 10,200,30,4,0,21\r\n",
         "PORT 10,200,30,4,0,21\r\n", 0},
        {"address number over 255", t2, 0, kClientPort, 21, 0, "PORT 1,2,3,256,0,21\r\n",
         "PORT 1,2,3,256,0,21\r\n", 0},
        {"port number over 255", t2, 0, kClientPort, 21, 0, "PORT 1,2,3,4,0,256\r\n",
         "PORT 1,2,3,4,0,256\r\n", 0},
        {"no carriage return", t2, 0, kClientPort, 21, 0, "PORT 1,2,3,4,0,21 \n",
         "PORT 1,2,3,4,0,21 \n", 0},
        {"five numbers", t2, 0, kClientPort, 21, 0, "PORT 1,2,3,4,21\r\n\r\n",
         "PORT 1,2,3,4,21\r\n\r\n", 0},
        {"shorter than a PORT command", t2, 0, kClientPort, 21, 0, "PORT 1,2,3,4,0,2\r",
         "PORT 1,2,3,4,0,2\r", 0},
        {"227 into the tunnel", t2, 0, 21, kClientPort, 0,
         "227 Entering Passive Mode (1,2,3,4,200,12).\r\n",
         "227 Entering Passive Mode (10,200,30,4,200,12).\r\n", 4},
        {"227 out of the tunnel", t2, 1, 21, kClientPort, 0,
         "227 Entering Passive Mode (1,2,3,4,200,12).\r\n",
         "227 Entering Passive Mode (1,2,3,4,200,12).\r\n", 0},
        {"227 without parenthesis", t2, 0, 21, kClientPort, 0, "227 Entering 1,2,3,4,200,12).\r\n",
         "227 Entering 1,2,3,4,200,12).\r\n", 0},
        {"other port", t2, 0, kClientPort, 2121, 0, "PORT 1,2,3,4,0,21\r\n",
         "PORT 1,2,3,4,0,21\r\n", 0},
        {"other port, every port translated", t2, 0, kClientPort, 2121, 1, "PORT 1,2,3,4,0,21\r\n",
         "PORT 10,200,30,4,0,21\r\n", 4},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one flow, so a record left by the case before would change the numbers
        // of the next segment.
        TCPNAT_FreeActiveSessions();
        SetTunnel(c.tunnel);
        proxifynotstdftpport = c.any_port;
        Flow f = host_;
        f.sport = c.sport;
        f.dport = c.dport;
        if (c.direction == 1) {
            f = f.Reverse();
        }
        Segment s = Make(f, kPshAck, 1000, 5000, c.text);
        const uint32_t total = s.TotalLength();
        Proxify(s, c.direction);
        EXPECT_EQ(s.Text(), c.expected);
        EXPECT_EQ(s.TotalLength(), total + std::strlen(c.expected) - std::strlen(c.text));
        // The record of the packet and the length field in its IP header must grow together,
        // because later steps use either.
        EXPECT_EQ(s.p.header_len + s.p.payload_len, s.TotalLength());
        // The segment that is rewritten keeps its own numbers. Its growth affects what comes after
        // it, not its own start.
        EXPECT_EQ(s.Seq(), 1000u);
        EXPECT_EQ(s.Ack(), 5000u);
        const TcpNatSession* r = Record(f);
        if (c.delta) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->delta, c.delta);
        } else {
            // With no change in length there is nothing to correct, so the table must have no
            // record in use.
            EXPECT_EQ(FreeRecords(), TCPNAT_SESSIONS);
        }
        EXPECT_EQ(TcpNatTableFault(), "");
    }
}

// Follows the stream in both directions after a growth of 4. LIST is sent at 1019 and leaves at
// 1023. The server acknowledges its end with 1023 + 6 = 1029, which must reach the host as 1025.
TEST_F(FtpTranslationTest, LaterSegmentsCarryTheCorrection) {
    GrowByFour(host_);
    Segment out = Make(host_, kPshAck, 1019, 5000, "LIST\r\n");
    Proxify(out, 0);
    EXPECT_EQ(out.Seq(), 1023u);
    EXPECT_EQ(out.Ack(), 5000u);

    Segment in = Make(host_.Reverse(), kPshAck, 5000, 1029, "150 Here it comes.\r\n");
    Proxify(in, 1);
    EXPECT_EQ(in.Ack(), 1025u);
    EXPECT_EQ(in.Seq(), 5000u);
    EXPECT_EQ(in.Text(), "150 Here it comes.\r\n");

    // A second lengthening rewrite adds to the first.
    Segment again = Make(host_, kPshAck, 1025, 5020, "PORT 1,2,3,4,0,22\r\n");
    Proxify(again, 0);
    // This command is corrected by the 4 bytes that came before it. Its own 4 are added
    // afterwards, which makes the delta 8 for the next one.
    EXPECT_EQ(again.Seq(), 1029u);
    EXPECT_EQ(Record(host_)->delta, 8);
}

TEST_F(FtpTranslationTest, DontFragmentLimitFollowsTheGrowth) {
    Segment s = Make(host_, kPshAck, 1, 1, "PORT 1,2,3,4,0,21\r\n");
    // Set to the exact length before the rewrite. If the limit stayed there, the grown packet
    // would count as too large.
    s.p.size_limit = s.TotalLength();
    Proxify(s, 0);
    EXPECT_EQ(s.p.size_limit, s.TotalLength());
}

TEST_F(FtpTranslationTest, DeltaKeepsCountingPastSixteenBits) {
    // 5,000 PORT commands of one long active-mode session, each 8 bytes
    // longer afterwards: the 40,000 bytes wrap a 16-bit count.
    SetTunnel(Ip(100, 200, 100, 200));
    const std::string port = "PORT 1,2,3,4,0,21\r\n";
    uint32_t seq = 7;
    for (int i = 0; i < 5000; ++i) {
        Segment s = Make(host_, kPshAck, seq, 1, port);
        Proxify(s, 0);
        ASSERT_EQ(s.Text(), "PORT 100,200,100,200,0,21\r\n");
        // Command number i carries the growth of the i commands before it, not its own.
        ASSERT_EQ(s.Seq(), seq + 8u * i);
        seq += static_cast<uint32_t>(port.size());
    }
    Segment next = Make(host_, kPshAck, seq, 1, "NOOP\r\n");
    Proxify(next, 0);
    EXPECT_EQ(next.Seq(), seq + 40000u);
    // The host's numbers end at 7 + 5000 * 19 = 95007 and the other side's at 135007. NOOP adds 6,
    // so an acknowledgement of 135013 has to come back as 95013.
    Segment back = Make(host_.Reverse(), kAck, 1, seq + 40000u + 6, "");
    Proxify(back, 1);
    EXPECT_EQ(back.Ack(), seq + 6);
}

TEST_F(FtpTranslationTest, TerminalAcknowledgementsAreCorrected) {
    // A terminal's packets leave with the adapter's address (the source
    // translation comes first); its answers come back readdressed to the
    // terminal and its adapter.
    FilterAdapter other{};
    Flow out = host_;
    GrowByFour(out);
    Flow back = host_.Reverse();
    // The destination and the adapter now differ from those in the record, so the answer must be
    // found without relying on them.
    back.dst = kTerminal;
    back.adapter = &other;
    // 1023 is the end of the lengthened command. The terminal sent up to 1019 and must see that
    // number.
    Segment ack = Make(back, kAck, 5000, 1023, "");
    Proxify(ack, 1);
    EXPECT_EQ(ack.Ack(), 1019u);
}

// A FIN marks the record as closing but doesn't free it, since segments still on their way need
// the correction. The FIN takes one sequence number: sent at 1019, it leaves at 1023 and is
// acknowledged with 1024, which comes back as 1020.
TEST_F(FtpTranslationTest, ClosingSegmentsAreCorrectedToo) {
    GrowByFour(host_);
    Segment fin = Make(host_, kFinAck, 1019, 5000, "");
    Proxify(fin, 0);
    EXPECT_EQ(fin.Seq(), 1023u);
    Segment fin_back = Make(host_.Reverse(), kFinAck, 5000, 1024, "");
    Proxify(fin_back, 1);
    EXPECT_EQ(fin_back.Ack(), 1020u);
    ASSERT_NE(Record(host_), nullptr);
    EXPECT_EQ(Record(host_)->closing, 1);
}

// One side may go on sending after the other has closed. A new command then clears the closing
// mark and adds to the delta that is there: 4 for this command and 8 for QUIT, which moves from
// 1038 to 1046.
TEST_F(FtpTranslationTest, SendingAfterTheOtherSideClosedKeepsTheCorrection) {
    GrowByFour(host_);
    Segment fin = Make(host_.Reverse(), kFinAck, 5000, 1023, "");
    Proxify(fin, 1);
    Segment more = Make(host_, kPshAck, 1019, 5001, "PORT 1,2,3,4,0,22\r\n");
    Proxify(more, 0);
    EXPECT_EQ(more.Seq(), 1023u);
    Segment after = Make(host_, kPshAck, 1038, 5001, "QUIT\r\n");
    Proxify(after, 0);
    EXPECT_EQ(after.Seq(), 1046u);
    EXPECT_EQ(Record(host_)->closing, 0);
}

// A record must not outlive its connection, or the next one with the same ports would get its
// correction. A new SYN ends it in any state. Once it is closing, a segment without ACK does so as
// well.
TEST_F(FtpTranslationTest, RecordsEndWithTheirConnection) {
    struct EndCase {
        const char* name;
        uint8_t close_flags;  // marks the record closing, 0: none
        int32_t close_dir;
        uint8_t next_flags;  // the segment that follows, by the host
    };
    const EndCase cases[] = {
        {"new SYN", 0, 0, kSyn},
        {"new SYN after FIN", kFinAck, 1, kSyn},
        {"no ACK once closing", kFinAck, 0, kPshAck & ~kAck},
        {"no ACK after RST", kRst, 1, 0x08},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        TCPNAT_FreeActiveSessions();
        GrowByFour(host_);
        if (c.close_flags) {
            Segment close = Make(c.close_dir ? host_.Reverse() : host_, c.close_flags, 1, 1, "");
            Proxify(close, c.close_dir);
            // A closing record is put on the timeout list at once, here as its only member.
            EXPECT_EQ(tm_first, Record(host_));
        }
        Segment next = Make(host_, c.next_flags, 1019, 0, "");
        Proxify(next, 0);
        // The number goes out as it came: the record is dropped before the segment is corrected,
        // not after.
        EXPECT_EQ(next.Seq(), 1019u);
        EXPECT_EQ(Record(host_), nullptr);
        EXPECT_EQ(FreeRecords(), TCPNAT_SESSIONS);
        EXPECT_EQ(tm_first, nullptr);
    }
    // A segment with ACK keeps a closing record.
    GrowByFour(host_);
    Segment fin = Make(host_.Reverse(), kFinAck, 1, 1, "");
    Proxify(fin, 1);
    Segment ack = Make(host_, kAck, 1019, 2, "");
    Proxify(ack, 0);
    // An ordinary ACK still belongs to the old connection, so it gets the 4 bytes added and the
    // record stays.
    EXPECT_EQ(ack.Seq(), 1023u);
    EXPECT_NE(Record(host_), nullptr);
}

// Runs the filter's own timer callback and not the sweep directly, to show that the timer reaches
// it. The FIN is handled before curtick is moved, because the time counts from the tick at which
// the record began closing.
TEST_F(FtpTranslationTest, TheFilterTimerFreesClosingRecordsAfter120Seconds) {
    GrowByFour(host_);
    Segment fin = Make(host_, kFinAck, 1019, 5000, "");
    Proxify(fin, 0);
    // The timer's tick counter moved on to just before the time.
    curtick = static_cast<int32_t>(TCPNAT_CLOSE_TICKS) - 2;
    // Counts to one tick before the limit, where the record must still be there. The state is
    // checked too, as a tunnel that dropped out of the connected state would make the next step
    // meaningless.
    Zorv_DEV_NetTimerCallback();
    ASSERT_EQ(client.state, CLIENT_STATE_CONNECTED);
    EXPECT_NE(Record(host_), nullptr);
    Zorv_DEV_NetTimerCallback();
    EXPECT_EQ(curtick, static_cast<int32_t>(TCPNAT_CLOSE_TICKS));
    EXPECT_EQ(Record(host_), nullptr);
    EXPECT_EQ(FreeRecords(), TCPNAT_SESSIONS);
    EXPECT_EQ(tm_first, nullptr);
    EXPECT_EQ(tm_last, nullptr);
}

TEST_F(FtpTranslationTest, SweepStopsAtTheFirstRecordNotDue) {
    Flow a = host_, b = host_, c = host_;
    b.sport = kClientPort + 1;
    c.sport = kClientPort + 2;
    // Done before the lock is taken, because GrowByFour locks by itself through Proxify.
    for (const Flow& f : {a, b, c}) {
        GrowByFour(f);
    }
    PacketLock lock;
    Segment fa = Make(a, kFinAck, 1, 1, ""), fc = Make(c, kFinAck, 1, 1, "");
    // The list is in order of closing: a at the starting tick, then c and b at tick 100.
    TCPNAT_ProxifyTCP(&fa.p, 0);
    curtick = 100;
    TCPNAT_ProxifyTCP(&fc.p, 0);
    // b is reused after c closed: on the list, but no longer closing.
    Segment fb = Make(b, kFinAck, 1, 1, ""), pb = Make(b, kPshAck, 1, 1, "PORT 1,2,3,4,0,21\r\n");
    TCPNAT_ProxifyTCP(&fb.p, 0);
    // Clears the mark of b but leaves it on the list, so the sweep has to look at the mark and not
    // just at the time.
    TCPNAT_ProxifyTCP(&pb.p, 0);
    EXPECT_EQ(Record(b)->closing, 0);
    curtick = static_cast<int32_t>(TCPNAT_CLOSE_TICKS);
    // Only a has waited long enough. The list is ordered by time, so the sweep can stop at c,
    // which is due 100 ticks later, without looking at b.
    TCPNAT_CheckForClosedSessionsByTimeout();
    EXPECT_EQ(Record(a), nullptr);
    EXPECT_EQ(tm_first, Record(c));
    curtick += 100;
    TCPNAT_CheckForClosedSessionsByTimeout();
    EXPECT_EQ(Record(c), nullptr);
    EXPECT_NE(Record(b), nullptr) << "a reused record only leaves the list";
    EXPECT_EQ(tm_first, nullptr);
    // The one record in use is b, which left the list but keeps correcting its connection.
    EXPECT_EQ(FreeRecords(), TCPNAT_SESSIONS - 1);
}

// Fills the table with one flow per record, told apart by the source port from 20000 up, and then
// adds two more. A new flow is not turned away: it gets a record at the cost of an older one.
TEST_F(FtpTranslationTest, AFullTableGivesUpTheOldestClosingRecordElseTheFirst) {
    Flow f = host_;
    for (uint32_t i = 0; i < TCPNAT_SESSIONS; ++i) {
        f.sport = static_cast<uint16_t>(20000 + i);
        GrowByFour(f);
    }
    EXPECT_EQ(fh_firstfree, nullptr);
    // Nothing closing: the first record of the table is taken over.
    Flow first = host_;
    first.sport = 20000;
    // Records are handed out from the start of the array, so the first flow has the first one.
    // Ports 30000 and 30001 lie above those used for filling.
    ASSERT_EQ(Record(first), &sessionsbuffer[0]);
    f.sport = 30000;
    GrowByFour(f);
    EXPECT_EQ(Record(first), nullptr);
    EXPECT_EQ(Record(f), &sessionsbuffer[0]);
    EXPECT_EQ(TcpNatTableFault(), "");

    // The oldest closing record goes first.
    Flow closing = host_;
    closing.sport = 20500;
    // The address is kept because the flow can no longer be looked up once its record has been
    // taken. The new flow must then stand in this same record.
    const TcpNatSession* held = Record(closing);
    Segment fin = Make(closing, kFinAck, 1, 1, "");
    Proxify(fin, 0);
    f.sport = 30001;
    GrowByFour(f);
    EXPECT_EQ(Record(closing), nullptr);
    EXPECT_EQ(Record(f), held);
    // The record also has to leave the timeout list when it is taken over, or the sweep would
    // later free a live connection.
    EXPECT_EQ(tm_first, nullptr);
}

// A closing record is on two lists at once, its bucket's and the timeout list, and both must be
// emptied. Afterwards the free list runs through the whole array again, from the first record to
// the last.
TEST_F(FtpTranslationTest, FreeingActiveSessionsEmptiesTheTable) {
    GrowByFour(host_);
    Segment fin = Make(host_, kFinAck, 1, 1, "");
    Proxify(fin, 0);
    {
        PacketLock lock;
        TCPNAT_FreeActiveSessions();
    }
    EXPECT_EQ(FreeRecords(), TCPNAT_SESSIONS);
    EXPECT_EQ(fh_firstfree, &sessionsbuffer[0]);
    EXPECT_EQ(sessionsbuffer[TCPNAT_SESSIONS - 1].hash_next, nullptr);
    EXPECT_EQ(tm_first, nullptr);
}

// Texts of a real FTP client and server, replayed as segments of a host's
// control connection into the tunnel, must read back as the tunnel address
// and the port they named: by RFC 959's grammar for the PORT command, by
// ftplib.parse227 for the reply.
TEST_F(FtpTranslationTest, RealClientTextsReadBackAsTheTunnelAddress) {
    const nlohmann::json texts = FtpTexts("capture");
    const std::string port_text = texts["port"], reply_text = texts["reply"];
    // The texts are passed in hex, which keeps their spaces, parentheses and line ends out of the
    // command line. The unchanged texts are read first, to have the ports to compare with later.
    const nlohmann::json original =
        FtpTexts("read " + zorv_test::hex(port_text) + " " + zorv_test::hex(reply_text));
    ASSERT_EQ(original["port"]["host"], nlohmann::json({127, 0, 0, 1}));

    // Longer than 127,0,0,1 by 3 and by 6 bytes, shorter by 2.
    for (const uint32_t tunnel : {Ip(10, 200, 30, 44), Ip(100, 200, 100, 200), Ip(1, 2, 3, 4)}) {
        SCOPED_TRACE(tunnel);
        TCPNAT_FreeActiveSessions();
        SetTunnel(tunnel);
        // Active mode: the client's PORT command; passive mode: the reply of
        // a server on the host.
        Segment port = Make(host_, kPshAck, 300, 900, port_text);
        // Reversed to get port 21 as the source, then given the host's address again: here the
        // server is on the host's side, so its reply also goes into the tunnel. It is a flow of
        // its own and gets its own record.
        Flow server = host_.Reverse();
        server.src = kAdapterIp;
        server.dst = kServer;
        server.adapter = host_.adapter;
        Segment reply = Make(server, kPshAck, 900, 300, reply_text);
        Proxify(port, 0);
        Proxify(reply, 0);
        // Each segment leaves with a valid checksum once its caller sums it.
        for (Segment* s : {&port, &reply}) {
            // The TCP checksum also covers the IP addresses and the length, so it is computed with
            // the tunnel address as source and with payload_len as it stands after the rewrite.
            CalcUdpTcpChkSum(tunnel, s->p.dst_addr, 6, s->Tcp(), s->p.payload_len);
            EXPECT_EQ(IsInvalidUdpTcpChkSum(tunnel, s->p.dst_addr, 6, s->Tcp(), s->p.payload_len),
                      0);
        }

        const nlohmann::json read =
            FtpTexts("read " + zorv_test::hex(port.Text()) + " " + zorv_test::hex(reply.Text()));
        const nlohmann::json octets = {tunnel >> 24, tunnel >> 16 & 255, tunnel >> 8 & 255,
                                       tunnel & 255};
        ASSERT_TRUE(read["port"].is_object()) << port.Text();
        EXPECT_EQ(read["port"]["host"], octets);
        EXPECT_EQ(read["port"]["port"], original["port"]["port"]);
        EXPECT_EQ(read["reply"]["host"], octets) << read["reply"]["host_text"];
        EXPECT_EQ(read["reply"]["port"], original["reply"]["port"]);

        // The stream stays in step after the rewrite.
        const int32_t grown = static_cast<int32_t>(port.Text().size() - port_text.size());
        Segment next =
            Make(host_, kPshAck, 300 + static_cast<uint32_t>(port_text.size()), 900, "LIST\r\n");
        Proxify(next, 0);
        EXPECT_EQ(next.Seq(), 300 + port_text.size() + (grown > 0 ? grown : 0));
    }
}

}  // namespace
}  // namespace ktest
