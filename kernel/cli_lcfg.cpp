// Local filter configuration: upload and read-back in chunks, and the
// checks of open traffic. The configuration is a fixed layout checked once
// against its size; a packet's payload was bounded by the IP path, and a
// rule compares it once with the end of the transport field it reads.
#include "cli_lcfg.h"

#include "cli_client.h"
#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_ip.h"
#include "cli_prox.h"
#include "cli_stat.h"
#include "cli_wire.h"
#include "firewall.h"
#include "gost/fcs32cc.h"

namespace {

enum : uint32_t {
    DNS_PORT = 53,
    FTP_DATA_PORT = 20,
    BODY_SIZE = LCFG_FIXED_SIZE - LCFG_OFF_RULES,  // rules, count and check
};

// Rule flag bits (1 = refuse).
enum : uint32_t {
    RULE_TCP_FROM_HOST = 0x01,
    RULE_TCP_FROM_NETWORK = 0x02,
    RULE_UDP = 0x04,
    RULE_ECHO_FROM_HOST = 0x08,
    RULE_ECHO_FROM_NETWORK = 0x10,
    RULE_OTHER = 0x20,
};

// Filter mode bits of the tunnel client.
enum : uint8_t {
    MODE_STRICT = 0x02,      // only TCP, UDP and ICMP; no echo inwards
    MODE_NO_UDP = 0x04,
    MODE_TCP_CHECK = 0x08,   // no inbound connection attempts
    MODE_NO_TCP = 0x10,      // with MODE_TCP_CHECK: no TCP at all
    MODE_PRIVATE_OK = 0x20,  // private to private traffic skips the test
};

enum : int32_t {
    PASS = 0,
    REFUSE = 1,
    SHORT_TCP = -1,
    NO_RULE = -1,
};

// The upload buffer the dispatcher allocated ahead, if any.
uint8_t* spare;
uint32_t spare_size;

uint32_t Flags() {
    return LoadLE32(clilcfg + LCFG_OFF_FLAGS);
}

void SetChecks(uint8_t* blob) {
    StoreLE32(blob + LCFG_OFF_HEADER_CHECK, ~FCS32(blob, LCFG_OFF_HEADER_CHECK));
    StoreLE32(blob + LCFG_OFF_BODY_CHECK, ~FCS32(blob + LCFG_OFF_RULES, BODY_SIZE - 4));
}

bool Intact(const uint8_t* blob) {
    return FCS32(blob, LCFG_HEADER_SIZE) == kFcs32Residue &&
           FCS32(blob + LCFG_OFF_RULES, BODY_SIZE) == kFcs32Residue;
}

// What loading a configuration does to the firewall; filter lock 0 held.
void LoadingConsequences() {
    const uint32_t f = Flags();
    if ((f & LCFG_BLOCK_OPEN) || !(f & LCFG_OPEN_WHILE_IDLE)) {
        FIREWALL_RemoveAllSessions(0);
    }
    if (f & LCFG_REFUSE_INBOUND) {
        FIREWALL_RemoveAllINTCPSessions();
    }
}

// Forgets the upload in progress; its buffer is returned for release
// outside any lock.
uint8_t* DropUpload() {
    uint8_t* buffer = loadinglcfg;
    loadinglcfg = nullptr;
    loadingnextoffs = 0;
    loadingsizelcfg = 0;
    return buffer;
}

uint32_t WriteAnswer(uint8_t* data, uint32_t received, int32_t status) {
    StoreLE32(data + LCFG_WRITE_RECEIVED, received);
    StoreLE32(data + LCFG_WRITE_STATUS, static_cast<uint32_t>(status));
    return LCFG_WRITE_HEAD;
}

// The status of a complete upload.
int32_t Verdict(const uint8_t* blob, uint32_t size) {
    // Fixed layout: this one check of the whole size covers every field read below.
    if (size < LCFG_FIXED_SIZE) {
        return size == 0 ? LCFG_EMPTY : LCFG_SHORT_OR_VERSION;
    }
    if (!Intact(blob)) {
        return LCFG_BAD_CHECK;
    }
    if (LoadLE32(blob + LCFG_OFF_VERSION) != LCFG_VERSION) {
        return LCFG_SHORT_OR_VERSION;
    }
    if (size - LCFG_FIXED_SIZE != LoadLE32(blob + LCFG_OFF_EXTRA)) {
        return LCFG_BAD_SIZE;
    }
    return LCFG_OK;
}

// Installs an accepted blob; the previous uploaded blob is returned for
// release outside the lock.
const uint8_t* Install(uint8_t* blob, uint32_t size) {
    DrvFilterLock(FILTER_LOCK_PACKET);
    const uint8_t* previous = lcfg != clilcfg ? lcfg : nullptr;
    kmemcpy(clilcfg, blob, LCFG_FIXED_SIZE);
    lcfg = blob;
    sizelcfg = size;
    LoadingConsequences();
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    return previous;
}

// ---- packet checks

uint8_t Side() {
    return curport ? curport->side : static_cast<uint8_t>(PORT_SIDE_HOST);
}

const uint8_t* Transport(const IPPacket* p) {
    return p->ip_header ? p->ip_header + p->header_len : nullptr;
}

bool EitherPort(const IPPacket* p, uint16_t port) {
    return p->src_port == port || p->dst_port == port;
}

// SYN set and ACK clear; a header too short to tell counts as one.
bool ConnectionAttempt(const IPPacket* p) {
    const uint8_t* t = Transport(p);
    if (!t || p->payload_len <= TCP_FLAGS) {
        return true;
    }
    return (t[TCP_FLAGS] & (TCP_SYN | TCP_ACK)) == TCP_SYN;
}

int32_t IcmpType(const IPPacket* p) {
    const uint8_t* t = Transport(p);
    return t && p->payload_len > ICMP_TYPE ? t[ICMP_TYPE] : -1;
}

bool AlwaysOpen(const IPPacket* p, uint32_t f) {
    switch (p->protocol) {
        case IP_PROTO_UDP:
            return EitherPort(p, 137) || EitherPort(p, 138) || EitherPort(p, 67) ||
                   EitherPort(p, 68) || EitherPort(p, 5355) ||
                   ((f & LCFG_PASS_L2TP) && EitherPort(p, 1701));
        case IP_PROTO_TCP:
            return (f & LCFG_PASS_PPTP) && EitherPort(p, 1723);
        case IP_PROTO_GRE:
            return (f & LCFG_PASS_PPTP) != 0;
        case IP_PROTO_IGMP:
            return true;
        default:
            return false;
    }
}

bool Private(uint32_t a) {
    return (a >> 24) == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8;
}

// Inbound connection attempts of peerless open traffic.
int32_t InboundTest(const IPPacket* p) {
    const bool network = Side() == PORT_SIDE_NETWORK;
    if (p->protocol == IP_PROTO_TCP && network) {
        if (p->payload_len < TCP_HEADER) {
            return SHORT_TCP;
        }
        return ConnectionAttempt(p) && p->src_port != FTP_DATA_PORT ? REFUSE : PASS;
    }
    if (p->protocol == IP_PROTO_ICMP) {
        switch (IcmpType(p)) {
            case ICMP_ECHO_REQUEST:
            case ICMP_TIMESTAMP_REQUEST:
            case ICMP_INFO_REQUEST:
            case ICMP_MASK_REQUEST:
            case ICMP_WHERE_ARE_YOU:
            case ICMP_NAME_REQUEST:
                return network ? REFUSE : PASS;
            case ICMP_ECHO_REPLY:
            case ICMP_TIMESTAMP_REPLY:
            case ICMP_INFO_REPLY:
            case ICMP_MASK_REPLY:
            case ICMP_HERE_I_AM:
            case ICMP_NAME_REPLY:
                return network ? PASS : REFUSE;
            default:
                return PASS;
        }
    }
    return PASS;
}

int32_t TcpModeCheck(const IPPacket* p, uint8_t mode) {
    if (!(mode & MODE_TCP_CHECK)) {
        return PASS;
    }
    if (mode & MODE_NO_TCP) {
        return REFUSE;
    }
    if (Side() == PORT_SIDE_NETWORK) {
        if (p->payload_len < TCP_HEADER) {
            return SHORT_TCP;
        }
        if (ConnectionAttempt(p) && p->src_port != FTP_DATA_PORT) {
            return REFUSE;
        }
    }
    return PASS;
}

int32_t FilterModeTest(const IPPacket* p) {
    const uint8_t mode = curadapter && curadapter == client.cur_adapter ? client.filter_mode_out
                                                                        : client.filter_mode_in;
    if ((mode & MODE_PRIVATE_OK) && Private(p->src_addr) &&
        (Private(p->dst_addr) || p->dst_addr == 0xFFFFFFFFu)) {
        return PASS;
    }
    const bool network = Side() == PORT_SIDE_NETWORK;
    switch (p->protocol) {
        case IP_PROTO_TCP:
            return TcpModeCheck(p, mode);
        case IP_PROTO_UDP:
            return (mode & MODE_NO_UDP) ? REFUSE : PASS;
        case IP_PROTO_ICMP:
            if (mode & MODE_STRICT) {
                const int32_t type = IcmpType(p);
                if ((network && type == ICMP_ECHO_REQUEST) ||
                    (!network && type == ICMP_ECHO_REPLY)) {
                    return REFUSE;
                }
            }
            return PASS;
        default:
            return (mode & MODE_STRICT) ? REFUSE : PASS;
    }
}

int32_t Firewall(const IPPacket* p) {
    // The firewall reads the packet from its IPv4 header on.
    const uint32_t length = p->payload_len + p->header_len + p->link_len;
    return FIREWALL_CheckPacket(0, curadapter, p->frame, p->ip_header, length,
                                Side() == PORT_SIDE_HOST ? 1 : 0, nullptr) != 0
               ? REFUSE
               : PASS;
}

// A refusal unless the rule list passes the packet.
int32_t Rules(const IPPacket* p) {
    return CheckLocalFilter(p) == PASS ? PASS : REFUSE;
}

// Runs the checks in order; the first that does not pass decides.
template <typename... Checks>
int32_t Chain(Checks... checks) {
    int32_t verdict = PASS;
    ((verdict == PASS ? (verdict = checks()) : verdict), ...);
    return verdict;
}

int32_t Connected(const IPPacket* p, uint32_t f, bool peerless) {
    return Chain([&] { return (f & LCFG_REFUSE_INBOUND) && peerless ? InboundTest(p) : PASS; },
                 [&] {
                     const bool open = (f & LCFG_OPEN_WHILE_IDLE) && !(f & LCFG_BLOCK_OPEN);
                     return !open && peerless ? REFUSE : PASS;
                 },
                 [&] { return FilterModeTest(p); },
                 [&] {
                     return !(f & LCFG_NO_RULES_CONNECTED) && (f & LCFG_APPLY_RULES) ? Rules(p)
                                                                                     : PASS;
                 },
                 [&] { return Firewall(p); });
}

int32_t OpenWhileIdle(const IPPacket* p, uint32_t f, bool peerless) {
    return Chain([&] { return (f & LCFG_REFUSE_INBOUND) && peerless ? InboundTest(p) : PASS; },
                 [&] { return (f & LCFG_APPLY_RULES) ? Rules(p) : PASS; },
                 [&] { return Firewall(p); });
}

int32_t Decide(const IPPacket* p) {
    const uint32_t f = Flags();
    if (AlwaysOpen(p, f)) {
        return PASS;
    }
    if ((p->protocol == IP_PROTO_TCP || p->protocol == IP_PROTO_UDP) && EitherPort(p, DNS_PORT)) {
        return PASS;
    }
    if (ProxyCheckIsPacketToProxy(p)) {
        return PASS;
    }
    const bool connected = client.state == CLIENT_STATE_CONNECTED;
    const bool peerless = p->addr_index < 0;
    const bool blocked = (f & LCFG_BLOCK_OPEN) || !(f & LCFG_OPEN_WHILE_IDLE) || cli_blocknet;
    const uint32_t gateway = ClientGateway();
    if (p->src_addr == gateway || p->dst_addr == gateway) {
        if (p->protocol == IP_PROTO_UDP && EitherPort(p, TPROT_PORT)) {
            return PASS;
        }
        if (connected) {
            return Connected(p, f, peerless);
        }
        return blocked ? REFUSE : OpenWhileIdle(p, f, peerless);
    }
    if (connected) {
        return Connected(p, f, peerless);
    }
    if (blocked) {
        if (p->protocol == IP_PROTO_UDP && EitherPort(p, TPROT_PORT) &&
            client.state != CLIENT_STATE_IDLE) {
            return (f & LCFG_APPLY_RULES) ? Rules(p) : PASS;
        }
        return REFUSE;
    }
    return OpenWhileIdle(p, f, peerless);
}

}  // namespace

