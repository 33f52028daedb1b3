// The tunnel's control messages: key change and acknowledgment both ways,
// out-of-band messages both ways and the gateway's in-session notices, with
// the outer headers of the frames the core builds for them.
#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "cli_fram.h"
#include "cli_guard.h"
#include "cli_guard_int.h"
#include "cli_ip.h"
#include "cli_mask.h"
#include "cli_synwire.h"
#include "cli_udp.h"
#include "cli_vmem.h"
#include "gost/fcs32cc.h"
#include "gost/magma_common.h"
#include "gost/magmamgm.h"
#include "gost/msk_drv.h"
#include "gost/zorvrand.h"

namespace {

using namespace guard;

enum : uint32_t {
    LINK_HEADER = ETH_HEADER_LEN,
    FRAME_HEADERS = ETH_HEADER_LEN + IPV4_HEADER + UDP_HEADER,
    NOTICE_UNAUTHENTICATED_A = 31,
    NOTICE_UNAUTHENTICATED_B = 25,
    ACK_BIT = 0x10,  // type byte of the acknowledgments of some gateways
    // The longest out-of-band data whose frame still fits the 16-bit
    // length fields of frame and IPv4 header.
    OOB_MAX_DATA = 0xFFFFu - FRAME_HEADERS - OOB_OVERHEAD,
};

uint32_t CmacHigh(const uint8_t* key, const uint8_t* data, uint32_t len) {
    return static_cast<uint32_t>(ImPrefixMAGMA64(key, data, len) >> 32);
}

// A frame of msg_len message bytes with the addresses and ports given (host
// order) and an Ethernet header to the gateway.
FrameBuffer* BuildFrame(uint32_t msg_len, uint32_t src, uint32_t dst, uint16_t sport,
                        uint16_t dport) {
    FilterAdapter* adapter = client.cur_adapter;
    if (!adapter) {
        return nullptr;
    }
    const uint32_t framelen = FRAME_HEADERS + msg_len;
    auto* frame =
        static_cast<FrameBuffer*>(MVAlloc(FrameBufferSize(framelen + PROXY_FRAME_SPARE)));
    if (!frame) {
        return nullptr;
    }
    frame->next = nullptr;
    frame->adapter = adapter;
    frame->side = PORT_SIDE_NETWORK;
    frame->hdrlen = LINK_HEADER;
    frame->framelen = static_cast<uint16_t>(framelen);
    uint8_t* out = FrameBytes(frame);
    FrameMakeHeader(out, client.gw_mac, client.adapter_mac);
    uint8_t* ip = out + LINK_HEADER;
    IPv4WriteHeader(ip, FLT_IPH_TOS, static_cast<uint16_t>(IPV4_HEADER + UDP_HEADER + msg_len),
                    clientnextpackid++, FLT_IPH_DEFTTL, IP_PROTO_UDP, src, dst);
    SetIPv4HeaderChecksum(ip, IPV4_HEADER);
    uint8_t* udp = ip + IPV4_HEADER;
    UdpWriteHeader(udp, sport, dport, static_cast<uint16_t>(UDP_HEADER + msg_len));
    kmemset(udp + UDP_HEADER, 0, msg_len);
    return frame;
}

// The head every key-change message and acknowledgment starts with.
void KeyMessageHead(uint8_t* msg, uint8_t type, uint8_t generation) {
    StoreLE32(msg + KEYW_MAGIC, SYN_MAGIC);
    msg[TUNW_TYPE] = type;
    msg[TUNW_MODE] = client.crypto_mode;
    StoreLE16(msg + KEYW_ZERO, 0);
    StoreLE32(msg + KEYW_SESSION, client.session_id);
    kmemcpy(msg + KEYW_NONCE, client.client_nonce, sizeof(client.client_nonce));
    msg[KEYW_GENERATION] = generation;
}

// The MAC word at the end of a key message (computed with the word 0) and
// the stream over bytes 12 to the end, its initial value bytes 4..11.
void SealKeyMessage(uint8_t* msg, uint32_t len) {
    uint8_t* check = msg + len - KEYW_CHECK;
    StoreLE32(check, 0);
    StoreLE32(check, CmacHigh(client.ctl_send_key, msg + KEYW_IV, len - KEYW_IV));
    magma_ofb(client.ctl_send_key, msg + KEYW_SEALED, len - KEYW_SEALED, msg + KEYW_IV);
}

// Opens a key message of the gateway in place: 0, or the check that failed
// (1 MAC, 2 nonce).
int32_t OpenKeyMessage(uint8_t* msg, uint32_t len) {
    magma_ofb(client.ctl_recv_key, msg + KEYW_SEALED, len - KEYW_SEALED, msg + KEYW_IV);
    uint8_t* check = msg + len - KEYW_CHECK;
    const uint32_t mac = LoadLE32(check);
    StoreLE32(check, 0);
    if (CmacHigh(client.ctl_recv_key, msg + KEYW_IV, len - KEYW_IV) != mac) {
        return 1;
    }
    if (_MemCmp(msg + KEYW_NONCE, client.gw_nonce, sizeof(client.gw_nonce)) != 0) {
        return 2;
    }
    return 0;
}

int32_t KeyChange(IPPacket* p, uint8_t* msg, uint32_t len) {
    // Fixed layout: this one check of the whole length covers every field read below.
    if (len < KEYCHANGE_LEN) {
        return TPROT_SHORT_KEYCHANGE;
    }
    if (LoadLE32(msg + KEYW_SESSION) != client.session_id) {
        return TPROT_KEYCHANGE_SESSION;
    }
    const int32_t open = OpenKeyMessage(msg, KEYCHANGE_LEN);
    if (open == 1) {
        return TPROT_KEYCHANGE_MAC;
    }
    if (open == 2) {
        return TPROT_KEYCHANGE_NONCE;
    }
    const uint8_t generation = msg[KEYW_GENERATION];
    if (generation == client.recv_key_gen && (client.tunnel_flags & TUNNEL_PROTECTION_ON)) {
        GuardSendKeyChAck(p);  // a repetition: only the answer again
    } else {
        client.recv_key_epoch = 0;
        kmemcpy(client.recv_data_key, msg + KEYW_DATA_KEY, sizeof(client.recv_data_key));
        kmemcpy(client.send_data_key, msg + KEYW_DATA_KEY, sizeof(client.send_data_key));
        client.tunnel_flags |= TUNNEL_PROTECTION_ON;
        client.recv_key_gen = generation;
        client.data_key_set = 1;
        GuardResetReplayWindow();
        GuardSendKeyChAck(p);
        client.tunnel_flags |= TUNNEL_KEYCHANGE_RUNNING;
        keychange_attempts = KEYCHANGE_ATTEMPTS;
        keychange_retry_tick = Now();
        keychange_notready = 0;
        client.keychange_error = 0;
    }
    CLI_MASK_OPEN_DATA(msg + KEYW_DATA_KEY, sizeof(client.recv_data_key), 1);
    client.heard_due = Now() + HEARD_TICKS;
    return 1;
}

int32_t KeyAckRefused(uint32_t reason) {
    client.keychange_error = reason;
    return -static_cast<int32_t>(reason);
}

int32_t KeyAck(uint8_t* msg, uint32_t len) {
    if (ConfiguredMagic() != SYN_MAGIC) {
        return KeyAckRefused(KEYACK_OTHER_MAGIC);
    }
    // Fixed layout: this one check of the whole length covers every field read below.
    if (len < KEYACK_LEN) {
        return KeyAckRefused(KEYACK_SHORT);
    }
    if (LoadLE32(msg + KEYW_SESSION) != client.session_id) {
        return KeyAckRefused(KEYACK_SESSION);
    }
    const int32_t open = OpenKeyMessage(msg, KEYACK_LEN);
    if (open != 0) {
        return KeyAckRefused(open == 1 ? KEYACK_MAC : KEYACK_NONCE);
    }
    const bool bit = (msg[TUNW_TYPE] & ACK_BIT) != 0;
    const bool expected = (client.gw_flags & GW_FLAG_ACK_BIT) != 0;
    if (bit && !expected) {
        return KeyAckRefused(KEYACK_UNEXPECTED_BIT);
    }
    if (!bit && expected) {
        return KeyAckRefused(KEYACK_MISSING_BIT);
    }
    if (msg[KEYW_GENERATION] != client.send_key_gen) {
        client.keychange_error = KEYACK_OTHER_GENERATION;
        return 1;
    }
    client.tunnel_flags &= static_cast<uint8_t>(
        ~(TUNNEL_KEYCHANGE_RUNNING | TUNNEL_OWN_REQUEST_SENT | TUNNEL_KEEPALIVE_WAIT));
    client.keychange_error = 0;
    client.keepalive_due = Now() + KEEPALIVE_TICKS;
    return 1;
}

bool OobPlain(const uint8_t* msg) {
    return (LoadLE16(msg + OOBW_KIND) & OOB_KEEPALIVE) != 0;
}

// MGM over an out-of-band message of data_len bytes of data: the tag of
// the sender's nonce to tag, the data sealed (encrypt 1) or opened in place
// unless the kind leaves them plain.
void OobMgm(const uint8_t* key, uint8_t* msg, uint32_t data_len, uint32_t counter,
            const uint8_t* sender_nonce, uint8_t* tag, uint32_t encrypt) {
    uint8_t nonce[sizeof(uint64_t)];
    Nonce(nonce, counter, sender_nonce);
    if (OobPlain(msg)) {
        magmamgm_aead(key, nullptr, 0, nonce, msg, OOB_HEAD + data_len, tag, encrypt);
    } else {
        magmamgm_aead(key, msg + OOB_HEAD, data_len, nonce, msg, OOB_HEAD, tag, encrypt);
    }
}

// Out-of-band protection under a packet key.
void SealOob(const uint8_t* key, uint8_t* msg, uint32_t data_len, uint32_t counter) {
    uint8_t* mac = msg + OOB_HEAD + data_len;
    if (UseMgm()) {
        OobMgm(key, msg, data_len, counter, client.client_nonce, mac, 1);
        return;
    }
    const uint64_t cmac = ImPrefixMAGMA64(key, msg, OOB_HEAD + data_len);
    const uint32_t high = static_cast<uint32_t>(cmac >> 32);
    StoreLE32(mac, static_cast<uint32_t>(cmac));
    StoreLE32(mac + TUNW_MAC_WORD, high);
    if (!OobPlain(msg)) {
        Ofb(key, msg + OOB_HEAD, data_len + TUNW_MAC_WORD, counter ^ high, high);
    }
}

bool OpenOob(const uint8_t* key, uint8_t* msg, uint32_t data_len, uint32_t counter) {
    const uint8_t* mac = msg + OOB_HEAD + data_len;
    if (UseMgm()) {
        uint8_t tag[OOBW_MAC];
        OobMgm(key, msg, data_len, counter, client.gw_nonce, tag, 0);
        return _MemCmp(tag, mac, sizeof(tag)) == 0;
    }
    const uint32_t high = LoadLE32(mac + TUNW_MAC_WORD);
    if (!OobPlain(msg)) {
        Ofb(key, msg + OOB_HEAD, data_len + TUNW_MAC_WORD, counter ^ high, high);
    }
    const uint64_t cmac = ImPrefixMAGMA64(key, msg, OOB_HEAD + data_len);
    return static_cast<uint32_t>(cmac) == LoadLE32(mac) &&
           static_cast<uint32_t>(cmac >> 32) == high;
}

}  // namespace

