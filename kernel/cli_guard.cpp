// Tunnel data protection: packet keys, the anti-replay window, data messages
// both ways and the dispatcher of everything that comes from port 87.
#include "cli_guard.h"

#include "Device.h"
#include "DrvSettings.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "cli_guard_int.h"
#include "cli_ip.h"
#include "cli_synwire.h"
#include "cli_udp.h"
#include "gost/magma_common.h"
#include "gost/magmamgm.h"
#include "gost/msk_drv.h"

namespace {

using namespace guard;

enum : uint32_t {
    DATA_OVERHEAD = 34,  // UDP header and the data message's head
    IP_FLAG_MF = 0x01,
    IP_FLAG_DF = 0x02,
};

// Accepted counters of the current receive key: the highest, a floor below
// which nothing is taken any more, and the latest ones in arrival order.
struct ReplayWindow {
    uint32_t count;
    uint32_t next;  // ring position of the next entry
    uint32_t top;
    uint32_t floor;
    bool any_floor;
    uint32_t seen[TPROT_REPLAY_WINDOW];
};

ReplayWindow replay;
uint8_t g_key[32];  // a receive packet key being tried

}  // namespace

namespace guard {

namespace {

bool ReplayOn() {
    return DrvSettings.replay_window != 0;
}

}  // namespace

bool ReplayFresh(uint32_t counter) {
    if (!ReplayOn() || replay.count == 0) {
        return true;
    }
    if (replay.any_floor && counter <= replay.floor) {
        return false;
    }
    if (counter > replay.top) {
        return true;
    }
    for (uint32_t i = 0; i < replay.count; ++i) {
        if (replay.seen[i] == counter) {
            return false;
        }
    }
    return true;
}

// Marks a counter whose message authenticated.
void ReplayMark(uint32_t counter) {
    if (!ReplayOn()) {
        return;
    }
    if (replay.count == TPROT_REPLAY_WINDOW) {
        const uint32_t evicted = replay.seen[replay.next];
        if (!replay.any_floor || evicted > replay.floor) {
            replay.floor = evicted;
            replay.any_floor = true;
        }
    } else {
        ++replay.count;
    }
    replay.seen[replay.next] = counter;
    replay.next = (replay.next + 1) % TPROT_REPLAY_WINDOW;
    if (replay.count == 1 || counter > replay.top) {
        replay.top = counter;
    }
}

uint32_t Now() {
    return static_cast<uint32_t>(CurTick());
}

bool Reached(uint32_t tick) {
    return static_cast<int32_t>(Now() - tick) >= 0;
}

uint32_t ConfiguredMagic() {
    return LoadLE32(client.config + CFG_MAGIC);
}

bool UseMgm() {
    return (client.proto_flags & PROTO_MGM) && magma_enabled != 0;
}

void Nonce(uint8_t* out, uint32_t counter, const uint8_t* sender_nonce) {
    StoreLE64(out, LoadLE64(sender_nonce) ^ counter);
}

void Ofb(const uint8_t* key, uint8_t* data, uint32_t len, uint32_t lo, uint32_t hi) {
    uint8_t iv[8];
    StoreLE32(iv, lo);
    StoreLE32(iv + 4, hi);
    magma_ofb(key, data, len, iv);
}

const uint8_t* RecvKeyFor(uint32_t counter) {
    const uint32_t epoch = GuardKeyEpoch(counter);
    if (epoch == client.recv_key_epoch) {
        return client.recv_packet_key;
    }
    GuardMakePacketKey(g_key, client.base_key, client.recv_data_key, epoch);
    return g_key;
}

void KeepRecvKey(const uint8_t* key, uint32_t counter) {
    if (key == g_key) {
        kmemcpy(client.recv_packet_key, g_key, sizeof(g_key));
        client.recv_key_epoch = GuardKeyEpoch(counter);
    }
    kmemset(g_key, 0, sizeof(g_key));
}

uint32_t TakeSendCounter() {
    if (client.send_counter == TPROT_COUNTER_RESTART) {
        client.send_counter = 0;
    }
    UpdatePacketKey(&client);
    return client.send_counter;
}

}  // namespace guard

