// The tunnel timer driven tick by tick after a real handshake: the client's
// key change with its retries and failures, the key change after 0x2000000
// counter units, the keep-alive and the silent gateway.
#include <functional>
#include <string>
#include <vector>

#include "Device.h"
#include "Drv_Stub.h"
#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_mask.h"
#include "cli_vmem.h"
#include "tunnel_session.h"

namespace ktest {
namespace {

using gwsim::KeyMessage;
using gwsim::OobMessage;

uint32_t Now() {
    return static_cast<uint32_t>(curtick);
}

// The helpers compare the record before and after a session's end and note the tick of each
// request; they rely on Sent() returning only frames since its last call.
class TunnelTimerTest : public TunnelSessionTest {
protected:
    // Every 32-byte key of the record differs from what it was.
    void ExpectKeysReplaced(const Bytes& before) {
        EXPECT_EQ(client.state, CLIENT_STATE_IDLE);
        EXPECT_EQ(client.tunnel_flags, 0);
        EXPECT_EQ(client.data_key_set, 0);
        EXPECT_EQ(client.send_counter, 0u);
        // The counters are unsigned, so short of a wraparound a sum of 0 means that each of them
        // is 0.
        EXPECT_EQ(
            keychange_attempts + keychange_notready + keychange_lastfail + keychange_retry_tick,
            0u);
        const Bytes after = KeyBytes();
        // Of the 296 key bytes this compares nine blocks, at 0 to 256; the last 8 bytes do not
        // fill a block and are left out.
        for (size_t at = 0; at + 32 <= after.size(); at += 32) {
            EXPECT_NE(Part(after, at, 32), Part(before, at, 32)) << "key bytes at " << at;
        }
    }

