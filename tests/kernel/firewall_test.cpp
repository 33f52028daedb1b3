// The firewall's session table: hashing, one session for both directions,
// close-by-timeout order, eviction of a full table, block reclaim, the
// firewall tick and its armed reset, statistics and the frames it sends.
#include <cstring>
#include <sstream>

#include "cli_filt.h"
#include "firewall.h"
#include "firewall_defaults.h"
#include "kernel_test.h"
#include "test_support.h"

namespace ktest {
namespace {

// Drives the session table through its public calls and checks both what they return and the
// globals behind them, such as sessionblocksbuffer, fw_curtick and fw_datalen. Tests place
// sessions with Add, let time pass by calling FIREWALL_Timer by hand, and count what is left with
// Sessions and Blocks. Apart from the hash test, which touches no table, they hold a PacketLock
// around their calls into the firewall.
const uint8_t kMacA[6] = {2, 0, 0, 0, 0, 0xA};
const uint8_t kMacB[6] = {2, 0, 0, 0, 0, 0xB};
const uint8_t kZero[6] = {};

class FirewallTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        LoadModule();
    }
    // gtest runs this after a failed assertion too, so a broken test can't hand its changed
    // counters on. ThroughputAndMemoryFigures relies on that: its sums start from zero.
    void TearDown() override {
        RestoreFirewallDefaults();
        KernelTest::TearDown();
    }
    // A TCP session opened by the local host 10.0.0.1 towards `remote`.
    static FirewallSession* Add(uint32_t remote, uint8_t kind = FW_KIND_LOCAL,
                                FirewallRejectFunction reject = nullptr) {
        // Ports stand in network order: 0x9C40 is 40000 and 0x01BB is 443. The addresses are
        // numbers with the first octet lowest, so 0x0100000A is 10.0.0.1.
        const uint8_t key[4] = {0x9C, 0x40, 0x01, 0xBB};
        return FIREWALL_AddNewSession(kind, nullptr, kMacA, kMacB, 0x0100000A, remote, 6, key, 4,
                                      reject, 1);
    }
    static uint32_t Sessions() {
        uint32_t n = 0;
        FIREWALL_GetInformation(&n, nullptr, nullptr, nullptr);
        return n;
    }
    static uint32_t Blocks() {
        uint32_t n = 0;
        for (SessionBlock* b = sessionblocksbuffer; b; b = b->next) {
            ++n;
        }
        return n;
    }
};

// Compares FIREWALL_Hash with a separate Python implementation. The triples go to the script as
// decimal a:b:protocol arguments, and its output must match line by line, so the order of the
// words matters.
TEST_F(FirewallTest, BucketsFollowLookup3sFinalMix) {
    const uint32_t words[][3] = {{0, 0, 0},          {0x0100000A, 0x0200000A, 6},
                                 {0xFFFFFFFF, 1, 17}, {0x0101A8C0, 0x08080808, 1},
                                 {0x12345678, 0x9ABCDEF0, 255}};
    std::ostringstream args, expected;
    for (const auto& w : words) {
        args << " " << w[0] << ":" << w[1] << ":" << w[2];
        expected << FIREWALL_Hash(w[0], w[1], static_cast<uint8_t>(w[2])) << "\n";
    }
    int status = 0;
    EXPECT_EQ(zorv_test::command_output(std::string(ZORV_PYTHON " " ZORV_KERNEL_TEST_DIR
                                                    "/firewall_ref.py") + args.str(),
                                        &status),
              expected.str());
    // Checked apart from the text, so that a script that failed to run shows up as such and not
    // just as a hash mismatch.
    EXPECT_EQ(status, 0);
}

