// The tunnel's receive path (GuardTreatRecvPack) on a connected session:
// raw datagrams, or messages sealed with the session's keys by the gateway
// simulator so the code behind the MAC runs (the inner packet rebuilt, its
// size limit, the replay window, out-of-band kinds, key changes and their
// acknowledgments, chained).
//
// Input: flags (bit 0: seal through the simulator, bit 1: MGM, bit 2: the
// window off, bits 3-4: what is sealed: data, out-of-band, key message),
// with bit 0 the counter (u16, scaled), generation, size-limit byte (the
// out-of-band kind's low byte, the key message's type byte) and protocol
// (1 byte each), then the payload or the raw datagram (after a key message:
// further bytes of the same datagram). With bit 5 the gateway's datagram
// goes through the frame entry instead, on an adapter of the link type of
// bits 6-7 (Ethernet II, EtherType only, raw IP, PPP); after every input
// all pool bytes, packet buffers and locks are back.
#include "kernel_handshake_fuzz.h"

#include "DrvSettings.h"
#include "cli_guard.h"
#include "kernel_frame_entry.h"
#include "packet_record.h"
#include "tunnel.h"

namespace {

gwsim::DataKeys keys;
const hsfuzz::Bytes kCtlKey(32, 0x99);
constexpr uint32_t kGateway = 0xC0A80001;
constexpr uint8_t kLinks[4] = {kframe::kEthernet, kframe::kEtherType, kframe::kRawIp,
                               kframe::kPpp};
kframe::Entry* entry = nullptr;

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
    entry = new kframe::Entry;
    AdapterListEntry* eth = ktest::BindTestAdapter(kglue::MakeDevice("fe-eth"), "fe-eth",
                                                   AD_TYPE_ETHERNET);
    FUZZ_CHECK(eth != nullptr);
    kframe::Bind(entry, eth);
    DrvFilterLock(FILTER_LOCK_PACKET);
    StoreLE32(client.config + CFG_GATEWAY, kGateway);
    AddNewClient(kGateway, ADDR_KIND_GATEWAY);
    client.local_port = 40000;
    client.cur_adapter = &eth->filter;
    client.state = CLIENT_STATE_CONNECTED;
    client.tunnel_flags = TUNNEL_PROTECTION_ON;
    client.session_id = keys.session_id;
    std::memcpy(client.base_key, keys.base_key.data(), 32);
    std::memcpy(client.recv_data_key, keys.data_key.data(), 32);
    std::memcpy(client.gw_nonce, keys.gw_nonce.data(), 16);
    std::memcpy(client.client_nonce, keys.client_nonce.data(), 16);
    std::memcpy(client.ctl_recv_key, kCtlKey.data(), 32);
    std::memcpy(hsfuzz::session->saved, &client, sizeof(client));
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    kframe::Baseline(entry);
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
        switch ((flags >> 3) & 3) {
            case 1: {
                gwsim::OobMessage o;
                o.counter = m.counter;
                o.generation = m.generation;
                o.session_id = m.session_id;
                o.kind = static_cast<uint16_t>(m.limit | (m.protocol & 0x40) << 8);
                o.data = m.payload;
                msg = gwsim::SealOob(keys, o, keys.gw_nonce);
                break;
            }
            case 2: {
                gwsim::KeyMessage k;
                k.type_byte = m.limit;
                k.session_id = m.session_id;
                k.nonce = keys.gw_nonce;
                k.generation = m.generation;
                k.data_key.assign(32, m.protocol);
                msg = gwsim::SealKeyMessage(kCtlKey, k);
                msg.insert(msg.end(), m.payload.begin(), m.payload.end());
                break;
            }
            default:
                msg = gwsim::SealData(keys, m);
                break;
        }
    } else {
        const std::string_view raw = in.rest();
        msg.assign(raw.begin(), raw.end());
    }
    if (msg.size() > 65000) {
        msg.resize(65000);
    }
    const hsfuzz::Bytes ip = ktest::Ipv4Udp(kGateway, 0x0A000005, 87, 40000, msg);
    if (flags & 0x20) {
        kframe::Inject(entry, kLinks[flags >> 6], 0,
                       std::string_view(reinterpret_cast<const char*>(ip.data()), ip.size()));
        kframe::Settle();
        hsfuzz::CheckClean();
        hsfuzz::Restore();
        kframe::ResetReassembly();
        kframe::CheckReturned(entry);
        return 0;
    }
    hsfuzz::Bytes frame =
        ktest::EthernetFrame(hsfuzz::Bytes(6, 4), hsfuzz::Bytes(6, 2), 0x0800, ip);
    IPPacket p = ktest::PacketRecord(frame, nullptr, nullptr, -1);
    DrvFilterLock(FILTER_LOCK_PACKET);
    const int32_t r = GuardTreatRecvPack(&p);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    if (r == 0) {
        FUZZ_CHECK(p.ip_header + p.header_len + p.payload_len <= frame.data() + frame.size());
    }
    hsfuzz::CheckClean();
    hsfuzz::Restore();
    kframe::Settle();
    kframe::CheckReturned(entry);
    return 0;
}
