// Data messages of the tunnel both ways, against the gateway simulator's own
// encoder and decoder: MGM on the fast and the table path and CMAC + OFB,
// packet-key epochs, the restart, altered bytes and replays.
#include <cstring>
#include <string>

#include "DrvSettings.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_udp.h"
#include "gateway_sim.h"
#include "kernel_test.h"
#include "packet_record.h"
#include "tunnel.h"
#include "tunnel_session.h"

namespace ktest {
namespace {

// Exercises the tunnel's data path without a handshake: Connect writes one set of keys into both
// the simulator's record and the global client record. Outgoing packets go through the core's send
// path and are opened by the simulator; incoming ones are sealed by the simulator and go through
// the core's receive path. Counters, key epochs and the replay window live in the client between
// calls, so the order of messages within a test matters. Connect has to come first, and tests
// adjust the client after it because it overwrites the session fields.
constexpr uint32_t kGateway = 0xC0A80001, kInnerDst = 0xAC100001, kInnerSrc = 0xAC100002;
constexpr uint16_t kLocalPort = 40000;

// Network byte order, most significant byte first: 0x12345678 becomes 12 34 56 78.
Bytes Be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// The first two use the same algorithm and keys and differ only in whether SIMD is granted; Cmac
// turns MGM off on both sides.
enum class Protection { FastMgm, TableMgm, Cmac };

class TunnelDataTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        LoadModule();
        eth0_ = AddAdapter("eth0");
    }

    // Can be called again within a test: it clears the key epochs and the replay window, so the
    // same counters are accepted anew. It does not touch send_counter, which tests set themselves
    // where they need a certain value.
    void Connect(Protection prot) {
        keys_.base_key = Bytes(32, 0);
        keys_.data_key = Bytes(32, 0);
        keys_.client_nonce = Bytes(16, 0);
        keys_.gw_nonce = Bytes(16, 0);
        // The keys and nonces get different patterns, so using one in place of another gives a
        // result the simulator cannot open. For i = 1 the base key has 4 and the data key 0xA4.
        for (int i = 0; i < 32; ++i) {
            keys_.base_key[i] = static_cast<uint8_t>(3 * i + 1);
            keys_.data_key[i] = static_cast<uint8_t>(0xA5 ^ i);
        }
        for (int i = 0; i < 16; ++i) {
            keys_.client_nonce[i] = static_cast<uint8_t>(0x10 + i);
            keys_.gw_nonce[i] = static_cast<uint8_t>(0x80 + i);
        }
        keys_.session_id = 0x5e55101d;
        keys_.mgm = prot != Protection::Cmac;
        kglue::SetSimdAllowed(prot == Protection::FastMgm);
        // The packet path works on the client record under this lock, so the record is filled
        // under it too.
        DrvFilterLock(FILTER_LOCK_PACKET);
        client.state = CLIENT_STATE_CONNECTED;
        client.tunnel_flags = TUNNEL_PROTECTION_ON;
        client.cur_adapter = &eth0_->filter;
        StoreLE32(client.config + CFG_MAGIC, 0xb0ca0010);
        StoreLE32(client.config + CFG_GATEWAY, kGateway);
        client.proto_flags = keys_.mgm ? PROTO_MGM : 0;
        client.local_port = kLocalPort;
        client.session_id = keys_.session_id;
        std::memcpy(client.base_key, keys_.base_key.data(), 32);
        std::memcpy(client.send_data_key, keys_.data_key.data(), 32);
        std::memcpy(client.recv_data_key, keys_.data_key.data(), 32);
        std::memcpy(client.client_nonce, keys_.client_nonce.data(), 16);
        std::memcpy(client.gw_nonce, keys_.gw_nonce.data(), 16);
        // Epoch 0 stands for no packet key yet; the epoch of a counter is counter / 62500 + 1, so
        // the first message already moves it to 1.
        client.send_key_epoch = 0;
        client.recv_key_epoch = 0;
        GuardResetReplayWindow();
        DrvFilterUnLock(FILTER_LOCK_PACKET);
    }