namespace guard {

FrameBuffer* ControlFrame(uint32_t msg_len) {
    return BuildFrame(msg_len, client.adapter_ip, ClientGateway(), client.local_port, TPROT_PORT);
}

uint8_t* ControlMessage(FrameBuffer* frame) {
    return FrameBytes(frame) + FRAME_HEADERS;
}

void SendControlFrame(FrameBuffer* frame, bool copy_sum) {
    uint8_t* ip = FrameBytes(frame) + LINK_HEADER;
    uint8_t* udp = ip + IPV4_HEADER;
    const uint32_t src = IPv4Src(ip), dst = IPv4Dst(ip);
    const uint32_t udp_len = LoadBE16(udp + UDP_LENGTH);
    if (copy_sum) {
        CalcUdpChkSum(src, dst, udp, udp_len);
    } else {
        CalcUdpTcpChkSum(src, dst, IP_PROTO_UDP, udp, udp_len);
    }
    if (clienthooks) {
        clienthooks->control_frame_out(frame);
    }
    DrvSetFrameToSend_checkadapter(frame);
}

int32_t RecvKeyMessages(IPPacket* p, uint8_t* msg, uint32_t len) {
    for (;;) {
        const uint8_t type = msg[TUNW_TYPE] & TUNW_TYPE_MASK;
        uint32_t used = 0;
        int32_t r = 1;
        if (type == TYPE_KEYCHANGE) {
            if (ConfiguredMagic() != SYN_MAGIC) {
                return 1;
            }
            r = KeyChange(p, msg, len);
            used = KEYCHANGE_LEN;
        } else if (type == TYPE_KEYACK) {
            r = KeyAck(msg, len);
            used = KEYACK_LEN;
        } else {
            return 1;  // what follows a key message is not one: ignored
        }
        if (r != 1) {
            return r;
        }
        if (len - used < CHAIN_MIN) {
            client.heard_due = Now() + HEARD_TICKS;
            return 1;
        }
        msg += used;
        len -= used;
    }
}

int32_t RecvOutOfBand(uint8_t* msg, uint32_t len) {
    // Fixed layout around announced data: the length must be exactly both, checked once.
    if (len < OOB_OVERHEAD ||
        len != LoadLE16(msg + OOBW_LENGTH) + static_cast<uint32_t>(OOB_OVERHEAD)) {
        return TPROT_BAD_OOB_MAC;
    }
    const uint32_t data_len = len - OOB_OVERHEAD;
    const uint32_t counter = LoadLE32(msg + OOBW_COUNTER);
    if (!ReplayFresh(counter)) {
        return TPROT_BAD_OOB_MAC;
    }
    const uint8_t* key = RecvKeyFor(counter);
    if (!OpenOob(key, msg, data_len, counter)) {
        KeepRecvKey(nullptr, counter);
        return TPROT_BAD_OOB_MAC;
    }
    KeepRecvKey(key, counter);
    ReplayMark(counter);
    client.tunnel_flags &= static_cast<uint8_t>(~TUNNEL_KEEPALIVE_WAIT);
    client.keepalive_due = Now() + KEEPALIVE_TICKS;
    if (LoadLE16(msg + OOBW_KIND) == OOB_ACCESS_LEVEL && data_len > 0) {
        client.access_level = msg[OOB_HEAD];
        GuardSendAccLvlUpdAck();
        DrvSendEvent(DRV_EVENT_ACCESS_LEVEL);
    }
    return 1;
}

int32_t RecvNotice(uint8_t* msg, uint32_t len) {
    if (ConfiguredMagic() != SYN_MAGIC) {
        return TPROT_NOTICE_OTHER_MAGIC;
    }
    // Fixed layout: the code is all an unauthenticated notice is read for; the whole
    // length is checked against the elements below before anything else is read.
    if (len < NOTW_CODE_END) {
        return TPROT_NOTICE_LENGTH;
    }
    const uint32_t code = LoadLE32(msg + NOTW_CODE);
    if (code == NOTICE_UNAUTHENTICATED_A || code == NOTICE_UNAUTHENTICATED_B) {
        // Gateways send these two without any proof of origin, and clients
        // are expected to end the session on them all the same.
        ClientDisconnect(0);
        DrvSendEvent(code == NOTICE_UNAUTHENTICATED_A ? DRV_EVENT_NOTICE_31 : DRV_EVENT_NOTICE_25);
        return 1;
    }
    if (client.state != CLIENT_STATE_CONNECTED) {
        return TPROT_NOTICE_STATE;
    }
    if (len != LoadLE16(msg + NOTW_LENGTH) + static_cast<uint32_t>(NOTW_EXTRA)) {
        return TPROT_NOTICE_LENGTH;
    }
    if (FCS32(msg, static_cast<int32_t>(len)) != kFcs32Residue) {
        return TPROT_NOTICE_CRC;
    }
    if (LoadLE32(msg + NOTW_MAGIC) != SYN_MAGIC) {
        return TPROT_NOTICE_MAGIC;
    }
    if (msg[TUNW_MODE] != client.crypto_mode) {
        return TPROT_NOTICE_MODE;
    }
    ClientDisconnect(1);
    DrvSendEvent(DRV_EVENT_SESSION_NOTICE);
    return 1;
}

uint32_t SendKeyChangeRequest() {
    if (!client.cur_adapter) {
        return FAIL_NO_ADAPTER;
    }
    FrameBuffer* frame = ControlFrame(KEYCHANGE_LEN);
    if (!frame) {
        return FAIL_NO_BUFFER;
    }
    client.tunnel_flags |= TUNNEL_KEYCHANGE_RUNNING;
    if (!(client.tunnel_flags & TUNNEL_OWN_REQUEST_SENT)) {
        if (!client.data_key_set &&
            GetRandomEx(client.send_data_key, sizeof(client.send_data_key), RANDOM_SLOT) != 0) {
            MVFree(frame);
            return FAIL_PROTOCOL;
        }
        ++client.send_key_gen;
        client.tunnel_flags |= TUNNEL_OWN_REQUEST_SENT;
        client.send_key_epoch = 0;
        client.send_counter = TPROT_COUNTER_RESTART;
    }
    if (ConfiguredMagic() != SYN_MAGIC) {
        MVFree(frame);
        return FAIL_PROTOCOL;
    }
    uint8_t* msg = ControlMessage(frame);
    KeyMessageHead(msg, TYPE_KEYCHANGE, client.send_key_gen);
    kmemcpy(msg + KEYW_DATA_KEY, client.send_data_key, sizeof(client.send_data_key));
    SealKeyMessage(msg, KEYCHANGE_LEN);
    if (GetRandomEx(CLI_MASK_OPEN_DATA_rnd, CLI_MASK_BLOCK, RANDOM_SLOT) == 0) {
        CLI_MASK_OPEN_DATA_rndinited = 1;
    }
    SendControlFrame(frame, true);
    return 0;
}

void EndSession(int32_t event) {
    if (clienthooks) {
        clienthooks->tunnel_tcp_close(1);
    }
    ClientDisconnect(1);
    DrvSendEvent(event);
}

}  // namespace guard

