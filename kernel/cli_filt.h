// Filter core: the filter adapter with its two ports, the frame buffer every
// producer sends, and the release of frames once the glue is done with them.
#ifndef ZORV_KERNEL_CLI_FILT_H
#define ZORV_KERNEL_CLI_FILT_H

#include "cli_wire.h"
#include "kcore.h"

struct AdapterListEntry;
struct FilterAdapter;
struct IPInfo;

// Adapter types (`ad_type`).
enum : uint8_t {
    AD_TYPE_ETHERNET = 0,
    AD_TYPE_ETHERTYPE = 1,  // 2-byte EtherType, no MAC addresses
    AD_TYPE_RAWIP = 2,      // no link header
    AD_TYPE_PPP = 3,        // 2-byte protocol field
};

// Filter states (`ad_filterstate`).
enum : uint8_t {
    AD_STATE_CLOSED = 0,
    AD_STATE_CREATED = 1,
    AD_STATE_READY = 2,
};

// Port sides; a frame's side is the port it leaves by.
enum : uint8_t {
    PORT_SIDE_HOST = 0,
    PORT_SIDE_NETWORK = 1,
};

// Verdicts of the receive handler and the packet hooks.
enum : int32_t {
    RECV_PASS = 0,         // let the frame pass unchanged
    RECV_TAKEN = 1,        // the core took or dropped it
    RECV_NOT_HANDLED = 2,  // adapter not ready or not usable
};

typedef int32_t (*FilterRecvHandler)(FilterAdapter* adapter, int32_t direction, KernNetBuf* netbuf,
                                     uint32_t len);

struct FilterPort {
    FilterPort* other;
    uint8_t side;
    uint32_t redirect_router;
    IPInfo* ipstate;
    uint32_t redirect_gateway;
    uint8_t redirect_mac[6];
    uint8_t redirect_code;
};

struct FilterAdapter {
    FilterAdapter* next;  // filter core's adapter chain
    char ad_name[128];
    char ad_descr[128];
    uint8_t ad_type;
    uint8_t ad_filterstate;
    int32_t ad_maxframelen;
    uint32_t ad_hardaddrlen;
    uint8_t ad_hardaddr[16];
    FilterRecvHandler recvhandler;
    FilterPort* ports[2];  // host side, network side
    FilterPort* portblock;
    AdapterListEntry* entry;
    int32_t mtu;
};

// A frame built by the core. The frame bytes (link header, then packet)
// follow the record: FrameBytes().
struct FrameBuffer {
    FrameBuffer* next;  // further pieces of one split packet
    FilterAdapter* adapter;
    uint8_t side;
    uint16_t hdrlen;
    uint16_t framelen;
};

static inline uint8_t* FrameBytes(FrameBuffer* frame) {
    return reinterpret_cast<uint8_t*>(frame) + sizeof(FrameBuffer);
}

// Bytes to ask the pool for a frame of `framelen` bytes.
// Room a frame buffer keeps behind its frame for the header of the SOCKS
// relay (cli_prox.h).
inline constexpr uint32_t PROXY_FRAME_SPARE = SOCKS_UDP_HEADER;

static inline uint32_t FrameBufferSize(uint32_t framelen) {
    return static_cast<uint32_t>(sizeof(FrameBuffer)) + framelen;
}

enum : uint32_t {
    CLI_FRAME_BLOCK_SIZE = 606,      // client.frame_block
    CLI_STATIC_SENDBUF_ROOM = 1514,  // frame room of updsendbuf and auxsendbuf
};

// A frame buffer that lives in static memory.
struct StaticSendBuffer {
    FrameBuffer frame;
    uint8_t room[CLI_STATIC_SENDBUF_ROOM];
};

enum : uint32_t {
    FILTER_MAX_RECV_LEN = 65556,      // longer received frames are dropped
    FILTER_RECV_BUF_SIZE = 65570,     // room for the longest frame and a built header
    FILTER_COMPBUF_SIZE = 29412,      // compbuf
    FILTER_COMPACK_SIZE = 65596,      // compack
    FILTER_PROXYPACK_SIZE = 65546,    // proxypack
    FILTER_NOTREADY_GRACE = 2232,     // ticks a tunnel adapter may stay down
    FILTER_MAX_HEADER_SIZE = 34,      // Ethernet + IPv4 header the core adds
};