    // Hands an inner UDP packet to the send path: its result (the UDP
    // length, 0 when it refused); the record is left in `sent_`.
    uint32_t SendInner(const Bytes& payload) {
        // Kept in a member because the packet record in sent_ is still read after this call
        // returns.
        frame_ = EthernetFrame(Bytes(6, 2), Bytes(6, 4), 0x0800,
                               Ipv4Udp(kHandshakeAdapterIp, kInnerDst, 5000, 53, payload));
        sent_ = PacketRecord(frame_, nullptr, nullptr, -1);
        DrvFilterLock(FILTER_LOCK_PACKET);
        const uint32_t len = GuardTreatSendPack(&sent_);
        DrvFilterUnLock(FILTER_LOCK_PACKET);
        return len;
    }

    // Sends an inner UDP packet; the data message the core built (empty
    // when it refused).
    Bytes Send(const Bytes& payload, uint32_t* udp_len = nullptr) {
        const uint32_t len = SendInner(payload);
        // Written before the early return, so that the caller also sees the 0 of a refusal.
        if (udp_len) {
            *udp_len = len;
        }
        if (len == 0) {
            return {};
        }
        // On success the record no longer describes the inner frame but the outer packet the core
        // built in compack.
        EXPECT_EQ(sent_.ip_header, compack);
        EXPECT_EQ(LoadBE32(compack + 16), kGateway);
        EXPECT_EQ(IsInvalidUdpTcpChkSum(kHandshakeAdapterIp, kGateway, 17, compack + 20, len), 0);
        EXPECT_EQ(LoadBE16(compack + 20 + 2), 87);
        // The returned length includes the 8-byte UDP header, so the message runs from offset 28
        // to 20 + len. An empty payload gives len 42 and a 34-byte message: the 26-byte head and
        // the inner UDP header.
        return Bytes(compack + 28, compack + 20 + len);
    }

    // Hands the gateway's message to the receive path: the verdict, and the
    // rebuilt inner packet in `inner`.
    int32_t Receive(const Bytes& msg, Bytes* inner = nullptr) {
        // The reverse of the outgoing direction: the gateway's address and port 87 are the source,
        // the client's local port the destination.
        return ReceiveTunnelFrame(EthernetFrame(Bytes(6, 4), Bytes(6, 2), 0x0800,
                                                Ipv4Udp(kGateway, kHandshakeAdapterIp, 87, kLocalPort, msg)),
                                  inner);
    }

    // The caller picks the counter, which lets a test produce replays, reordering and epoch
    // changes at will.
    gwsim::DataMessage FromGateway(uint32_t counter, const Bytes& payload) {
        gwsim::DataMessage m;
        m.counter = counter;
        m.session_id = keys_.session_id;
        m.peer = Be32(kInnerSrc);
        m.id = {0x12, 0x34};
        m.protocol = 17;
        m.payload = payload;
        return m;
    }

    AdapterListEntry* eth0_ = nullptr;
    gwsim::DataKeys keys_;
    Bytes frame_;
    IPPacket sent_{};
};

struct DataCase {
    Protection prot;
    size_t payload;
};

class DataBothWaysTest : public TunnelDataTest, public ::testing::WithParamInterface<DataCase> {};

