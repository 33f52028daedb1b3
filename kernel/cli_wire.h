// Wire layouts of the packets the core reads and builds, by name: Ethernet
// II, IPv4 (with options), UDP, TCP (with options), ICMP, the DNS header with
// its question and answer fields, and the SOCKS relay's datagram header. Each
// header length is defined here once; offsets are from the start of their
// header, integers big-endian as on the wire. The accessors read or write a
// field of a header whose length the caller has checked.
#ifndef ZORV_KERNEL_CLI_WIRE_H
#define ZORV_KERNEL_CLI_WIRE_H

#include "kcore.h"

// Ethernet II.
inline constexpr uint32_t ETH_DST = 0;  // 6 bytes
inline constexpr uint32_t ETH_SRC = 6;  // 6 bytes
inline constexpr uint32_t ETH_TYPE = 12;
inline constexpr uint32_t ETH_HEADER_LEN = 14;
inline constexpr uint32_t ETH_ADDR_LEN = 6;

inline constexpr uint16_t ETHERTYPE_IPV4 = 0x0800;
inline constexpr uint16_t ETHERTYPE_ARP = 0x0806;
inline constexpr uint16_t ETHERTYPE_RARP = 0x8035;
inline constexpr uint16_t ETHERTYPE_IPV6 = 0x86DD;
inline constexpr uint16_t ETHERTYPE_EAPOL = 0x888E;

// The PPP header of frames on point-to-point adapters: the protocol field.
inline constexpr uint32_t PPP_PROTOCOL = 0;
inline constexpr uint32_t PPP_HEADER = 2;
inline constexpr uint16_t PPP_PROTOCOL_IPV4 = 0x0021;

// ARP over Ethernet for IPv4.
inline constexpr uint32_t ARP_HTYPE = 0;
inline constexpr uint32_t ARP_PTYPE = 2;
inline constexpr uint32_t ARP_HLEN = 4;
inline constexpr uint32_t ARP_PLEN = 5;
inline constexpr uint32_t ARP_OP = 6;
inline constexpr uint32_t ARP_SHA = 8;   // sender's hardware address
inline constexpr uint32_t ARP_SPA = 14;  // sender's IPv4 address
inline constexpr uint32_t ARP_THA = 18;  // target's hardware address
inline constexpr uint32_t ARP_TPA = 24;  // target's IPv4 address
inline constexpr uint32_t ARP_BODY_LEN = 28;
inline constexpr uint16_t ARP_HTYPE_ETHERNET = 1;
inline constexpr uint16_t ARP_OP_REQUEST = 1;
inline constexpr uint16_t ARP_OP_REPLY = 2;

// IPv4: a 20-byte header, then up to 40 bytes of options.
inline constexpr uint32_t IPV4_VERSION_IHL =
    0;  // version (high nibble), header length in words (low)
inline constexpr uint32_t IPV4_TOS = 1;
inline constexpr uint32_t IPV4_TOTAL_LEN = 2;
inline constexpr uint32_t IPV4_ID = 4;
inline constexpr uint32_t IPV4_FRAGMENT =
    6;  // flags (high 3 bits) and fragment offset in 8-byte units
inline constexpr uint32_t IPV4_TTL = 8;
inline constexpr uint32_t IPV4_PROTOCOL = 9;
inline constexpr uint32_t IPV4_CHECKSUM = 10;
inline constexpr uint32_t IPV4_SRC = 12;
inline constexpr uint32_t IPV4_DST = 16;
inline constexpr uint32_t IPV4_HEADER = 20;  // the header without options; its options start here
inline constexpr uint32_t IPV4_HEADER_MAX = 60;
inline constexpr uint32_t IPV4_ADDR_LEN = 4;
inline constexpr uint32_t IPV4_ID_LEN = 2;
// 224.0.0.0: multicast (and the reserved block above it) starts here.
inline constexpr uint32_t IPV4_MULTICAST_FIRST = 0xE0000000u;

inline constexpr uint8_t IPV4_VERSION_IHL_PLAIN = 0x45;  // version 4, no options

inline constexpr uint16_t IPV4_FRAG_RESERVED = 0x8000;
inline constexpr uint16_t IPV4_FRAG_DF = 0x4000;
inline constexpr uint16_t IPV4_FRAG_MF = 0x2000;
inline constexpr uint16_t IPV4_FRAG_OFFSET = 0x1FFF;
inline constexpr uint32_t IPV4_FLAGS_SHIFT = 13;  // the flags as the low 3 bits
inline constexpr uint32_t IPV4_FRAGMENT_UNIT = 8;  // bytes of one unit of the offset

// Protocol numbers of the IPv4 header.
inline constexpr uint8_t IP_PROTO_ICMP = 1;
inline constexpr uint8_t IP_PROTO_IGMP = 2;
inline constexpr uint8_t IP_PROTO_TCP = 6;
inline constexpr uint8_t IP_PROTO_UDP = 17;
inline constexpr uint8_t IP_PROTO_GRE = 47;

