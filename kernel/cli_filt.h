// Filter core: the filter adapter with its two ports, the frame buffer every
// producer sends, and the release of frames once the glue is done with them.
#ifndef ZORV_KERNEL_CLI_FILT_H
#define ZORV_KERNEL_CLI_FILT_H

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

// The Ethernet header the core builds frames with.
enum : uint16_t {
    ETH_HEADER_LEN = 14,
    ETHERTYPE_IPV4 = 0x0800,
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
    return reinterpret_cast<uint8_t*>(frame + 1);
}

// Bytes to ask the pool for a frame of `framelen` bytes.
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

extern "C" {

// Filter-core state.
extern uint8_t CLI_FilterStarted;
extern FilterAdapter* curadapter;  // adapter of the frame being handled
extern FilterPort* curport;        // its port
extern StaticSendBuffer updsendbuf;
extern StaticSendBuffer auxsendbuf;
extern uint8_t updsendbufused;
extern uint8_t auxsendbufused;

// Adapts the link header of a frame built as Ethernet to its adapter's type
// and queues it on the adapter's send list; releases a frame that cannot be
// sent that way. Caller holds filter lock 0.
void DrvSetFrameToSend_checkadapter(FrameBuffer* frame);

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
