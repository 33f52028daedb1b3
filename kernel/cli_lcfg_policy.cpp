// The packet policy of open traffic: the checks the IP path asks of every
// IPv4 packet that does not go through the tunnel, in the order they decide
// (always-open protocols, DNS, the proxy, the gateway's datagrams, the
// tunnel state and the open-traffic flags, the inbound test, the filter
// mode, the rule list, the firewall). A packet's payload was bounded by the
// IP path, and a check compares it once with the end of the transport field
// it reads.
#include "cli_lcfg_policy.h"

#include "cli_client.h"
#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_ip.h"
#include "cli_lcfg.h"
#include "cli_prox.h"
#include "cli_stat.h"
#include "cli_wire.h"
#include "firewall.h"

namespace {

// Ports the checks know.
enum : uint16_t {
    DNS_PORT = 53,
    FTP_DATA_PORT = 20,
    DHCP_SERVER_PORT = 67,
    DHCP_CLIENT_PORT = 68,
    NETBIOS_NAME_PORT = 137,
    NETBIOS_DATAGRAM_PORT = 138,
    LLMNR_PORT = 5355,
    L2TP_PORT = 1701,
    PPTP_PORT = 1723,
};

// The private address blocks: 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16.
struct Block {
    uint32_t address;
    uint32_t bits;
};
constexpr Block kPrivateBlocks[] = {{0x0A000000u, 8}, {0xAC100000u, 12}, {0xC0A80000u, 16}};

// The mask of a prefix of bits bits (LCFG_RULE_ALL_BITS or more: every bit).
uint32_t PrefixMask(uint32_t bits) {
    if (bits >= LCFG_RULE_ALL_BITS) {
        return ~0u;
    }
    return bits == 0 ? 0 : ~0u << (LCFG_RULE_ALL_BITS - bits);
}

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

// The side the packet arrived on.
uint8_t Side(const IPPacket* p) {
    return p->port ? p->port->side : static_cast<uint8_t>(PORT_SIDE_HOST);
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
            return EitherPort(p, NETBIOS_NAME_PORT) || EitherPort(p, NETBIOS_DATAGRAM_PORT) ||
                   EitherPort(p, DHCP_SERVER_PORT) || EitherPort(p, DHCP_CLIENT_PORT) ||
                   EitherPort(p, LLMNR_PORT) || ((f & LCFG_PASS_L2TP) && EitherPort(p, L2TP_PORT));
        case IP_PROTO_TCP:
            return (f & LCFG_PASS_PPTP) && EitherPort(p, PPTP_PORT);
        case IP_PROTO_GRE:
            return (f & LCFG_PASS_PPTP) != 0;
        case IP_PROTO_IGMP:
            return true;
        default:
            return false;
    }
}

bool Private(uint32_t a) {
    for (const Block& b : kPrivateBlocks) {
        if ((a & PrefixMask(b.bits)) == b.address) {
            return true;
        }
    }
    return false;
}

// Inbound connection attempts of peerless open traffic.
int32_t InboundTest(const IPPacket* p) {
    const bool network = Side(p) == PORT_SIDE_NETWORK;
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
    if (Side(p) == PORT_SIDE_NETWORK) {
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
    const uint8_t mode = p->adapter && p->adapter == client.cur_adapter ? client.filter_mode_out
                                                                        : client.filter_mode_in;
    if ((mode & MODE_PRIVATE_OK) && Private(p->src_addr) &&
        (Private(p->dst_addr) || p->dst_addr == ADDR_BROADCAST)) {
        return PASS;
    }
    const bool network = Side(p) == PORT_SIDE_NETWORK;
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
    return FIREWALL_CheckPacket(0, p->adapter, p->frame, p->ip_header, length,
                                Side(p) == PORT_SIDE_HOST ? 1 : 0, nullptr) != 0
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
    const uint32_t f = LCFGFlags();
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

int32_t CheckLocalFilter(const IPPacket* p) {
    if (!p) {
        return REFUSE;
    }
    const bool network = Side(p) == PORT_SIDE_NETWORK;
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
        if ((remote & PrefixMask(bits)) != address) {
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
    if (!p || !AlwaysOpen(p, LCFGFlags())) {
        return REFUSE;
    }
    StatIncOpenOkRecvSend(p->payload_len, Side(p));
    return PASS;
}

int32_t IPCheckFilter(const IPPacket* p) {
    if (!p) {
        return REFUSE;
    }
    const int32_t verdict = Decide(p);
    if (verdict == PASS) {
        StatIncOpenOkRecvSend(p->payload_len, Side(p));
    } else {
        StatIncProhibitRecvSend(Side(p));
    }
    return verdict;
}

}  // extern "C"