// A session is stored as local and remote, not as source and destination. That is why a lookup
// with the addresses swapped and the direction 0 must come back with the session that Add opened
// as outgoing.
TEST_F(FirewallTest, BothDirectionsFindOneSessionAndZeroMacsAreKeptOut) {
    PacketLock lock;
    FirewallSession* s = Add(0x0200000A);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->local_ip, 0x0100000Au);
    EXPECT_EQ(s->opened_outgoing, 1);
    const uint8_t key[4] = {0x9C, 0x40, 0x01, 0xBB};
    // The answer: source and destination the other way round, arriving.
    EXPECT_EQ(FIREWALL_FindSession(kZero, kZero, 0x0200000A, 0x0100000A, 6, key, 4, 0), s);
    EXPECT_EQ(std::memcmp(s->local_mac, kMacA, 6), 0);
    EXPECT_EQ(std::memcmp(s->remote_mac, kMacB, 6), 0);
    const uint8_t moved[6] = {2, 0, 0, 0, 0, 0xC};
    // A non-zero source address on an arriving frame replaces the stored remote one, whereas the
    // zero addresses of the lookup before left both stored addresses as they were.
    EXPECT_EQ(FIREWALL_FindSession(moved, kMacA, 0x0200000A, 0x0100000A, 6, key, 4, 0), s);
    EXPECT_EQ(std::memcmp(s->remote_mac, moved, 6), 0);
    const uint8_t other[4] = {0x9C, 0x41, 0x01, 0xBB};
    EXPECT_EQ(FIREWALL_FindSession(kMacA, kMacB, 0x0100000A, 0x0200000A, 6, other, 4, 1), nullptr);
    EXPECT_EQ(FIREWALL_FindSession(kMacA, kMacB, 0x0100000A, 0x0200000A, 17, key, 4, 1), nullptr);
    // A key length of 41 finds nothing. The array holds 4 bytes, so the length has to be refused
    // before the key is compared.
    EXPECT_EQ(FIREWALL_FindSession(kMacA, kMacB, 0x0100000A, 0x0200000A, 6, key, 41, 1), nullptr);
}

TEST_F(FirewallTest, CloseOrderKeepsPlacingOrderAndASweepClosesTheDue) {
    // Static, because a lambda turns into a plain function pointer only without captures. It
    // outlives the test, hence the clear before use.
    static std::vector<FirewallSession*> closed;
    closed.clear();
    const FirewallRejectFunction record = [](FirewallSession* s) { closed.push_back(s); };
    PacketLock lock;
    FirewallSession* a = Add(0x0200000A, FW_KIND_LOCAL, record);
    FirewallSession* b = Add(0x0300000A, FW_KIND_LOCAL, record);
    FirewallSession* c = Add(0x0400000A, FW_KIND_LOCAL, record);
    ASSERT_EQ(FIREWALL_AddForCloseByTimeout(a, 5, 1), 0);
    ASSERT_EQ(FIREWALL_AddForCloseByTimeout(b, 3, 1), 0);
    ASSERT_EQ(FIREWALL_AddForCloseByTimeout(c, 5, 1), 0);
    // A timeout of 0 ticks is refused with 1 and leaves a where it was.
    EXPECT_EQ(FIREWALL_AddForCloseByTimeout(a, 0, 1), 1);
    // Placing a at the tick it has keeps its place before c.
    ASSERT_EQ(FIREWALL_AddForCloseByTimeout(a, 5, 1), 0);
    SessionBlock* block = sessionblocksbuffer;
    EXPECT_EQ(block->close_head, b);
    EXPECT_EQ(b->close_next, a);
    EXPECT_EQ(a->close_next, c);

    Bytes frame(60, 0);
    frame[12] = 0x08;  // IPv4, version 0: accepted unchecked
    // Five rounds reach tick 5: b is due at 3, a and c at 5, which gives the order b, a, c. The
    // reject function runs for a session as the sweep closes it.
    for (int i = 0; i < 5; ++i) {
        FIREWALL_Timer();
        FIREWALL_CheckPacket(0, nullptr, frame.data(), nullptr, 60, 1, nullptr);
    }
    EXPECT_EQ(closed, (std::vector<FirewallSession*>{b, a, c}));
    EXPECT_EQ(Sessions(), 0u);
    EXPECT_EQ(FIREWALL_CheckPacket(0, nullptr, frame.data(), nullptr, 14, 1, nullptr), 1)
        << "a frame shorter than 15 bytes";
}