// The floors above the filter core as its adapters reach them: the frame
// handler every adapter calls, the IP path state of the two port sides, and
// what an adapter's events mean to the firewall and the tunnel.
struct FilterHooks {
    FilterRecvHandler recvhandler;
    IPInfo* ipstate[2];  // host side, network side
    // An adapter closes (in the chain or not): its firewall sessions go.
    void (*adapter_closing)(FilterAdapter* adapter);
    // The tunnel's adapter left the chain (`client.cur_adapter` already
    // cleared): the session ends.
    void (*tunnel_adapter_lost)(void);
    // An adapter left the chain: what the tunnel kept about it goes.
    void (*adapter_closed)(FilterAdapter* adapter);
    // The tunnel's adapter became ready again: the session ends.
    void (*tunnel_adapter_ready)(void);
};

enum : uint8_t {
    FILTER_MODE_REFUSE_NONIP = 0x01,  // filter mode bit: refuse non-IP frames
    FILTER_MODE_CLOSE_IN = 0x40,      // on connecting, inbound sessions are rejected
};

extern "C" {

// Filter-core state.
extern uint8_t CLI_FilterStarted;
// The adapter whose frame the core took in hand last (a received frame, a
// frame released, the tunnel timer's work), kept for the glue alone: it asks
// for it with FltGetCurrentPMSFilter. Nothing in the core reads it; the
// packet path takes a packet's adapter and port from the packet's record or
// its arguments. Written under filter lock 0.
extern FilterAdapter* handledadapter;
extern StaticSendBuffer updsendbuf;
extern StaticSendBuffer auxsendbuf;
extern uint8_t updsendbufused;
extern uint8_t auxsendbufused;

extern FilterAdapter* firstadapter;  // head of the filter core's adapter chain
extern int32_t numadapters;
extern uint8_t* compbuf;
extern uint8_t* compack;
extern uint8_t* proxypack;

// What the adapters need of the floors above the filter core, registered by
// the filter core's start (FilterInstallHooks, cli_core.h) before any adapter
// can exist.
extern const FilterHooks* filterhooks;
void FilterSetHooks(const FilterHooks* hooks);

// Filter adapters; each takes filter lock 0 and does nothing while the core
// is stopped or for a null adapter. Create: 0, or 1 without memory.
int32_t FilterCreateAdapter(FilterAdapter* adapter);
void FilterCloseAdapter(FilterAdapter* adapter);
void FilterReadyAdapter(FilterAdapter* adapter);
void FilterNotReadyAdapter(FilterAdapter* adapter);

// Chooses the tunnel adapter / checks whether it could be chosen; *out (may
// be null) receives the tunnel adapter. 0, or -21 not started, -22 no
// adapter, -1 not connected, -23 not in the chain, -3 not ready.
int32_t FilterSetVpnAdapter(FilterAdapter* adapter, FilterAdapter** out);
int32_t FilterCheckVpnAdapter(FilterAdapter* adapter);

// 34: the largest link and network header the core puts in front of a
// payload.
int32_t FilterGetMaxHeaderSize(void);

// Releases a frame that cannot leave by its adapter (link adaptation found no
// way, DrvSetFrameToSend_checkadapter): clears a static buffer's in-use flag,
// or scrubs a network-side frame and returns it to the pool; a frame without
// an adapter is neither sent nor freed. Filter lock 0 held.
void FilterReleaseUnsent_nolock(FrameBuffer* frame);

// Releases a frame the glue is done with, under filter lock 0 / with filter
// lock 0 already held.
void FilterSendComplete(FrameBuffer* frame);
void FilterSendComplete_nolock(FrameBuffer* frame);

// Releases a frame whose adapter is going away (its entry is being unbound),
// whatever state the adapter is in: clears a static buffer's in-use flag, or
// scrubs a network-side frame and returns it to the pool. Filter lock 0 held.
void FilterDiscardFrame_nolock(FrameBuffer* frame);

// The adapter list entry of the tunnel adapter: 0; -1 null argument; -2 no
// tunnel adapter; -3 the adapter has no entry.
int32_t FilterGetCurrentPMSFilter(AdapterListEntry** out);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_FILT_H
