// The tunnel's receive path (GuardTreatRecvPack) on a connected session:
// raw datagrams, or data messages sealed with the session's keys by the
// gateway simulator so the code behind the MAC runs (the inner packet
// rebuilt, its size limit, the replay window).
//
// Input: flags (bit 0: seal through the simulator, bit 1: MGM, bit 2: the
// window off), with bit 0 the counter (u16, scaled), generation, size-limit
// byte and protocol (1 byte each), then the payload or the raw datagram.
#include "kernel_handshake_fuzz.h"

#include "DrvSettings.h"
#include "cli_guard.h"
#include "packet_record.h"

namespace {

gwsim::DataKeys keys;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!hsfuzz::Start(CLIENT_STATE_CONFIGURED)) {
        return 1;
    }
    keys.base_key.assign(32, 0x21);
    keys.data_key.assign(32, 0x43);
    keys.client_nonce.assign(16, 0x65);
    keys.gw_nonce.assign(16, 0x87);
    keys.session_id = 77;
    DrvFilterLock(FILTER_LOCK_PACKET);
    client.state = CLIENT_STATE_CONNECTED;
    client.tunnel_flags = TUNNEL_PROTECTION_ON;
    client.session_id = keys.session_id;
    std::memcpy(client.base_key, keys.base_key.data(), 32);
    std::memcpy(client.recv_data_key, keys.data_key.data(), 32);
    std::memcpy(client.gw_nonce, keys.gw_nonce.data(), 16);
    std::memcpy(client.client_nonce, keys.client_nonce.data(), 16);
    std::memcpy(hsfuzz::session->saved, &client, sizeof(client));
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    keys.mgm = (flags & 2) != 0;
    client.proto_flags = keys.mgm ? PROTO_MGM : 0;
    DrvSettings.replay_window = (flags & 4) ? 0 : 1;
    GuardResetReplayWindow();
    hsfuzz::Bytes msg;
    if (flags & 1) {
        gwsim::DataMessage m;
        m.counter = static_cast<uint32_t>(in.u16()) * 977;
        m.generation = in.byte();
        m.limit = in.byte();
        m.protocol = in.byte();
        m.session_id = keys.session_id;
        m.peer = {10, 0, 0, 9};
        m.id = {1, 2};
        const std::string_view payload = in.rest();
        m.payload.assign(payload.begin(), payload.end());
        msg = gwsim::SealData(keys, m);
    } else {
        const std::string_view raw = in.rest();
        msg.assign(raw.begin(), raw.end());
    }
    if (msg.size() > 65000) {
        msg.resize(65000);
    }
    hsfuzz::Bytes frame = ktest::EthernetFrame(hsfuzz::Bytes(6, 4), hsfuzz::Bytes(6, 2), 0x0800,
                                               ktest::Ipv4Udp(0xC0A80001, 0x0A000005, 87, 40000, msg));
    IPPacket p = ktest::PacketRecord(frame, nullptr, nullptr, -1);
    DrvFilterLock(FILTER_LOCK_PACKET);
    const int32_t r = GuardTreatRecvPack(&p);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    if (r == 0) {
        FUZZ_CHECK(p.ip_header + p.header_len + p.payload_len <= frame.data() + frame.size());
    }
    hsfuzz::CheckClean();
    hsfuzz::Restore();
    return 0;
}