TEST_F(FirewallTest, AFullTableEvictsTheSoonestDue) {
    PacketLock lock;
    for (uint32_t i = 0; i < FW_MAX_BLOCKS * FW_BLOCK_SESSIONS; ++i) {
        FirewallSession* s = Add(0x0A000000 + i);
        ASSERT_NE(s, nullptr) << i;
        // Due times run from 1000 to 1976 and repeat every 977 sessions, so they are mixed within
        // the blocks and not in the order of placing.
        FIREWALL_AddForCloseByTimeout(s, 1000 + i % 977, 0);
    }
    EXPECT_EQ(Blocks(), FW_MAX_BLOCKS);
    EXPECT_EQ(Sessions(), 65536u);
    ASSERT_NE(Add(0x0B000000), nullptr);
    // One more session makes the table drop 4 * 512 + 1 = 2049 sessions at once and then place the
    // new one: 65536 - 2049 + 1 = 63488.
    EXPECT_EQ(Sessions(), 65536u - (4 * 512 + 1) + 1);

    // With every close list empty a new session is refused.
    FIREWALL_RemoveAllSessions(FW_KIND_ANY);
    for (uint32_t i = 0; i < FW_MAX_BLOCKS * FW_BLOCK_SESSIONS; ++i) {
        // These sessions get no timeout, so no block has a close list to evict from.
        ASSERT_NE(Add(0x0C000000 + i), nullptr);
    }
    EXPECT_EQ(Add(0x0D000000), nullptr);
    FIREWALL_RemoveAllSessions(FW_KIND_ANY);
    EXPECT_EQ(Blocks(), 1u);
}

TEST_F(FirewallTest, EmptyBlocksGoBackOnlyWithEnoughRoomLeft) {
    PacketLock lock;
    // The pointers are kept in placing order. Blocks fill one after another, so index i belongs to
    // block i / FW_BLOCK_SESSIONS.
    std::vector<FirewallSession*> s;
    for (uint32_t i = 0; i < 3 * FW_BLOCK_SESSIONS; ++i) {
        s.push_back(Add(0x0A000000 + i));
    }
    ASSERT_EQ(Blocks(), 3u);
    // Block 2 empties, the others stay full: no room elsewhere, it stays.
    for (uint32_t i = FW_BLOCK_SESSIONS; i < 2 * FW_BLOCK_SESSIONS; ++i) {
        FIREWALL_RemoveSession(s[i]);
    }
    FIREWALL_CheckEmptyBlocks();
    EXPECT_EQ(Blocks(), 3u);
    // Block 3 empties too: block 2 goes, block 3 keeps 128 free records.
    for (uint32_t i = 2 * FW_BLOCK_SESSIONS; i < 3 * FW_BLOCK_SESSIONS; ++i) {
        FIREWALL_RemoveSession(s[i]);
    }
    FIREWALL_CheckEmptyBlocks();
    EXPECT_EQ(Blocks(), 2u);
    FIREWALL_CheckEmptyBlocks();
    EXPECT_EQ(Blocks(), 2u) << "at least three blocks for a reclaim";
    EXPECT_EQ(FIREWALL_RemoveSession(s[0]), 0);
    // Block 1 was full during the reclaims and is still there, so the pointer can be passed a
    // second time.
    EXPECT_EQ(FIREWALL_RemoveSession(s[0]), 1) << "removed already";
}