// Both directions are checked against the simulator's own implementation, so an error made alike
// in the core's sealing and opening would still show.
TEST_P(DataBothWaysTest, TheGatewayOpensWhatTheCoreSealsAndTheOtherWayRound) {
    const DataCase& c = GetParam();
    Connect(c.prot);
    Bytes payload(c.payload);
    for (size_t i = 0; i < payload.size(); ++i) {
        // Neighbouring 16-byte blocks get different content, so a block that is swapped or
        // repeated does not go unnoticed.
        payload[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // Out: the inner UDP header and payload travel behind the 26-byte head.
    const Bytes msg = Send(payload);
    ASSERT_FALSE(msg.empty());
    gwsim::DataMessage opened;
    ASSERT_TRUE(gwsim::OpenData(keys_, msg, &opened));
    EXPECT_EQ(opened.counter, 0u);
    EXPECT_EQ(opened.session_id, keys_.session_id);
    EXPECT_EQ(opened.peer, Be32(kInnerDst));
    EXPECT_EQ(opened.protocol, 17);
    ASSERT_EQ(opened.payload.size(), 8 + payload.size());
    EXPECT_EQ(Bytes(opened.payload.begin() + 8, opened.payload.end()), payload);
    // The counter advances by 16-byte blocks of the message, rounded up, not by one per packet: an
    // empty payload takes 49 / 16 = 3 and 1400 bytes take 1449 / 16 = 90.
    EXPECT_EQ(client.send_counter, (26 + 8 + payload.size() + 15) / 16);

    // In: the gateway's message becomes the inner packet.
    Bytes inner_payload = Ipv4Udp(kInnerSrc, kHandshakeAdapterIp, 53, 5000, payload);
    // Drops the IPv4 header and keeps the UDP header with its checksum. The core has to rebuild
    // the dropped header from the peer, id and protocol in the message.
    inner_payload.erase(inner_payload.begin(), inner_payload.begin() + 20);
    Bytes inner;
    ASSERT_EQ(Receive(gwsim::SealData(keys_, FromGateway(7, inner_payload)), &inner), 0);
    EXPECT_EQ(LoadBE32(inner.data() + 12), kInnerSrc);
    EXPECT_EQ(LoadBE16(inner.data() + 2), inner.size());
    EXPECT_EQ(Bytes(inner.begin() + 20, inner.end()), inner_payload);
    // Summing a header together with its own checksum field gives 0 when the checksum is right.
    EXPECT_EQ(CalcChecksum(inner.data(), 20), 0u) << "header checksum";
    // Equal results alone would not show which path ran, so this makes sure the SIMD sections were
    // really entered.
    if (c.prot == Protection::FastMgm) {
        EXPECT_GT(kglue::Simd().granted, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, DataBothWaysTest,
    ::testing::Values(DataCase{Protection::FastMgm, 0}, DataCase{Protection::FastMgm, 1},
                      DataCase{Protection::FastMgm, 64}, DataCase{Protection::FastMgm, 1400},
                      DataCase{Protection::TableMgm, 0}, DataCase{Protection::TableMgm, 64},
                      DataCase{Protection::TableMgm, 1400}, DataCase{Protection::Cmac, 0},
                      DataCase{Protection::Cmac, 1}, DataCase{Protection::Cmac, 64},
                      DataCase{Protection::Cmac, 1400}),
    [](const auto& info) {
        // Protection and size together name the case, as in FastMgm1400; names within a suite have
        // to be unique.
        const char* p = info.param.prot == Protection::FastMgm    ? "FastMgm"
                        : info.param.prot == Protection::TableMgm ? "TableMgm"
                                                                  : "Cmac";
        return std::string(p) + std::to_string(info.param.payload);
    });

// The outer IPv4 packet may hold 65535 bytes. Less its 20-byte header, the 8-byte UDP header and
// 34 bytes of message head and inner UDP header, that leaves 65473 bytes of payload; one more is
// refused.
TEST_F(TunnelDataTest, TheDatagramLimit) {
    Connect(Protection::Cmac);
    uint32_t len = 0;
    EXPECT_FALSE(Send(Bytes(65535 - 34 - 20 - 8, 1), &len).empty());
    EXPECT_EQ(len, 65535u - 20);
    EXPECT_TRUE(Send(Bytes(65535 - 34 - 20 - 8 + 1, 1), &len).empty());
    EXPECT_EQ(len, 0u);
}

// A tunnel of another magic carries no data messages: every packet becomes
// a bare UDP header to the gateway's port, whatever its size, and the send
// counter stays where it was.
TEST_F(TunnelDataTest, AnotherMagicSendsABareUdpHeader) {
    Connect(Protection::Cmac);
    StoreLE32(client.config + CFG_MAGIC, 0xb0ca0001);
    client.send_counter = 77;
    // The last size is the largest payload an IPv4 UDP packet can carry, 65507 bytes. It is above
    // the limit of a data message, yet it passes here because none of it is sent.
    for (const size_t payload : {size_t{0}, size_t{100}, size_t{65535 - 20 - 8}}) {
        SCOPED_TRACE(payload);
        // Uses SendInner, since Send would return empty bytes both for a refusal and for a bare
        // header; the length 8 tells them apart.
        ASSERT_EQ(SendInner(Bytes(payload, 7)), 8u);
        EXPECT_EQ(sent_.ip_header, compack);
        EXPECT_EQ(sent_.payload_len, 8u);
        gwsim::Datagram d;
        ASSERT_TRUE(gwsim::ReadDatagram(Bytes(compack, compack + 20 + 8), &d));
        EXPECT_EQ(d.src, kHandshakeAdapterIp);
        EXPECT_EQ(d.dst, kGateway);
        EXPECT_EQ(d.src_port, kLocalPort);
        EXPECT_EQ(d.dst_port, 87);
        EXPECT_TRUE(d.payload.empty());
    }
    EXPECT_EQ(client.send_counter, 77u);
    // The standard magic again: a data message the gateway opens.
    StoreLE32(client.config + CFG_MAGIC, gwsim::kMagic);
    gwsim::DataMessage m;
    const Bytes payload(30, 5);
    ASSERT_TRUE(gwsim::OpenData(keys_, Send(payload), &m));
    // The bare headers used up no counter, so the next data message goes out with the one that was
    // set.
    EXPECT_EQ(m.counter, 77u);
    ASSERT_EQ(m.payload.size(), 8 + payload.size());
    EXPECT_EQ(Bytes(m.payload.begin() + 8, m.payload.end()), payload);
}

TEST_F(TunnelDataTest, EpochsAndTheRestartTakeTheGatewaysKeys) {
    Connect(Protection::Cmac);
    gwsim::DataMessage m;
    // The last counter of epoch 1. The message has 26 + 8 + 10 = 44 bytes, which is 3 blocks, so
    // the next one starts at 62502 and falls into epoch 2.
    client.send_counter = 62499;
    ASSERT_TRUE(gwsim::OpenData(keys_, Send(Bytes(10, 1)), &m));
    EXPECT_EQ(m.counter, 62499u);
    EXPECT_EQ(client.send_key_epoch, 1u);
    ASSERT_TRUE(gwsim::OpenData(keys_, Send(Bytes(10, 1)), &m));
    EXPECT_EQ(m.counter, 62502u);
    EXPECT_EQ(client.send_key_epoch, 2u);
    // With this value the core restarts at counter 0, and the packet key has to go back to epoch 1
    // with it.
    client.send_counter = 0xFFFFFFFF;
    ASSERT_TRUE(gwsim::OpenData(keys_, Send(Bytes(10, 1)), &m));
    EXPECT_EQ(m.counter, 0u);
    EXPECT_EQ(client.send_key_epoch, 1u);
    // Receiving across the epoch boundary too.
    EXPECT_EQ(Receive(gwsim::SealData(keys_, FromGateway(62499, Bytes(8, 0)))), 0);
    // The first counter of epoch 2, directly after the last one of epoch 1.
    EXPECT_EQ(Receive(gwsim::SealData(keys_, FromGateway(62500, Bytes(8, 0)))), 0);
    EXPECT_EQ(client.recv_key_epoch, 2u);
}

TEST_F(TunnelDataTest, AnyAlteredByteIsRefusedWithoutChangingTheRecord) {
    for (Protection prot : {Protection::TableMgm, Protection::Cmac}) {
        Connect(prot);
        // Counter 62500 belongs to epoch 2 while the record is at 0, so checking the MAC needs a
        // new packet key. The key may be kept only once the message proves genuine.
        const Bytes good = gwsim::SealData(keys_, FromGateway(62500, Bytes(20, 9)));
        for (size_t i = 0; i < good.size(); ++i) {
            Bytes bad = good;
            bad[i] ^= 0x40;
            EXPECT_EQ(Receive(bad), TPROT_BAD_DATA_MAC) << i;
        }
        EXPECT_EQ(client.recv_key_epoch, 0u) << "no key kept for a refused message";
        // The intact message still passes, so the refused copies did not mark its counter as seen.
        EXPECT_EQ(Receive(good), 0);
    }
}

TEST_F(TunnelDataTest, RefusalsBeforeAnyKeyWork) {
    Connect(Protection::Cmac);
    EXPECT_EQ(Receive(Bytes(7, 0)), TPROT_SHORT_DATAGRAM);
    // One byte below the 26-byte head, with type 14 for a data message, so the length is what
    // refuses it.
    Bytes short_data(25, 0);
    short_data[4] = 14;
    EXPECT_EQ(Receive(short_data), TPROT_SHORT_DATA);
    Bytes unknown(30, 0);
    unknown[4] = 5;
    EXPECT_EQ(Receive(unknown), TPROT_UNKNOWN_TYPE);
    // With protection off even a correctly sealed message is refused, and the send path refuses as
    // well.
    client.tunnel_flags = 0;
    EXPECT_EQ(Receive(gwsim::SealData(keys_, FromGateway(1, {}))), TPROT_OFF);
    EXPECT_TRUE(Send(Bytes(4, 0)).empty()) << "nothing is sent before protection is on";
}

TEST_F(TunnelDataTest, ReplaysAreRefusedAndReorderingWithinTheWindowPasses) {
    Connect(Protection::TableMgm);
    auto msg = [this](uint32_t c) { return gwsim::SealData(keys_, FromGateway(c, Bytes(4, 1))); };
    EXPECT_EQ(Receive(msg(10)), 0);
    EXPECT_EQ(Receive(msg(10)), TPROT_BAD_DATA_MAC) << "a replay";
    EXPECT_EQ(Receive(msg(30)), 0);
    EXPECT_EQ(Receive(msg(20)), 0) << "reordered, not seen yet";
    EXPECT_EQ(Receive(msg(20)), TPROT_BAD_DATA_MAC);
    // 1024 later packets push counter 10 out of the window: it stays refused,
    // and so does anything at or below the oldest forgotten counter.
    for (uint32_t c = 100; c < 100 + 1024 * 3; c += 3) {
        // The counters run 100, 103 and so on up to 3169. The step of three leaves gaps, such as
        // 3101, that are used below as skipped packets.
        ASSERT_EQ(Receive(msg(c)), 0) << c;
    }
    EXPECT_EQ(Receive(msg(10)), TPROT_BAD_DATA_MAC);
    // Counter 25 was never delivered, but it is too old for the window to tell, so it is refused
    // like a replay.
    EXPECT_EQ(Receive(msg(25)), TPROT_BAD_DATA_MAC);
    // Within the window a packet that was skipped still passes.
    EXPECT_EQ(Receive(msg(100 + 3 * 1000 + 1)), 0);
    // A new receive key starts a new window.
    GuardResetReplayWindow();
    EXPECT_EQ(Receive(msg(10)), 0);
}

TEST_F(TunnelDataTest, TheWindowIsAModuleSetting) {
    // The settings are global to the module, so they are saved here and put back at the end to
    // keep the change out of other tests.
    ZorvModuleSettings saved = DrvSettings;
    DrvSettings.replay_window = 0;
    Connect(Protection::Cmac);
    const Bytes m = gwsim::SealData(keys_, FromGateway(5, Bytes(4, 1)));
    EXPECT_EQ(Receive(m), 0);
    EXPECT_EQ(Receive(m), 0) << "replays pass with the window off";
    DrvSettings = saved;
}

}  // namespace
}  // namespace ktest