extern "C" {

uint8_t clilcfg[LCFG_FIXED_SIZE];
const uint8_t* lcfg;
uint32_t sizelcfg;
uint8_t* loadinglcfg;
uint32_t loadingnextoffs;
uint32_t loadingsizelcfg;
uint8_t lrfhstatus;
uint32_t cli_blocknet;

void LCFGReadOnStart(void) {
    DrvFilterLock(FILTER_LOCK_PACKET);
    lrfhstatus = LCFG_STATUS_STARTED;
    kmemset(clilcfg, 0, sizeof(clilcfg));
    StoreLE32(clilcfg + LCFG_OFF_VERSION, LCFG_VERSION);
    StoreLE32(clilcfg + LCFG_OFF_FLAGS, LCFG_OPEN_WHILE_IDLE);
    SetChecks(clilcfg);
    lcfg = clilcfg;
    sizelcfg = LCFG_FIXED_SIZE;
    cli_blocknet = 0;
    LoadingConsequences();
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

void LCFGFreeMemory(void) {
    DrvFilterLock(FILTER_LOCK_PACKET);
    const uint8_t* uploaded = lcfg != clilcfg ? lcfg : nullptr;
    lcfg = clilcfg;
    sizelcfg = LCFG_FIXED_SIZE;
    uint8_t* loading = DropUpload();
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    DrvFreeMem(const_cast<uint8_t*>(uploaded));
    DrvFreeMem(loading);
    DrvFreeMem(LCFGTakeSpare());
}

uint32_t LCFGGetBlock(uint8_t* data, uint32_t cap) {
    if (!data || cap < LCFG_READ_HEAD) {
        return 0;
    }
    const uint32_t offset = LoadLE32(data + LCFG_READ_OFFSET);
    data[LCFG_READ_STATUS] = lrfhstatus;
    lrfhstatus = 0;
    StoreLE32(data + LCFG_READ_SIZE, sizelcfg);
    // An offset at or beyond the end has nothing left to read.
    const uint32_t available = offset < sizelcfg ? sizelcfg - offset : 0;
    const uint32_t room = cap - LCFG_READ_HEAD;
    const uint32_t chunk = available < room ? available : room;
    StoreLE32(data + LCFG_READ_CHUNK, chunk);
    if (chunk) {
        kmemcpy(data + LCFG_READ_HEAD, lcfg + offset, chunk);
    }
    return LCFG_READ_HEAD + chunk;
}

uint32_t LCFGUploadSize(const uint8_t* data, uint32_t n) {
    // Fixed head: one check before its fields are read.
    if (!data || n <= LCFG_WRITE_HEAD || LoadLE32(data + LCFG_WRITE_OFFSET) != 0) {
        return 0;
    }
    const uint32_t total = LoadLE32(data + LCFG_WRITE_TOTAL);
    return total <= LCFG_FIXED_SIZE + LCFG_MAX_EXTRA ? total : 0;
}

void LCFGGiveSpare(uint8_t* buffer, uint32_t size) {
    DrvFreeMem(LCFGTakeSpare());
    spare = buffer;
    spare_size = buffer ? size : 0;
}

uint8_t* LCFGTakeSpare(void) {
    uint8_t* buffer = spare;
    spare = nullptr;
    spare_size = 0;
    return buffer;
}

uint32_t LCFGSetBlock(uint8_t* data, uint32_t n) {
    // Fixed head: one check before its fields are read; the chunk is bounded below.
    if (!data || n <= LCFG_WRITE_HEAD) {
        return 0;  // no chunk bytes
    }
    const uint32_t total = LoadLE32(data + LCFG_WRITE_TOTAL);
    const uint32_t offset = LoadLE32(data + LCFG_WRITE_OFFSET);
    const uint8_t* chunk = data + LCFG_WRITE_HEAD;
    const uint32_t length = n - LCFG_WRITE_HEAD;

    if (offset == 0) {
        DrvFreeMem(DropUpload());
        if (total > LCFG_FIXED_SIZE + LCFG_MAX_EXTRA) {
            return WriteAnswer(data, 0, LCFG_NO_MEMORY);
        }
        uint8_t* buffer = nullptr;
        if (spare && spare_size == total) {
            buffer = LCFGTakeSpare();
        } else {
            buffer = static_cast<uint8_t*>(DrvMemAlloc(total));
        }
        if (!buffer) {
            return WriteAnswer(data, 0, LCFG_NO_MEMORY);
        }
        loadinglcfg = buffer;
        loadingnextoffs = 0;
        loadingsizelcfg = total;
    } else if (!loadinglcfg || total != loadingsizelcfg) {
        DrvFreeMem(DropUpload());
        return WriteAnswer(data, 0, LCFG_OUT_OF_SEQUENCE);
    }
    if (offset != loadingnextoffs || length > loadingsizelcfg - offset) {
        DrvFreeMem(DropUpload());
        return WriteAnswer(data, 0, LCFG_OUT_OF_SEQUENCE);
    }
    kmemcpy(loadinglcfg + offset, chunk, length);
    loadingnextoffs += length;
    const uint32_t received = loadingnextoffs;
    if (received < loadingsizelcfg) {
        return WriteAnswer(data, received, LCFG_OK);
    }

    const int32_t status = Verdict(loadinglcfg, loadingsizelcfg);
    if (status != LCFG_OK) {
        DrvFreeMem(DropUpload());
        return WriteAnswer(data, received, status);
    }
    uint8_t* blob = loadinglcfg;
    const uint32_t size = loadingsizelcfg;
    loadinglcfg = nullptr;
    loadingnextoffs = 0;
    loadingsizelcfg = 0;
    DrvFreeMem(const_cast<uint8_t*>(Install(blob, size)));
    return WriteAnswer(data, received, LCFG_OK);
}

void LCFGSetBlockOpen(int32_t block) {
    DrvFilterLock(FILTER_LOCK_PACKET);
    uint32_t f = Flags();
    f = block ? (f | LCFG_BLOCK_OPEN) : (f & ~static_cast<uint32_t>(LCFG_BLOCK_OPEN));
    StoreLE32(clilcfg + LCFG_OFF_FLAGS, f);
    // The copy reads back with a check that matches it.
    StoreLE32(clilcfg + LCFG_OFF_HEADER_CHECK, ~FCS32(clilcfg, LCFG_OFF_HEADER_CHECK));
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

void LCFGApplyGatewayValue(uint32_t value) {
    uint32_t flags = LoadLE32(clilcfg + LCFG_OFF_FLAGS);
    if (value == 0) {
        flags &= ~static_cast<uint32_t>(LCFG_FORCE_NONIP_BLOCK | LCFG_REFUSE_INBOUND);
        flags |= LCFG_OPEN_WHILE_IDLE;
    } else {
        if (value & 0x01) {
            flags |= LCFG_FORCE_NONIP_BLOCK;
            client.filter_mode_out |= 0x01;
            client.filter_mode_in |= 0x01;
        }
        if (!(value & 0x02)) {
            flags |= LCFG_OPEN_WHILE_IDLE;
        }
        if (value & 0x10) {
            flags |= LCFG_REFUSE_INBOUND;
        }
    }
    StoreLE32(clilcfg + LCFG_OFF_FLAGS, flags);
    StoreLE32(clilcfg + LCFG_OFF_HEADER_CHECK, ~FCS32(clilcfg, LCFG_OFF_HEADER_CHECK));
}

int32_t CheckLocalFilter(const IPPacket* p) {
    if (!p) {
        return REFUSE;
    }
    const bool network = Side() == PORT_SIDE_NETWORK;
    const uint32_t remote = network ? p->src_addr : p->dst_addr;
    uint32_t count = LoadLE32(clilcfg + LCFG_OFF_RULE_COUNT);
    if (count > LCFG_RULES) {
        count = LCFG_RULES;  // the slots end here
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rule = clilcfg + LCFG_OFF_RULES + i * LCFG_RULE_SIZE;
        const uint32_t flags = LoadLE32(rule + LCFG_RULE_FLAGS);
        const uint32_t address = LoadLE32(rule + LCFG_RULE_ADDRESS);
        const uint32_t bits = LoadLE32(rule + LCFG_RULE_BITS);
        const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (bits == 0 ? 0 : ~0u << (32 - bits));
        if ((remote & mask) != address) {
            continue;
        }
        switch (p->protocol) {
            case IP_PROTO_TCP:
                if (!ConnectionAttempt(p)) {
                    return PASS;
                }
                return (flags & (network ? RULE_TCP_FROM_NETWORK : RULE_TCP_FROM_HOST)) ? REFUSE
                                                                                        : PASS;
            case IP_PROTO_UDP:
                return (flags & RULE_UDP) ? REFUSE : PASS;
            case IP_PROTO_ICMP:
                if (IcmpType(p) != ICMP_ECHO_REQUEST) {
                    return PASS;
                }
                return (flags & (network ? RULE_ECHO_FROM_NETWORK : RULE_ECHO_FROM_HOST)) ? REFUSE
                                                                                          : PASS;
            default:
                return (flags & RULE_OTHER) ? REFUSE : PASS;
        }
    }
    return NO_RULE;
}

int32_t IPCheckNonGuardPacket(const IPPacket* p) {
    if (!p || !AlwaysOpen(p, Flags())) {
        return REFUSE;
    }
    StatIncOpenOkRecvSend(p->payload_len, Side());
    return PASS;
}

int32_t IPCheckFilter(const IPPacket* p) {
    if (!p) {
        return REFUSE;
    }
    const int32_t verdict = Decide(p);
    if (verdict == PASS) {
        StatIncOpenOkRecvSend(p->payload_len, Side());
    } else {
        StatIncProhibitRecvSend(Side());
    }
    return verdict;
}

}  // extern "C"
