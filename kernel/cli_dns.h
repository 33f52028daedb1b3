// DNS inspection: while the tunnel is connected every query the host sends
// to port 53 goes to a DNS server the gateway listed, answers come back as
// if from the server the host asked, and dynamic UPDATEs to the configured
// update servers may only add the host's own tunnel-address records.
#ifndef ZORV_KERNEL_CLI_DNS_H
#define ZORV_KERNEL_CLI_DNS_H

#include "kcore.h"

struct IPPacket;

enum : uint32_t {
    DNS_SERVERS = 128,          // gateway DNS servers kept
    DNS_SESSIONS = 256,         // redirection slots
    DNS_UPDATE_SERVERS = 16,    // update servers kept
    DNS_TRUST_UNANSWERED = 10,  // unanswered queries a server is allowed...
    DNS_TRUST_TICKS = 1080,     // ...or ticks since its first unanswered one
    DNS_SLOT_TICKS = 1080,      // a slot older than this admits no answer
    DNS_HOST_TEXT = 272,        // buffer of ExtractHostFromDns
    DNS_HOST_CHARS = 252,       // longest name it gives
    DNS_HOST_JUMPS = 8,         // compression pointers it follows
    DNS_FLOWS = 16,             // TCP streams the stream inspector follows
    DNS_FLOW_TICKS = 1080,      // a stream idle longer is forgotten
    DNS_FLOW_BUFFER_MIN = 512,  // first reassembly buffer of a direction...
    DNS_FLOW_BUFFER_MAX = 131072,  // ...doubled up to this
    DNS_FLOW_PARTS = 32,        // segments kept ahead of a gap, per direction
    DNS_FLOW_PART_MAX = 65536,  // longest such segment
};

enum : int32_t {
    DNS_NOT_DNS = 0,
    DNS_QUERY = 1,
    DNS_RESPONSE = 2,
    DNS_MALFORMED = -1,
};

enum : uint16_t {
    DNS_TYPE_A = 1,
    DNS_TYPE_PTR = 12,
    DNS_TYPE_TKEY = 249,
};

struct GatewayDnsServer {
    uint32_t address;  // host order
    uint32_t alive;    // 1 once its port 53 was heard since the last probe
    uint32_t unanswered;
    uint32_t first_unanswered_tick;  // 0 when none is unanswered
};

struct DnsRedirect {
    uint16_t client_port;  // host order; 0 marks a free slot
    uint8_t protocol;
    uint32_t query_dst_ip;  // host order
    uint8_t query_dst_mac[6];
    uint32_t last_tick;
};

// A segment that arrived ahead of its stream.
struct DnsFlowPart {
    uint32_t seq;
    uint32_t length;
    uint8_t* data;  // DrvMemAlloc
};

// One direction of a TCP stream: the bytes in order that no complete
// message has taken yet, the next sequence number, the parts after a gap.
struct DnsFlowStream {
    uint8_t* buffer;  // DrvMemAlloc; null until the first byte
    uint32_t capacity;
    uint32_t length;
    uint32_t next_seq;
    uint32_t synced;  // 1 once the direction's SYN was seen
    uint32_t closed;  // 1 once its FIN was seen
    uint32_t part_count;
    DnsFlowPart parts[DNS_FLOW_PARTS];
};

// A TCP conversation with port 53, opened by the SYN of its client.
struct DNS_flow {
    uint32_t in_use;
    uint32_t client_addr;  // host order
    uint32_t server_addr;
    uint16_t client_port;
    uint16_t server_port;
    uint32_t last_tick;
    DnsFlowStream stream[2];  // 0: client to server; 1: server to client
};