namespace {

// Protects a data message of len bytes in place (MAC words filled in).
void Seal(const uint8_t* key, uint8_t* msg, uint32_t len, uint32_t counter) {
    StoreLE32(msg + 14, 0);
    if (UseMgm()) {
        uint8_t nonce[8];
        uint8_t tag[8];
        Nonce(nonce, counter, client.client_nonce);
        magmamgm_aead(key, msg + 18, len - 18, nonce, msg + 4, 14, tag, 1);
        kmemcpy(msg, tag, 4);
        kmemcpy(msg + 14, tag + 4, 4);
        return;
    }
    const uint64_t mac = ImPrefixMAGMA64(key, msg + 4, len - 4);
    const uint32_t a = static_cast<uint32_t>(mac);
    StoreLE32(msg, a);
    StoreLE32(msg + 14, static_cast<uint32_t>(mac >> 32));
    Ofb(key, msg + 14, len - 14, counter ^ a, a);
}

// Opens a data message in place; false when it does not authenticate.
bool Open(const uint8_t* key, uint8_t* msg, uint32_t len, uint32_t counter) {
    const uint32_t a = LoadLE32(msg);
    if (UseMgm()) {
        const uint32_t b = LoadLE32(msg + 14);
        StoreLE32(msg + 14, 0);
        uint8_t nonce[8];
        uint8_t tag[8];
        Nonce(nonce, counter, client.gw_nonce);
        magmamgm_aead(key, msg + 18, len - 18, nonce, msg + 4, 14, tag, 0);
        return LoadLE32(tag) == a && LoadLE32(tag + 4) == b;
    }
    Ofb(key, msg + 14, len - 14, counter ^ a, a);
    const uint32_t b = LoadLE32(msg + 14);
    StoreLE32(msg + 14, 0);
    const uint64_t mac = ImPrefixMAGMA64(key, msg + 4, len - 4);
    return static_cast<uint32_t>(mac) == a && static_cast<uint32_t>(mac >> 32) == b;
}

int32_t RecvData(IPPacket* p, uint8_t* msg, uint32_t len) {
    if (!(client.tunnel_flags & TUNNEL_PROTECTION_ON)) {
        return TPROT_OFF;
    }
    if (ConfiguredMagic() != SYN_MAGIC) {
        return TPROT_OTHER_MAGIC;
    }
    if (len < TPROT_DATA_HEAD) {
        return TPROT_SHORT_DATA;
    }
    const uint32_t counter = LoadLE32(msg + 6);
    if (!ReplayFresh(counter)) {
        return TPROT_BAD_DATA_MAC;
    }
    const uint8_t* key = RecvKeyFor(counter);
    if (!Open(key, msg, len, counter)) {
        KeepRecvKey(nullptr, counter);
        return TPROT_BAD_DATA_MAC;
    }
    KeepRecvKey(key, counter);
    ReplayMark(counter);
    if (client.tunnel_flags & TUNNEL_KEEPALIVE_WAIT) {
        client.keepalive_left = KEEPALIVE_COUNT;
        client.tunnel_flags &= static_cast<uint8_t>(~TUNNEL_KEEPALIVE_WAIT);
        client.keepalive_due = Now() + KEEPALIVE_TICKS;
    }

    // The inner packet, rebuilt over the datagram.
    uint8_t* ip = p->ip_header;
    const uint32_t hl = p->header_len;
    const uint8_t limit = msg[24];
    const uint32_t inner = len - TPROT_DATA_HEAD;
    ip[4] = msg[22];
    ip[5] = msg[23];
    kmemcpy(ip + 12, msg + 18, 4);
    ip[9] = msg[25];
    p->src_addr = LoadBE32(msg + 18);
    p->protocol = msg[25];
    p->ip_id = LoadLE16(msg + 22);
    kmemmove(ip + hl, msg + TPROT_DATA_HEAD, inner);
    p->payload_len = inner;
    uint32_t total = hl + inner;
    p->ip_flags &= static_cast<uint8_t>(~(IP_FLAG_MF | IP_FLAG_DF));
    uint16_t frag = 0;
    if (limit) {
        const uint32_t l = static_cast<uint32_t>(limit) * 8;
        p->ip_flags |= IP_FLAG_DF;
        frag = 0x4000;
        if (l < total) {
            p->ip_flags |= IP_FLAG_MF;
            frag |= 0x2000;
            total = l;
        }
    }
    StoreBE16(ip + 6, frag);
    StoreBE16(ip + 2, static_cast<uint16_t>(total));
    p->size_limit = limit ? total : 0;
    SetIPv4HeaderChecksum(ip, hl);

    client.heard_due = Now() + HEARD_TICKS;
    const int32_t index = FindClient(p->src_addr, 1, 1);
    if (index >= 0) {
        p->addr_index = index;
    }
    return 0;
}

}  // namespace