// UDP.
inline constexpr uint32_t UDP_SRC_PORT = 0;
inline constexpr uint32_t UDP_DST_PORT = 2;
inline constexpr uint32_t UDP_LENGTH = 4;
inline constexpr uint32_t UDP_CHECKSUM = 6;
inline constexpr uint32_t UDP_HEADER = 8;

// The pseudo-header UDP and TCP checksums cover in front of the segment.
inline constexpr uint32_t PSEUDO_SRC = 0;
inline constexpr uint32_t PSEUDO_DST = 4;
inline constexpr uint32_t PSEUDO_ZERO = 8;
inline constexpr uint32_t PSEUDO_PROTOCOL = 9;
inline constexpr uint32_t PSEUDO_LENGTH = 10;
inline constexpr uint32_t PSEUDO_HEADER = 12;

// TCP: a 20-byte header, then up to 40 bytes of options.
inline constexpr uint32_t TCP_SRC_PORT = 0;
inline constexpr uint32_t TCP_DST_PORT = 2;
inline constexpr uint32_t TCP_SEQ = 4;
inline constexpr uint32_t TCP_ACK_SEQ = 8;
inline constexpr uint32_t TCP_DATA_OFFSET = 12;  // header length in words (high nibble)
inline constexpr uint32_t TCP_FLAGS = 13;
inline constexpr uint32_t TCP_WINDOW = 14;
inline constexpr uint32_t TCP_CHECKSUM = 16;
inline constexpr uint32_t TCP_URGENT = 18;
inline constexpr uint32_t TCP_HEADER = 20;  // the header without options; its options start here
inline constexpr uint32_t TCP_HEADER_MAX = 60;
inline constexpr uint32_t TCP_PORT_LEN = 2;
inline constexpr uint32_t TCP_SEQ_LEN = 4;  // a sequence or acknowledgment number

// Flag bits of a TCP header's flags byte.
inline constexpr uint8_t TCP_FIN = 0x01;
inline constexpr uint8_t TCP_SYN = 0x02;
inline constexpr uint8_t TCP_RST = 0x04;
inline constexpr uint8_t TCP_PSH = 0x08;
inline constexpr uint8_t TCP_ACK = 0x10;

// Options of IPv4 and TCP headers: kind, then (but for the two single-byte
// kinds) a length that counts kind and length byte, then the value.
inline constexpr uint32_t OPT_KIND = 0;
inline constexpr uint32_t OPT_LENGTH = 1;
inline constexpr uint32_t OPT_VALUE = 2;
inline constexpr uint32_t OPT_END = 0;  // kind: the list ends
inline constexpr uint32_t OPT_NOP = 1;  // kind: a single-byte pad
inline constexpr uint32_t TCP_OPT_MSS = 2;
inline constexpr uint32_t TCP_OPT_MSS_LEN = 4;

// ICMP: type, code, checksum, four bytes that depend on the type (the
// echo's identifier and sequence), then the body; an error quotes the IPv4
// header and the first bytes of the datagram it is about.
inline constexpr uint32_t ICMP_TYPE = 0;
inline constexpr uint32_t ICMP_CODE = 1;
inline constexpr uint32_t ICMP_CHECKSUM = 2;
inline constexpr uint32_t ICMP_REST = 4;
inline constexpr uint32_t ICMP_REDIRECT_GATEWAY = 4;  // redirect: the router to use
inline constexpr uint32_t ICMP_PARAM_POINTER = 4;     // parameter problem: the byte at fault
inline constexpr uint32_t ICMP_NEXT_HOP_MTU = 6;      // fragmentation needed: the next hop's MTU
inline constexpr uint32_t ICMP_HEADER = 8;
inline constexpr uint32_t ICMP_QUOTED_PAYLOAD =
    8;  // datagram bytes an error quotes behind the header

// ICMP message types (ICMP_TYPE): the errors, then the queries and their
// replies.
enum : uint8_t {
    ICMP_ECHO_REPLY = 0,
    ICMP_DEST_UNREACHABLE = 3,
    ICMP_SOURCE_QUENCH = 4,
    ICMP_REDIRECT = 5,
    ICMP_ECHO_REQUEST = 8,
    ICMP_TIME_EXCEEDED = 11,
    ICMP_PARAMETER_PROBLEM = 12,
    ICMP_TIMESTAMP_REQUEST = 13,
    ICMP_TIMESTAMP_REPLY = 14,
    ICMP_INFO_REQUEST = 15,
    ICMP_INFO_REPLY = 16,
    ICMP_MASK_REQUEST = 17,
    ICMP_MASK_REPLY = 18,
    ICMP_WHERE_ARE_YOU = 33,
    ICMP_HERE_I_AM = 34,
    ICMP_NAME_REQUEST = 35,
    ICMP_NAME_REPLY = 36,
};