extern "C" {

int32_t GuardSendOOBData(uint16_t kind, const uint8_t* data, uint32_t length) {
    if (client.tunnel_flags & (TUNNEL_KEYCHANGE_RUNNING | TUNNEL_OWN_REQUEST_SENT)) {
        return 0;
    }
    if (length > OOB_MAX_DATA) {
        return -1;
    }
    FrameBuffer* frame = ControlFrame(length + OOB_OVERHEAD);
    if (!frame) {
        return -2;
    }
    uint8_t* msg = ControlMessage(frame);
    StoreLE32(msg + OOBW_MAGIC, ConfiguredMagic());
    msg[TUNW_TYPE] = TYPE_OOB;
    msg[TUNW_MODE] = client.crypto_mode;
    StoreLE16(msg + OOBW_LENGTH, static_cast<uint16_t>(length));
    msg[OOBW_KEY_GEN] = client.send_key_gen;
    const uint32_t counter = TakeSendCounter();
    StoreLE32(msg + OOBW_COUNTER, counter);
    StoreLE32(msg + OOBW_SESSION, client.session_id);
    StoreLE16(msg + OOBW_KIND, kind);
    if (data && length) {
        kmemcpy(msg + OOB_HEAD, data, length);
    }
    SealOob(client.send_packet_key, msg, length, counter);
    client.send_counter = counter + (length + OOB_OVERHEAD + 15) / 16;
    SendControlFrame(frame, false);
    return 0;
}

void GuardSendKeyChAck(const IPPacket* p) {
    if (!p || !p->ip_header || ConfiguredMagic() != SYN_MAGIC) {
        return;
    }
    const uint8_t* ip = p->ip_header;
    const uint8_t* udp = ip + p->header_len;
    FrameBuffer* frame =
        BuildFrame(KEYACK_LEN, IPv4Dst(ip), IPv4Src(ip), UdpDstPort(udp), UdpSrcPort(udp));
    if (!frame) {
        return;
    }
    if (p->frame && p->link_len == LINK_HEADER) {
        FrameReMakeHeader(FrameBytes(frame), p->frame);
    }
    uint8_t* msg = ControlMessage(frame);
    KeyMessageHead(msg, TYPE_KEYACK, client.recv_key_gen);
    SealKeyMessage(msg, KEYACK_LEN);
    SendControlFrame(frame, false);
}

void GuardSendAccLvlUpdAck(void) {
    if (client.state == CLIENT_STATE_CONNECTED && ConfiguredMagic() == SYN_MAGIC) {
        GuardSendOOBData(OOB_ACCESS_LEVEL_ACK, &client.access_level, 1);
    }
}

}  // extern "C"