extern "C" {

uint32_t magma_enabled = 1;
uint16_t clientnextpackid;

void GuardStart(void) {
    keychange_attempts = 0;
    keychange_notready = 0;
    keychange_lastfail = 0;
    keychange_retry_tick = 0;
    magma_enabled = 1;
    GuardResetReplayWindow();
}

void GuardResetReplayWindow(void) {
    kmemset(&replay, 0, sizeof(replay));
}

uint32_t GuardTreatSendPack(IPPacket* p) {
    if (!p || !p->ip_header || !(client.tunnel_flags & TUNNEL_PROTECTION_ON) ||
        !client.cur_adapter || !compack) {
        return 0;
    }
    const uint32_t hl = p->header_len;
    // Only the tunnel of the standard magic carries data messages; with
    // another one the datagram is a bare UDP header.
    const bool data_message = LoadLE32(client.config + CFG_MAGIC) == SYN_MAGIC;
    if (data_message && hl + p->payload_len + DATA_OVERHEAD > MAX_DATAGRAM) {
        return 0;
    }
    if (p->ip_flags & IP_FLAG_DF) {
        const int64_t room = static_cast<int64_t>(client.cur_adapter->ad_maxframelen) -
                             p->link_len - hl - DATA_OVERHEAD;
        if (room >= 0 && static_cast<uint32_t>(room) < p->size_limit) {
            p->size_limit = static_cast<uint32_t>(room);
        }
    }
    uint8_t* ip = compack;
    kmemcpy(ip, p->ip_header, hl);
    uint8_t* udp = ip + hl;
    uint32_t len = 0;
    if (data_message) {
        uint8_t* msg = udp + UDP_HEADER;
        len = TPROT_DATA_HEAD + p->payload_len;
        kmemcpy(msg + 18, p->ip_header + 16, 4);
        kmemcpy(msg + 22, p->ip_header + 4, 2);
        msg[24] = static_cast<uint8_t>((p->size_limit + 7) / 8);
        msg[25] = p->protocol;
        kmemcpy(msg + TPROT_DATA_HEAD, p->ip_header + hl, p->payload_len);

        const uint32_t counter = TakeSendCounter();
        msg[4] = TYPE_DATA;
        msg[5] = client.send_key_gen;
        StoreLE32(msg + 6, counter);
        StoreLE32(msg + 10, client.session_id);
        Seal(client.send_packet_key, msg, len, counter);
        client.send_counter = counter + (len + 15) / 16;
    }

    const uint32_t gateway = ClientGateway();
    const uint32_t udp_len = UDP_HEADER + len;
    StoreBE16(ip + 2, static_cast<uint16_t>(hl + udp_len));
    StoreBE16(ip + 4, clientnextpackid++);
    StoreBE16(ip + 6, 0);
    ip[8] = FLT_IPH_DEFTTL;
    ip[9] = IP_PROTO_UDP;
    StoreBE32(ip + 16, gateway);
    SetIPv4HeaderChecksum(ip, hl);
    StoreBE16(udp, client.local_port);
    StoreBE16(udp + 2, TPROT_PORT);
    StoreBE16(udp + 4, static_cast<uint16_t>(udp_len));
    CalcUdpTcpChkSum(LoadBE32(ip + 12), gateway, IP_PROTO_UDP, udp, udp_len);
    if (p->frame && p->link_len >= 6) {
        kmemcpy(p->frame, client.gw_mac, 6);
    }
    p->ip_flags &= static_cast<uint8_t>(~(IP_FLAG_MF | IP_FLAG_DF));
    p->size_limit = 0;
    p->ip_header = ip;
    p->protocol = 17;
    p->payload_len = udp_len;
    p->dst_addr = gateway;
    p->src_port = client.local_port;
    p->dst_port = TPROT_PORT;
    return udp_len;
}

int32_t GuardTreatRecvPack(IPPacket* p) {
    if (!p || !p->ip_header || p->payload_len < UDP_HEADER) {
        return TPROT_SHORT_DATAGRAM;
    }
    uint8_t* udp = p->ip_header + p->header_len;
    uint32_t len = LoadBE16(udp + 4);
    if (len < UDP_HEADER || len > p->payload_len) {
        return TPROT_SHORT_DATAGRAM;
    }
    len -= UDP_HEADER;
    uint8_t* msg = udp + UDP_HEADER;
    if (len < 8) {
        return TPROT_SHORT_DATAGRAM;
    }
    switch (msg[4] & 0x0F) {
        case TYPE_DATA:
            return RecvData(p, msg, len);
        case TYPE_KEYCHANGE:
        case TYPE_KEYACK:
            return RecvKeyMessages(p, msg, len);
        case TYPE_OOB:
            return RecvOutOfBand(msg, len);
        case TYPE_NOTICE:
            return RecvNotice(msg, len);
        default:
            return TPROT_UNKNOWN_TYPE;
    }
}

uint32_t GuardKeyEpoch(uint32_t counter) {
    return counter == TPROT_COUNTER_RESTART ? 1 : counter / TPROT_EPOCH_UNITS + 1;
}

void GuardMakePacketKey(uint8_t* out, const uint8_t* base_key, const uint8_t* data_key,
                        uint32_t epoch) {
    kmemcpy(out, base_key, 32);
    EncipherData8SAMAGMAOFB(data_key, out, 4, epoch, epoch);
}

void UpdatePacketKey(ClientRecord* c) {
    if (!c) {
        return;
    }
    const uint32_t epoch = GuardKeyEpoch(c->send_counter);
    if (epoch != c->send_key_epoch) {
        GuardMakePacketKey(c->send_packet_key, c->base_key, c->send_data_key, epoch);
        c->send_key_epoch = epoch;
    }
}

}  // extern "C"
