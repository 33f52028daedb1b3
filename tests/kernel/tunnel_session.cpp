// The connected session of the tunnel tests.
#include "tunnel_session.h"

#include <cstring>

#include "cli_filt.h"
#include "cli_guard.h"
#include "kern_glue.h"
#include "packet_record.h"

namespace ktest {

// The handshake has to come first, since the simulator's keys below are read from its results. An
// ASSERT that fails here ends only this function, not the calling test.
void TunnelSessionTest::Open(const Road& road) {
    UpTo(CLIENT_STATE_CONNECTED, road);
    DrvFilterLock(FILTER_LOCK_PACKET);
    StoreLE32(client.config + CFG_GATEWAY, kTunnelGateway);
    std::memcpy(client.gw_mac, kGatewayMac.data(), 6);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    FilterAdapter* chosen = nullptr;
    ASSERT_EQ(FilterSetVpnAdapter(&eth0_->filter, &chosen), 0);
    ASSERT_EQ(chosen, &eth0_->filter);
    // The harness device has no hardware address of its own.
    client.adapter_ip = kHandshakeAdapterIp;
    std::memcpy(client.adapter_mac, kAdapterMac.data(), 6);
    // The simulator gets the base key, both nonces and the session id of the handshake just run,
    // and the client's own PROTO_MGM choice, so that both ends work from the same material.
    gwsim::DataKeys keys;
    keys.base_key = gw_.base_key();
    keys.client_nonce = gw_.syn_ok().client_nonce;
    keys.gw_nonce = gw_.gw_nonce();
    keys.session_id = gw_.options().session_id;
    keys.mgm = (client.proto_flags & PROTO_MGM) != 0;
    tun_ = std::make_unique<gwsim::Tunnel>(keys, gw_.gateway_session_key(),
                                           gw_.client_session_key(), road.mode);
    // Frames and events of the handshake are thrown away here, so a test's first Sent() and
    // Events() show only what happens after Open.
    kglue::ClearCaptured();
    driver_.Events();
}

void TunnelSessionTest::StartProtection() {
    gwsim::KeyMessage m;
    Tick();  // the client's first request
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(tun_->ReadKeyChange(sent[0].message, &m));
    // The gateway's half: its generation 1 brings the data key, and the client must acknowledge
    // that generation.
    ASSERT_EQ(Deliver(tun_->KeyChange(1, data_key_)), 1);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(tun_->ReadKeyAck(sent[0].message, &m));
    ASSERT_EQ(m.generation, 1);
    Tick();  // the request again, now with the gateway's data key
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(tun_->ReadKeyChange(sent[0].message, &m));
    ASSERT_EQ(m.data_key, data_key_);
    // The client's half: the generation just read from its own request is acknowledged. Only with
    // both halves done is protection on, with no other flag set.
    ASSERT_EQ(Deliver(tun_->KeyAck(m.generation)), 1);
    ASSERT_EQ(client.tunnel_flags, TUNNEL_PROTECTION_ON);
    ASSERT_EQ(client.keychange_error, 0u);
}

int32_t ReceiveTunnelFrame(Bytes frame, Bytes* inner) {
    IPPacket p = PacketRecord(frame, nullptr, nullptr, -1);
    DrvFilterLock(FILTER_LOCK_PACKET);
    const int32_t r = GuardTreatRecvPack(&p);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    // The record describes this function's own copy of the frame, so the inner packet is copied
    // out before returning. With another verdict *inner keeps its old content.
    if (r == 0 && inner) {
        inner->assign(p.ip_header, p.ip_header + p.header_len + p.payload_len);
    }
    return r;
}

int32_t TunnelSessionTest::Deliver(const Bytes& msg, Bytes* inner) {
    return ReceiveTunnelFrame(
        EthernetFrame(kAdapterMac, kGatewayMac, ETHERTYPE_IPV4,
                      Ipv4Udp(kTunnelGateway, kHandshakeAdapterIp, 87, client.local_port, msg)),
        inner);
}

Bytes TunnelSessionTest::SendInner(const Bytes& payload) {
    Bytes frame = EthernetFrame(kGatewayMac, kAdapterMac, ETHERTYPE_IPV4,
                                Ipv4Udp(kHandshakeAdapterIp, 0xAC100001, 5000, 53, payload));
    IPPacket p = PacketRecord(frame, nullptr, nullptr, -1);
    DrvFilterLock(FILTER_LOCK_PACKET);
    const uint32_t len = GuardTreatSendPack(&p);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    if (len == 0) {
        return {};
    }
    // compack starts with the IP header, and len counts from behind it, including the 8-byte UDP
    // header: a len of 60 gives a message of 52 bytes.
    return Bytes(compack + p.header_len + 8, compack + p.header_len + len);
}

std::vector<SentFrame> TunnelSessionTest::Sent() {
    // Frames still waiting in the core's queue are pushed out first, or they would be missing from
    // this call's result.
    Zorv_net_inputoutput_CheckQueue();
    std::vector<SentFrame> out;
    for (const kglue::Frame& f : kglue::Captured()) {
        all_sent_.push_back(f);
        const Bytes& b = f.bytes;
        EXPECT_GE(b.size(), 42u);
        // 42 bytes are the Ethernet, IPv4 and UDP headers (14 + 20 + 8). EXPECT_GE goes on after a
        // failure, so a shorter frame is skipped before its header fields are read.
        if (b.size() < 42) {
            continue;
        }
        // The low half of the first IP byte counts 32-bit words: 0x45 gives 20 bytes, so UDP
        // starts at 34.
        const size_t udp = 14 + static_cast<size_t>(b[14] & 0x0F) * 4;
        const size_t udp_len = static_cast<size_t>(b[udp + 4]) << 8 | b[udp + 5];
        EXPECT_EQ(udp + udp_len, b.size());
        out.push_back(
            {b, Bytes(b.begin() + udp + 8, b.begin() + std::min(b.size(), udp + udp_len))});
    }
    kglue::ClearCaptured();
    return out;
}

void TunnelSessionTest::Tick(int n) {
    for (int i = 0; i < n; ++i) {
        Zorv_DEV_NetTimerCallback();
    }
}

Bytes TunnelSessionTest::KeyBytes() {
    // The range runs over neighbouring fields of the record, from recv_packet_key to the end of
    // key_mask. Moving a field in or out of it changes what the tests compare.
    const uint8_t* from = client.recv_packet_key;
    const uint8_t* to = client.key_mask + sizeof(client.key_mask);
    return Bytes(from, to);
}

}  // namespace ktest