extern "C" {

extern GatewayDnsServer qetaDnsIP[DNS_SERVERS];
extern int32_t qetaDnsIPCount;
extern DnsRedirect dnsSess[DNS_SESSIONS];
extern uint32_t dnsUpdateServers[DNS_UPDATE_SERVERS];
extern int32_t dnsUpdateServersCount;

// A packet the host sends (direction 0) or one that came out of the tunnel
// for the host (1): 0 it goes on (perhaps rewritten), 1 drop it. Filter
// lock 0 held.
int32_t DNS_CheckPacket(int32_t direction, IPPacket* packet);

// Classifies an Ethernet frame (14-byte header) of length bytes: DNS_NOT_DNS,
// DNS_QUERY, DNS_RESPONSE or DNS_MALFORMED. Each output may be null; each is
// set to 0 first. out_update: a message is an UPDATE; out_foreign: the
// update section of one such message (each judged on its own) adds no
// record of the host's own (an A record of its tunnel address, or the PTR
// record of that address's reverse name) or adds any other record (also
// every addition while the tunnel address is 0). Deletions (class NONE or
// ANY) are ignored, whatever name they delete: the usual dynamic-update
// client deletes its name's records and adds its address in one message,
// and the core does not know the host's name, so it cannot tell the host's
// own deletions from others'. out_tkey: 249 when a question or record has
// type TKEY. Reads the host's tunnel address from the client record.
int32_t DNS_InspectPacket(const uint8_t* frame, uint32_t length, int32_t* out_update,
                          int32_t* out_tkey, int32_t* out_foreign);

// Probes the gateway's DNS servers when the tunnel is connected with a
// typed dynamic configuration (and the gateway mode allows it): address 0
// rebuilds the list from the configuration and probes all, any other
// address probes the entries with it. Filter lock 0 held.
void DNS_FindAliveDnsServers(uint32_t address);

// Replaces the update servers with the first 16 distinct non-zero values.
// Filter lock 0 held.
void DNS_SetUpdateServers(const uint32_t* addresses, uint32_t n);
int32_t DNS_IsUpdateServer(uint32_t address);

// 1 when the length bytes at name are exactly the uncompressed wire-form
// in-addr.arpa name of address (host order), else 0.
int32_t CheckPtrIsVpnIp(const uint8_t* name, uint32_t length, uint32_t address);

// Not called by the rest of the core. The question name of a message with
// exactly one question as dotted text in a new pool buffer of 272 bytes
// (MVFree); null for a malformed name and for the root name.
char* ExtractHostFromDns(const uint8_t* message, const uint8_t* end);
// The addresses (host order) of the A answers of a message in a new pool
// array (MVFree; null when there is none) and their number; -1 for a
// malformed message or one shorter than 12 bytes per answer.
int32_t ExtractIPVecFromDns(const uint8_t* message, const uint8_t* end, uint32_t** out);

// The TCP stream inspector, which nothing in the core calls: it follows up
// to 16 streams with port 53, reassembles each direction and classifies
// every complete length-prefixed message as DNS_InspectPacket does. Callers
// serialise the calls (filter lock 0).
//
// A TCP segment in an Ethernet frame: 0 no complete message (or no DNS
// stream), else the classification of the first message the segment
// completed, with the outputs over all of them. -1 when the stream broke (a
// malformed message, more than the buffer or the parts hold); the stream is
// then forgotten.
int32_t DNS_InspectPacketFlow(const uint8_t* frame, uint32_t length, int32_t* out_update,
                              int32_t* out_tkey, int32_t* out_foreign);
// The stream of the two ends (host order), forgetting every stream idle for
// more than 1080 ticks first; null when none. *direction (may be null): 0
// when src is the stream's client, else 1.
DNS_flow* DNS_FindFlow(uint32_t src, uint16_t sport, uint32_t dst, uint16_t dport,
                       int32_t* direction);
// Forgets a stream and frees what it holds.
void DNS_ResetFlow(DNS_flow* flow);
void DNS_ResetAllFlows(void);
// Forgets the stream of a TCP segment in an Ethernet frame: 1 when there was
// one.
int32_t DNS_InvalidateFlowByPacket(const uint8_t* frame, uint32_t length);
// Keeps a segment of 1 to 65536 bytes that came ahead of the stream (a
// longer part already kept at seq stays): 0, or -1 when refused (32 parts
// held, a bad length, no memory).
int32_t TCP_CreatePart(DnsFlowStream* stream, uint32_t seq, const uint8_t* data, uint32_t length);
// Appends bytes to the direction's buffer, which starts at 512 bytes and
// doubles: 0, or -1 when it would pass 131072 bytes or no memory is left.
int32_t TCP_AppendBuffer(DnsFlowStream* stream, const uint8_t* data, uint32_t length);
// One whole DNS message of exactly length bytes: 1 query, 2 response, -1
// malformed; the outputs as DNS_InspectPacket's.
int32_t DNS_InspectMessage(const uint8_t* message, uint32_t length, int32_t* out_update,
                           int32_t* out_tkey, int32_t* out_foreign);

extern DNS_flow dnsFlows[DNS_FLOWS];

// The probe's question name in wire form and its length.
extern const uint8_t dns_probe_name[];
extern const uint32_t dns_probe_name_len;

}  // extern "C"

// The same from n little-endian uint32 values (control code 46's data).
void DNS_SetUpdateServersWire(const uint8_t* data, uint32_t n);

#endif  // ZORV_KERNEL_CLI_DNS_H
