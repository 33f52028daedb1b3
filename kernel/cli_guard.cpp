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
    DATA_OVERHEAD = UDP_HEADER + DATAW_PAYLOAD,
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
    uint8_t iv[2 * TUNW_MAC_WORD];
    StoreLE32(iv, lo);
    StoreLE32(iv + TUNW_MAC_WORD, hi);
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
    StoreLE32(msg + DATAW_MAC_B, 0);
    if (UseMgm()) {
        uint8_t nonce[2 * TUNW_MAC_WORD];
        uint8_t tag[2 * TUNW_MAC_WORD];
        Nonce(nonce, counter, client.client_nonce);
        magmamgm_aead(key, msg + DATAW_SEALED_MGM, len - DATAW_SEALED_MGM, nonce, msg + DATAW_AUTH,
                      DATAW_AUTH_LEN, tag, 1);
        kmemcpy(msg + DATAW_MAC_A, tag, TUNW_MAC_WORD);
        kmemcpy(msg + DATAW_MAC_B, tag + TUNW_MAC_WORD, TUNW_MAC_WORD);
        return;
    }
    const uint64_t mac = ImPrefixMAGMA64(key, msg + DATAW_AUTH, len - DATAW_AUTH);
    const uint32_t a = static_cast<uint32_t>(mac);
    StoreLE32(msg + DATAW_MAC_A, a);
    StoreLE32(msg + DATAW_MAC_B, static_cast<uint32_t>(mac >> 32));
    Ofb(key, msg + DATAW_SEALED_OFB, len - DATAW_SEALED_OFB, counter ^ a, a);
}

// Opens a data message in place; false when it does not authenticate.
bool Open(const uint8_t* key, uint8_t* msg, uint32_t len, uint32_t counter) {
    const uint32_t a = LoadLE32(msg + DATAW_MAC_A);
    if (UseMgm()) {
        const uint32_t b = LoadLE32(msg + DATAW_MAC_B);
        StoreLE32(msg + DATAW_MAC_B, 0);
        uint8_t nonce[2 * TUNW_MAC_WORD];
        uint8_t tag[2 * TUNW_MAC_WORD];
        Nonce(nonce, counter, client.gw_nonce);
        magmamgm_aead(key, msg + DATAW_SEALED_MGM, len - DATAW_SEALED_MGM, nonce, msg + DATAW_AUTH,
                      DATAW_AUTH_LEN, tag, 0);
        return LoadLE32(tag) == a && LoadLE32(tag + TUNW_MAC_WORD) == b;
    }
    Ofb(key, msg + DATAW_SEALED_OFB, len - DATAW_SEALED_OFB, counter ^ a, a);
    const uint32_t b = LoadLE32(msg + DATAW_MAC_B);
    StoreLE32(msg + DATAW_MAC_B, 0);
    const uint64_t mac = ImPrefixMAGMA64(key, msg + DATAW_AUTH, len - DATAW_AUTH);
    return static_cast<uint32_t>(mac) == a && static_cast<uint32_t>(mac >> 32) == b;
}