TEST_F(FirewallTest, EnablingAgainStartsAfreshAndTheArmedResetTakesTunnelSessions) {
    PacketLock lock;
    Add(0x0200000A, FW_KIND_LOCAL);
    Add(0x0300000A, FW_KIND_TUNNEL);
    Add(0x0400000A, FW_KIND_TUNNEL);
    // FIREWALL_Enable returns the state before the call: 1 here and when disabling, 0 when
    // enabling from the disabled state.
    EXPECT_EQ(FIREWALL_Enable(1), 1);
    EXPECT_EQ(Sessions(), 3u) << "already enabled";
    // Armed at tick 0 (the first tick after the start), due at the next.
    ASSERT_EQ(fw_curtick, 0u);
    FIREWALL_EnableTcpVpnCloseOnDisconnect(1);
    // One tick is enough for the armed reset: the two tunnel sessions go, the local one stays, and
    // the armed tick is back at 0.
    FIREWALL_Timer();
    EXPECT_EQ(Sessions(), 1u);
    EXPECT_EQ(fw_tcp_vpn_close_on_disconnect_tick, 0u);
    EXPECT_EQ(FIREWALL_Enable(0), 1);
    EXPECT_EQ(Add(0x0500000A), nullptr) << "disabled";
    EXPECT_EQ(FIREWALL_Enable(1), 0);
    EXPECT_EQ(Sessions(), 0u);
}

TEST_F(FirewallTest, ThroughputAndMemoryFigures) {
    PacketLock lock;
    // The figures expected to be 0 start at 1, so a result that was not written would be noticed.
    uint32_t sessions = 1, memory = 0, rate = 1, tunnel = 1;
    FIREWALL_AddStat(FW_KIND_TUNNEL, (1u << 20) - 1, 5000, 0);
    FIREWALL_GetInformation(&sessions, &memory, &rate, &tunnel);
    EXPECT_EQ(sessions, 0u);
    EXPECT_EQ(memory, 17448u + 32768u);
    EXPECT_EQ(rate, 0u) << "below 2^20 clock units";
    FIREWALL_AddStat(FW_KIND_LOCAL, 1u << 21, 0x1000000, 0);
    // 0x1001388 bytes passed 2^24: both kept at seven eighths.
    const uint64_t bytes = 0x1000000 + 5000, time = (1u << 20) - 1 + (1u << 21);
    // Halves, quarters and eighths are rounded down one by one, as in the firewall. For the time,
    // 3145727 gives 2752509, while seven times the value divided by 8 would give 2752511.
    EXPECT_EQ(fw_datalen, bytes / 2 + bytes / 4 + bytes / 8);
    EXPECT_EQ(fw_worktime, time / 2 + time / 4 + time / 8);
    FIREWALL_GetInformation(nullptr, nullptr, &rate, &tunnel);
    // With these numbers 14684439 bytes over 2 whole units of 2^20 give 7342219. The tunnel has
    // its own counters, still one clock unit short of 2^20, so its rate stays 0.
    EXPECT_EQ(rate, static_cast<uint32_t>(fw_datalen) / static_cast<uint32_t>(fw_worktime >> 20));
    EXPECT_EQ(tunnel, 0u);
}

TEST_F(FirewallTest, AShortFrameIsPaddedTo60Bytes) {
    AdapterListEntry* eth = AddAdapter("eth0");
    kglue::ClearCaptured();
    Bytes frame(54, 0xAB);
    {
        PacketLock lock;
        EXPECT_EQ(FIREWALL_SendBuffer(FW_KIND_LOCAL, &eth->filter, frame.data(), 54, 1), 0);
        EXPECT_EQ(FIREWALL_SendBuffer(FW_KIND_LOCAL, &eth->filter, frame.data(), 54, 0), 0);
        // A tunnel frame is reported as sent, yet it doesn't reach the adapter: just the two local
        // frames are captured below.
        EXPECT_EQ(FIREWALL_SendBuffer(FW_KIND_TUNNEL, &eth->filter, frame.data(), 54, 1), 0);
        EXPECT_EQ(FIREWALL_SendBuffer(FW_KIND_LOCAL, nullptr, frame.data(), 54, 1), 1);
    }
    // The queue is worked off after the scope above has released the packet lock.
    Zorv_net_inputoutput_CheckQueue();
    const auto captured = kglue::Captured();
    ASSERT_EQ(captured.size(), 2u);
    Bytes expected = frame;
    expected.resize(60, 0);
    EXPECT_EQ(captured[0].bytes, expected);
    EXPECT_EQ(captured[0].path, kglue::Path::Wire);
    EXPECT_EQ(captured[1].path, kglue::Path::Host);
}

}  // namespace
}  // namespace ktest
