// Per-protocol checks of the firewall: the IPv4 check, TCP connection
// tracking with its timeouts and the reset frames that end a connection.
#ifndef ZORV_KERNEL_FW_IP_H
#define ZORV_KERNEL_FW_IP_H

#include "cli_wire.h"
#include "kcore.h"

struct FilterAdapter;
struct FirewallSession;

enum : uint32_t {
    FW_TICKS_PER_MINUTE = 1080,
    FW_SAMPLE_GAP = 500000,  // clock units between two throughput samples at most
    FW_RESET_FRAME = 54,     // Ethernet, IPv4 and TCP headers
    FW_RESET_FRAME_TS = 66,  // with the timestamps option, padded
};

// What a tracker looks a session up by: the link and IPv4 addresses as the
// packet has them, and the two ports, the local side's first.
struct FwPacketKey {
    const uint8_t* src_mac;
    const uint8_t* dst_mac;
    uint32_t src_ip;  // packet byte order
    uint32_t dst_ip;
    uint8_t ports[4];  // network order
};

// The key of a TCP or UDP packet; `ports` points at its transport header.
inline FwPacketKey FW_PacketKey(const uint8_t* frame, const uint8_t* ip, const uint8_t* ports,
                                int32_t direction) {
    FwPacketKey k;
    k.src_mac = frame + ETH_SRC;
    k.dst_mac = frame + ETH_DST;
    k.src_ip = LoadLE32(ip + IPV4_SRC);
    k.dst_ip = LoadLE32(ip + IPV4_DST);
    // The ports of TCP and UDP lie at the same places.
    kmemcpy(k.ports, ports + (direction ? TCP_SRC_PORT : TCP_DST_PORT), TCP_PORT_LEN);
    kmemcpy(k.ports + TCP_PORT_LEN, ports + (direction ? TCP_DST_PORT : TCP_SRC_PORT),
            TCP_PORT_LEN);
    return k;
}

extern "C" {

// Timeouts in firewall ticks; written by control code 23 (one aligned
// 64-bit store each), read under filter lock 0.
extern uint64_t f_FW_TCP_SESSION_CLOSEAFTERFIN_TIMEOUT;
extern uint64_t f_FW_TCP_SESSION_CLOSEAFTERRST_TIMEOUT;
extern uint64_t f_FW_TCP_SESSION_AFTERFIRSTSYN_TIMEOUT;
extern uint64_t f_FW_TCP_SESSION_IDLE_TIMEOUT;
extern uint64_t f_FW_UDP_SESSION_IDLE_TIMEOUT;

// Five words of minutes (after FIN 1-120, after RST 1-60, after the first
// SYN 1-45, TCP idle and UDP idle not 0); a word out of its range changes
// nothing.
void FW_IP_SetFirewallParams(const uint32_t* words);

// 0 accept, 1 reject; *session (may be null) the TCP session found or made.
// direction 1: sent by the local host. kind: 0 local, 1 tunnel session.
int32_t FW_IP_CheckPacket(uint8_t kind, FilterAdapter* adapter, uint8_t* frame, uint8_t* ip,
                          uint32_t frame_length, int32_t direction, FirewallSession** session);
int32_t FW_TCP_CheckPacket(uint8_t kind, FilterAdapter* adapter, uint8_t* frame, uint8_t* ip,
                           uint32_t header_len, uint32_t total_len, int32_t direction,
                           FirewallSession** session);
// The throughput sample of a tracked session: the first packet takes the
// clock; a later one within FW_SAMPLE_GAP clock units of the last sample
// adds its bytes and the gap to the statistics and takes the clock again,
// a later one moves the sample back to none.
void FW_SampleThroughput(uint8_t kind, uint64_t* sample_time, uint32_t ip_total_length,
                         int32_t direction);
// 1 when the segment carries a sound timestamps option (its TSval then kept
// as the sender's newest), else 0. Never reads past header_len.
int32_t findTimestamps(const uint8_t* tcp, uint32_t header_len, uint8_t* area, int32_t direction);
// Resets both ends of a TCP session (the local end through the host, the
// remote end on the wire; none for the remote end of a tunnel session): 0,
// or 1 when a frame could not be queued.
int32_t FW_TCP_RejectSession(FirewallSession* session);
// Resets the local end of a tunnel session: 0, or 1.
int32_t FW_TCP_RejectVpnSessionOnDisconnect(FirewallSession* session);
// The reset frame towards the local end (to_local) or the remote end in
// out (66 bytes of room): its length.
uint32_t FW_TCP_BuildReset(FirewallSession* session, int32_t to_local, uint8_t* out);

}  // extern "C"

#endif  // ZORV_KERNEL_FW_IP_H