int32_t RecvData(IPPacket* p, uint8_t* msg, uint32_t len) {
    if (!(client.tunnel_flags & TUNNEL_PROTECTION_ON)) {
        return TPROT_OFF;
    }
    if (ConfiguredMagic() != SYN_MAGIC) {
        return TPROT_OTHER_MAGIC;
    }
    // Fixed layout: this one check of the whole length covers every field read below.
    if (len < TPROT_DATA_HEAD) {
        return TPROT_SHORT_DATA;
    }
    const uint32_t counter = LoadLE32(msg + DATAW_COUNTER);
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
    const uint8_t limit = msg[DATAW_SIZE_LIMIT];
    const uint32_t inner = len - TPROT_DATA_HEAD;
    kmemcpy(ip + IPV4_ID, msg + DATAW_IP_ID, IPV4_ID_LEN);
    kmemcpy(ip + IPV4_SRC, msg + DATAW_ADDR, IPV4_ADDR_LEN);
    ip[IPV4_PROTOCOL] = msg[DATAW_PROTOCOL];
    p->src_addr = LoadBE32(msg + DATAW_ADDR);
    p->protocol = msg[DATAW_PROTOCOL];
    p->ip_id = LoadLE16(msg + DATAW_IP_ID);
    kmemmove(ip + hl, msg + TPROT_DATA_HEAD, inner);
    p->payload_len = inner;
    uint32_t total = hl + inner;
    p->ip_flags &= static_cast<uint8_t>(~(IP_FLAG_MF | IP_FLAG_DF));
    uint16_t frag = 0;
    if (limit) {
        const uint32_t l = static_cast<uint32_t>(limit) * DATAW_SIZE_UNIT;
        p->ip_flags |= IP_FLAG_DF;
        frag = IPV4_FRAG_DF;
        if (l < total) {
            p->ip_flags |= IP_FLAG_MF;
            frag |= IPV4_FRAG_MF;
            total = l;
        }
    }
    StoreBE16(ip + IPV4_FRAGMENT, frag);
    StoreBE16(ip + IPV4_TOTAL_LEN, static_cast<uint16_t>(total));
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
        kmemcpy(msg + DATAW_ADDR, p->ip_header + IPV4_DST, IPV4_ADDR_LEN);
        kmemcpy(msg + DATAW_IP_ID, p->ip_header + IPV4_ID, IPV4_ID_LEN);
        msg[DATAW_SIZE_LIMIT] =
            static_cast<uint8_t>((p->size_limit + DATAW_SIZE_UNIT - 1) / DATAW_SIZE_UNIT);
        msg[DATAW_PROTOCOL] = p->protocol;
        kmemcpy(msg + TPROT_DATA_HEAD, p->ip_header + hl, p->payload_len);

        const uint32_t counter = TakeSendCounter();
        msg[TUNW_TYPE] = TYPE_DATA;
        msg[DATAW_KEY_GEN] = client.send_key_gen;
        StoreLE32(msg + DATAW_COUNTER, counter);
        StoreLE32(msg + DATAW_SESSION, client.session_id);
        Seal(client.send_packet_key, msg, len, counter);
        client.send_counter = counter + (len + 15) / 16;
    }

    const uint32_t gateway = ClientGateway();
    const uint32_t udp_len = UDP_HEADER + len;
    StoreBE16(ip + IPV4_TOTAL_LEN, static_cast<uint16_t>(hl + udp_len));
    StoreBE16(ip + IPV4_ID, clientnextpackid++);
    StoreBE16(ip + IPV4_FRAGMENT, 0);
    ip[IPV4_TTL] = FLT_IPH_DEFTTL;
    ip[IPV4_PROTOCOL] = IP_PROTO_UDP;
    StoreBE32(ip + IPV4_DST, gateway);
    SetIPv4HeaderChecksum(ip, hl);
    StoreBE16(udp + UDP_SRC_PORT, client.local_port);
    StoreBE16(udp + UDP_DST_PORT, TPROT_PORT);
    StoreBE16(udp + UDP_LENGTH, static_cast<uint16_t>(udp_len));
    CalcUdpTcpChkSum(IPv4Src(ip), gateway, IP_PROTO_UDP, udp, udp_len);
    if (p->frame && p->link_len >= ETH_ADDR_LEN) {
        kmemcpy(p->frame + ETH_DST, client.gw_mac, ETH_ADDR_LEN);
    }
    p->ip_flags &= static_cast<uint8_t>(~(IP_FLAG_MF | IP_FLAG_DF));
    p->size_limit = 0;
    p->ip_header = ip;
    p->protocol = IP_PROTO_UDP;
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
    uint32_t len = LoadBE16(udp + UDP_LENGTH);
    // The IP path bounded the payload; the UDP length is checked against it once here.
    if (len < UDP_HEADER || len > p->payload_len) {
        return TPROT_SHORT_DATAGRAM;
    }
    len -= UDP_HEADER;
    uint8_t* msg = udp + UDP_HEADER;
    if (len < TUNW_HEAD) {
        return TPROT_SHORT_DATAGRAM;
    }
    switch (msg[TUNW_TYPE] & TUNW_TYPE_MASK) {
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
    kmemcpy(out, base_key, CLIENT_KEY_LEN);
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