// DNS: the header, then the questions {name, type, class} and the resource
// records {name, type, class, ttl, rdlength, rdata}.
inline constexpr uint32_t DNS_ID = 0;
inline constexpr uint32_t DNS_FLAGS = 2;
inline constexpr uint32_t DNS_QDCOUNT = 4;
inline constexpr uint32_t DNS_ANCOUNT = 6;
inline constexpr uint32_t DNS_NSCOUNT = 8;
inline constexpr uint32_t DNS_ARCOUNT = 10;
inline constexpr uint32_t DNS_HEADER = 12;
inline constexpr uint8_t DNS_FLAG_RESPONSE = 0x80;  // in the first flags byte
inline constexpr uint32_t DNS_TCP_LENGTH = 2;  // the length word in front of a message over TCP
// Behind a question's name.
inline constexpr uint32_t DNSQ_TYPE = 0;
inline constexpr uint32_t DNSQ_CLASS = 2;
inline constexpr uint32_t DNSQ_FIXED = 4;
// Behind a resource record's name.
inline constexpr uint32_t DNSRR_TYPE = 0;
inline constexpr uint32_t DNSRR_CLASS = 2;
inline constexpr uint32_t DNSRR_TTL = 4;
inline constexpr uint32_t DNSRR_RDLENGTH = 8;
inline constexpr uint32_t DNSRR_FIXED = 10;

// The SOCKS relay's header in front of each UDP datagram: reserved word,
// fragment number, address type, then (type 1) the IPv4 address and port.
inline constexpr uint32_t SOCKS_UDP_RESERVED = 0;
inline constexpr uint32_t SOCKS_UDP_FRAG = 2;
inline constexpr uint32_t SOCKS_UDP_ATYP = 3;
inline constexpr uint32_t SOCKS_UDP_ADDR = 4;
inline constexpr uint32_t SOCKS_UDP_PORT = 8;
inline constexpr uint32_t SOCKS_UDP_HEADER = 10;
inline constexpr uint32_t SOCKS_ATYP_IPV4 = 1;

// The link header and IPv4 header in front of a payload the core builds.
inline constexpr uint32_t ETH_IPV4_HEADERS = ETH_HEADER_LEN + IPV4_HEADER;

// IPv4 fields of a header at ip.
inline constexpr uint8_t IPV4_VERSION = 4;  // the version an IPv4 header gives
static inline uint8_t IPv4Version(const uint8_t* ip) {
    return static_cast<uint8_t>(ip[IPV4_VERSION_IHL] >> 4);
}
static inline uint32_t IPv4HeaderLen(const uint8_t* ip) {
    return (ip[IPV4_VERSION_IHL] & 0x0Fu) * 4u;
}
static inline uint8_t IPv4Protocol(const uint8_t* ip) {
    return ip[IPV4_PROTOCOL];
}
static inline uint16_t IPv4TotalLen(const uint8_t* ip) {
    return LoadBE16(ip + IPV4_TOTAL_LEN);
}
static inline uint32_t IPv4Src(const uint8_t* ip) {
    return LoadBE32(ip + IPV4_SRC);
}
static inline uint32_t IPv4Dst(const uint8_t* ip) {
    return LoadBE32(ip + IPV4_DST);
}
static inline uint16_t IPv4FragmentOffset(const uint8_t* ip) {
    return static_cast<uint16_t>(LoadBE16(ip + IPV4_FRAGMENT) & IPV4_FRAG_OFFSET);
}

// Writes an IPv4 header without options: not a fragment, checksum 0 (the
// caller stores it once the header is complete); addresses in host order.
static inline void IPv4WriteHeader(uint8_t* ip, uint8_t tos, uint16_t total_len, uint16_t id,
                                   uint8_t ttl, uint8_t protocol, uint32_t src, uint32_t dst) {
    ip[IPV4_VERSION_IHL] = IPV4_VERSION_IHL_PLAIN;
    ip[IPV4_TOS] = tos;
    StoreBE16(ip + IPV4_TOTAL_LEN, total_len);
    StoreBE16(ip + IPV4_ID, id);
    StoreBE16(ip + IPV4_FRAGMENT, 0);
    ip[IPV4_TTL] = ttl;
    ip[IPV4_PROTOCOL] = protocol;
    StoreBE16(ip + IPV4_CHECKSUM, 0);
    StoreBE32(ip + IPV4_SRC, src);
    StoreBE32(ip + IPV4_DST, dst);
}

// UDP fields of a header at udp.
static inline uint16_t UdpSrcPort(const uint8_t* udp) {
    return LoadBE16(udp + UDP_SRC_PORT);
}
static inline uint16_t UdpDstPort(const uint8_t* udp) {
    return LoadBE16(udp + UDP_DST_PORT);
}
// Writes a UDP header for length bytes of header and payload, checksum 0.
static inline void UdpWriteHeader(uint8_t* udp, uint16_t src_port, uint16_t dst_port,
                                  uint16_t length) {
    StoreBE16(udp + UDP_SRC_PORT, src_port);
    StoreBE16(udp + UDP_DST_PORT, dst_port);
    StoreBE16(udp + UDP_LENGTH, length);
    StoreBE16(udp + UDP_CHECKSUM, 0);
}

// TCP fields of a header at tcp.
static inline uint32_t TcpHeaderLen(const uint8_t* tcp) {
    return (tcp[TCP_DATA_OFFSET] >> 4) * 4u;
}

#endif  // ZORV_KERNEL_CLI_WIRE_H
