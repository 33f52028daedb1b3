// FTP address translation: the host's tunnel address written into the
// PORT commands and passive-mode replies that go into the tunnel, and the
// table of connections whose byte stream that lengthened.
#ifndef ZORV_KERNEL_CLI_TCPN_H
#define ZORV_KERNEL_CLI_TCPN_H

#include "kcore.h"

struct IPPacket;

enum : uint32_t {
    TCPNAT_SESSIONS = 1024,
    TCPNAT_BUCKETS = 256,
    TCPNAT_CLOSE_TICKS = 2160,  // 120 seconds after a FIN or RST
    TCPNAT_MAX_GROWTH = 8,      // bytes one rewrite may add to a segment
};

// One connection whose outgoing FTP text grew. Side a is the one whose
// text is rewritten (its packets go into the tunnel); addresses and ports
// in host order.
struct TcpNatSession {
    uint32_t addr_a;
    uint32_t addr_b;
    uint16_t port_a;
    uint16_t port_b;
    // Bytes by which rewriting has lengthened side a's stream so far. 32
    // bits: a long session of lengthening rewrites would wrap 16.
    int32_t delta;
    uint8_t closing;      // 1 after a FIN or RST
    uint32_t close_tick;  // tick at which a closing record is freed
    TcpNatSession* close_prev;
    TcpNatSession* close_next;
    TcpNatSession* hash_prev;
    TcpNatSession* hash_next;  // also links the free list
};

extern "C" {

// Set by the control dispatcher with the proxy settings: the host's FTP
// texts are translated on any port, not only on the FTP control port.
extern uint32_t proxifynotstdftpport;
extern TcpNatSession sessionsbuffer[TCPNAT_SESSIONS];
extern TcpNatSession* fh_harray[TCPNAT_BUCKETS];
extern TcpNatSession* fh_firstfree;
extern TcpNatSession* tm_first;
extern TcpNatSession* tm_last;

// Empty table: every record on the free list in table order, no bucket
// or closing entries. Both are the same operation.
void TCPNAT_Initialize(void);
void TCPNAT_FreeActiveSessions(void);
// Frees the closing records whose time has come (the filter timer, every
// tick while the tunnel is connected).
void TCPNAT_CheckForClosedSessionsByTimeout(void);
// Translates one whole TCP segment: direction 0 into the tunnel (its FTP
// text rewritten, its sequence number corrected), 1 out of it (its
// acknowledgement corrected). The segment may grow by up to
// TCPNAT_MAX_GROWTH bytes: the buffer must have that room after the
// packet. The caller recomputes the TCP checksum.
void TCPNAT_ProxifyTCP(IPPacket* packet, int32_t direction);
// Takes a record out of its bucket and onto the free list.
void TCPNAT_RemoveTCPSession(TcpNatSession* session);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_TCPN_H