    // Ticks until the session ends or `limit` ticks passed; the ticks at
    // which the core sent a key-change request.
    std::vector<uint32_t> TickCollectingRequests(uint32_t limit) {
        std::vector<uint32_t> at;
        for (uint32_t i = 0; i < limit && client.state == CLIENT_STATE_CONNECTED; ++i) {
            Tick();
            // Sent() is emptied after every single tick, so Now() is the very tick at which a
            // request went out. Requests are told from other messages by their 65 bytes.
            for (const SentFrame& f : Sent()) {
                if (f.message.size() == 65) {
                    at.push_back(Now());
                }
            }
        }
        return at;
    }
};

struct RetryCase {
    const char* name;
    bool refused_ack;  // an acknowledgment of another generation comes between
    int32_t event;
};

class KeyChangeRetryTest : public TunnelTimerTest,
                           public ::testing::WithParamInterface<RetryCase> {};

TEST_P(KeyChangeRetryTest, FiveRequestsEvery36TicksThenTheSessionEnds) {
    Open();
    // The first request goes out on the first tick after Open, and the later times are counted
    // from it.
    const uint32_t start = Now() + 1;
    std::vector<uint32_t> at = TickCollectingRequests(1);
    if (GetParam().refused_ack) {
        // The acknowledgment is taken (1), but its generation 7 is not the one asked for: it is
        // noted in keychange_error, the retries go on, and the final event changes from timeout to
        // rejected.
        EXPECT_EQ(Deliver(tun_->KeyAck(7)), 1);
        EXPECT_EQ(client.keychange_error, 7u);
    }
    const Bytes keys = KeyBytes();
    // 1000 ticks are just an upper bound; the loop stops as soon as the session has ended.
    const std::vector<uint32_t> more = TickCollectingRequests(1000);
    at.insert(at.end(), more.begin(), more.end());
    EXPECT_EQ(at, (std::vector<uint32_t>{start, start + 36, start + 72, start + 108, start + 144}));
    // A sixth request would be due at 5 * 36 = 180 ticks after the first.
    EXPECT_EQ(Now(), start + 180) << "the session ends when the sixth would be due";
    EXPECT_EQ(driver_.Events(), std::vector<int32_t>{GetParam().event});
    ExpectKeysReplaced(keys);
}

INSTANTIATE_TEST_SUITE_P(Acks, KeyChangeRetryTest,
                         ::testing::Values(RetryCase{"None", false, DRV_EVENT_KEYCHANGE_TIMEOUT},
                                           RetryCase{"OfAnotherGeneration", true,
                                                     DRV_EVENT_KEYCHANGE_REJECTED}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fills the packet pool until not even a small block is left; frees it again
// when it goes.
class PoolHog {
public:
    PoolHog() {
        DrvFilterLock(FILTER_LOCK_PACKET);
        // Each size is taken until it runs out before the size is halved, from 1 MiB down to 8
        // bytes, so the pieces left between large blocks are used up too.
        for (uint32_t size = 1u << 20; size >= 8; size /= 2) {
            while (void* p = MVAlloc(size)) {
                blocks_.push_back(p);
            }
        }
        DrvFilterUnLock(FILTER_LOCK_PACKET);
    }
    // The blocks go back under the same packet lock under which they were taken.
    ~PoolHog() {
        DrvFilterLock(FILTER_LOCK_PACKET);
        for (void* p : blocks_) {
            MVFree(p);
        }
        DrvFilterUnLock(FILTER_LOCK_PACKET);
    }

private:
    std::vector<void*> blocks_;
};

struct FailureCase {
    const char* name;
    int32_t event;
};

class SendFailureTest : public TunnelTimerTest,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SendFailureTest, The276thFailingTickEndsTheSession) {
    Open();
    std::unique_ptr<PoolHog> hog;
    // The expected event also selects the cause: no current adapter, an exhausted pool, or a
    // changed magic word in the configuration.
    switch (GetParam().event) {
        case DRV_EVENT_KEYCHANGE_NO_ADAPTER:
            client.cur_adapter = nullptr;
            break;
        case DRV_EVENT_KEYCHANGE_NO_BUFFER:
            hog = std::make_unique<PoolHog>();
            break;
        default:
            StoreLE32(client.config + CFG_MAGIC, 0xb0ca0001);
            break;
    }
    const Bytes keys = KeyBytes();
    Tick(275);
    EXPECT_EQ(client.state, CLIENT_STATE_CONNECTED);
    // A request that cannot be sent is tried again on the next tick, not 36 ticks later, so 275
    // ticks count 275 failures while all five attempts remain.
    EXPECT_EQ(keychange_notready, 275u);
    EXPECT_EQ(keychange_attempts, 5u) << "no attempt is used by a failure";
    Tick();
    // The pool is given back right after the last failing tick, before the checks below make the
    // core work through its queue again.
    hog.reset();
    EXPECT_EQ(driver_.Events(), std::vector<int32_t>{GetParam().event});
    ExpectKeysReplaced(keys);
    // Other messages may still leave when the session ends; only a key-change request is ruled
    // out.
    for (const SentFrame& f : Sent()) {
        EXPECT_NE(f.message.size(), 65u) << "no request went out";
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, SendFailureTest,
                         ::testing::Values(FailureCase{"NoAdapter", DRV_EVENT_KEYCHANGE_NO_ADAPTER},
                                           FailureCase{"NoBuffer", DRV_EVENT_KEYCHANGE_NO_BUFFER},
                                           FailureCase{"OtherMagic", DRV_EVENT_KEYCHANGE_FAILURE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TunnelTimerTest, ANewKeyChangeAfter0x2000000UnitsRedrawsTheScrubPattern) {
    Open();
    StartProtection();
    SendInner(Bytes(16, 1));
    // One unit below the limit the tick must do nothing. The next data message uses this last
    // value, which brings the counter to 0x2000000, and the tick after it starts the key change.
    client.send_counter = 0x2000000 - 1;
    Tick();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(client.tunnel_flags, TUNNEL_PROTECTION_ON);

    gwsim::DataMessage old_gen;
    ASSERT_TRUE(tun_->ReadData(SendInner(Bytes(16, 2)), &old_gen));
    EXPECT_EQ(old_gen.counter, 0x2000000u - 1);
    // The pattern is copied because the key change overwrites it in place.
    const Bytes pattern(CLI_MASK_OPEN_DATA_rnd, CLI_MASK_OPEN_DATA_rnd + CLI_MASK_BLOCK);
    Tick();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    KeyMessage request;
    ASSERT_TRUE(tun_->ReadKeyChange(sent[0].message, &request));
    EXPECT_EQ(request.generation, 2);
    EXPECT_EQ(request.data_key, data_key_) << "the gateway's data key is kept";
    EXPECT_EQ(client.send_counter, TPROT_COUNTER_RESTART);
    EXPECT_NE(Bytes(CLI_MASK_OPEN_DATA_rnd, CLI_MASK_OPEN_DATA_rnd + CLI_MASK_BLOCK), pattern);

    gwsim::DataMessage next;
    // This message is sent before the gateway has acknowledged generation 2: the client already
    // seals with the new generation while its request is open.
    ASSERT_TRUE(tun_->ReadData(SendInner(Bytes(16, 3)), &next));
    EXPECT_EQ(next.generation, 2);
    EXPECT_EQ(next.counter, 0u) << "the restart: counter 0, epoch 1";
    EXPECT_EQ(Deliver(tun_->KeyAck(2)), 1);
    EXPECT_EQ(client.tunnel_flags, TUNNEL_PROTECTION_ON);
}

TEST_F(TunnelTimerTest, KeepAlivesEvery90TicksAndASilentGatewayEndsTheSessionAtTheEighthDueTime) {
    Open();
    StartProtection();
    const uint32_t due = client.keepalive_due;
    EXPECT_EQ(due, Now() + 90);
    const Bytes keys = KeyBytes();
    std::vector<uint32_t> keepalives;
    std::vector<uint16_t> kinds;
    // The second condition keeps the loop from running forever if the session does not end; the
    // expected end, at 7 * 90, comes well before 10 * 90.
    while (client.state == CLIENT_STATE_CONNECTED && Now() < due + 10 * 90) {
        Tick();
        for (const SentFrame& f : Sent()) {
            OobMessage m;
            ASSERT_TRUE(tun_->ReadOob(f.message, &m));
            kinds.push_back(m.kind);
            if (m.kind == 0x4000) {
                keepalives.push_back(Now());
                EXPECT_EQ(m.data, Bytes(client.aux_data, client.aux_data + client.aux_data_len));
                // The message is 27 bytes longer than the auxiliary data it carries.
                EXPECT_EQ(f.message.size(), 27u + client.aux_data_len);
            }
        }
    }
    std::vector<uint32_t> expected;
    // Seven keep-alives go out, from due to due + 540. At due + 630 the count is used up, and the
    // session ends instead of sending an eighth.
    for (uint32_t i = 0; i < 7; ++i) {
        expected.push_back(due + i * 90);
    }
    EXPECT_EQ(keepalives, expected);
    EXPECT_EQ(Now(), due + 7 * 90) << "the eighth due time";
    EXPECT_EQ(kinds.back(), 1) << "the disconnect notice last";
    EXPECT_EQ(driver_.Events(), std::vector<int32_t>{DRV_EVENT_KEEPALIVE_LOST});
    ExpectKeysReplaced(keys);
}

TEST_F(TunnelTimerTest, AnyAuthenticatedOutOfBandMessageAnswersTheKeepAlive) {
    Open();
    StartProtection();
    Tick(90);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(client.tunnel_flags, TUNNEL_PROTECTION_ON | TUNNEL_KEEPALIVE_WAIT);
    EXPECT_EQ(client.keepalive_left, 7);
    // Two more due times pass without an answer, and each takes one from the count: 7 becomes 5.
    Tick(2 * 90);
    EXPECT_EQ(client.keepalive_left, 5);
    Bytes forged = tun_->Oob(0x4000, {});
    // One flipped bit makes the message fail its authentication, and a message refused this way
    // must not count as a sign of life.
    forged[5] ^= 1;
    EXPECT_EQ(Deliver(forged), TPROT_BAD_OOB_MAC);
    EXPECT_TRUE(client.tunnel_flags & TUNNEL_KEEPALIVE_WAIT);
    EXPECT_EQ(Deliver(tun_->Oob(0x4000, {})), 1);
    EXPECT_EQ(client.tunnel_flags, TUNNEL_PROTECTION_ON);
    // The next keep-alive is due 90 ticks after the answer arrived.
    EXPECT_EQ(client.keepalive_due, Now() + 90);
    // The two keep-alives sent during the 180 ticks are discarded here, so that the check below
    // counts only the new one.
    Sent();
    Tick(90);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(client.keepalive_left, 7) << "a new count";
}

TEST_F(TunnelTimerTest, TheTimerMakesTheTunnelAdapterTheCurrentOne) {
    Open();
    StartProtection();
    // With the current adapter taken away, a single tick must set it again from the tunnel adapter
    // chosen in Open.
    handledadapter = nullptr;
    ASSERT_EQ(CurrentAdapterBlock(), nullptr);
    Tick();
    EXPECT_EQ(CurrentAdapterBlock(), eth0_->addinfo);
}

}  // namespace
}  // namespace ktest
