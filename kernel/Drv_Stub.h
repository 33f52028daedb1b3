// The event queue for the service, and the queueing of frames on their
// adapter's send list.
#ifndef ZORV_KERNEL_DRV_STUB_H
#define ZORV_KERNEL_DRV_STUB_H

#include "kcore.h"

struct FilterAdapter;
struct FrameBuffer;

// Event codes queued for the service. A popped 0 means the queue is empty.
enum DrvEventCode : int32_t {
    DRV_EVENT_NONE = 0,
    DRV_EVENT_DISCONNECTED = 1,        // the service's disconnect changed the state
    DRV_EVENT_SESSION_NOTICE = 3,      // the gateway ended the session
    DRV_EVENT_ADAPTER = 4,             // tunnel adapter lost, ready or timed out
    DRV_EVENT_STANDBY = 5,             // about to enter standby
    DRV_EVENT_RESUME = 6,              // resumed from standby
    DRV_EVENT_NOTICE_31 = 9,           // gateway notice 31
    DRV_EVENT_ACCESS_LEVEL = 10,       // access level delivered
    DRV_EVENT_KEEPALIVE_LOST = 11,     // seven keep-alives unanswered
    DRV_EVENT_KEYCHANGE_TIMEOUT = 12,  // key change not completed
    DRV_EVENT_NOTICE_25 = 13,          // gateway notice 25
    DRV_EVENT_KEYCHANGE_NO_ADAPTER = 14,
    DRV_EVENT_KEYCHANGE_NO_BUFFER = 15,
    DRV_EVENT_KEYCHANGE_FAILURE = 16,
    DRV_EVENT_KEYCHANGE_REJECTED = 17,
};

enum : int32_t {
    EVENT_QUEUE_SIZE = 128,
    EVENT_MAX_AGE_SEC = 60,  // older events are forgotten
};

// The event queue (it holds no configuration, whatever its name says).
// Guarded by filter lock 3.
struct DrvEventQueue {
    int32_t eventcodes[EVENT_QUEUE_SIZE];  // oldest first
    int64_t eventtimes[EVENT_QUEUE_SIZE];  // event seconds of each code
    int32_t eventcount;
};

extern "C" {

extern DrvEventQueue ClientCfg;

// Queues a code (0 only prunes) and signals the service.
void DrvSendEvent(int32_t code);
// Removes and returns the oldest code, or 0 when the queue is empty.
int32_t DrvPopEvent(void);
// The service has taken what it wanted: withdraws the signal and signals
// again if codes remain.
void DrvConfirmEvent(void);
void DrvRemoveAllEvents(void);

// Appends a frame to the send list of its adapter's entry. Caller holds
// filter lock 0.
void DrvSetFrameToSend(FrameBuffer* frame);
// Adapts the link header of a frame built as Ethernet to its adapter's type
// and queues it on the adapter's send list; releases a frame that cannot be
// sent that way. Every producer of the core sends its frames through here.
// Caller holds filter lock 0.
void DrvSetFrameToSend_checkadapter(FrameBuffer* frame);

// Copies a received packet buffer of len bytes to dst: 0 copied; 1 null
// destination or buffer or len 0; 2 the buffer's length is not len or the
// glue could not copy.
int32_t DrvCopyFrame(FilterAdapter* adapter, KernNetBuf* netbuf, void* dst, uint32_t len);

}  // extern "C"

#endif  // ZORV_KERNEL_DRV_STUB_H
