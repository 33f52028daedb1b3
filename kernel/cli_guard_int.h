// What the tunnel's data, control and timer units share; not for the rest of
// the core. Everything here runs under filter lock 0.
#ifndef ZORV_KERNEL_CLI_GUARD_INT_H
#define ZORV_KERNEL_CLI_GUARD_INT_H

#include "cli_guardwire.h"
#include "cli_wire.h"
#include "kcore.h"

struct FrameBuffer;
struct IPPacket;

namespace guard {

enum : uint32_t {
    MAX_DATAGRAM = 65535,
    TYPE_NOTICE = 3,
    TYPE_KEYCHANGE = 7,
    TYPE_KEYACK = 8,
    TYPE_OOB = 11,
    TYPE_DATA = 14,
    KEYCHANGE_LEN = 65,
    KEYACK_LEN = 33,
    OOB_OVERHEAD = OOBW_DATA + OOBW_MAC,  // head and MAC of an out-of-band message
    OOB_HEAD = OOBW_DATA,
    CHAIN_MIN = 9,  // the shortest rest of a datagram read as a further message
    KEYCHANGE_ATTEMPTS = 5,
    KEYCHANGE_RETRY_TICKS = 36,
    KEYCHANGE_MAX_FAILURES = 274,
    KEYCHANGE_COUNTER = 0x2000000,  // counter units after which a new key change starts
    KEEPALIVE_COUNT = 7,
    KEEPALIVE_TICKS = 90,
    HEARD_TICKS = 6,
    OOB_KEEPALIVE = 0x4000,  // also: authenticated, not encrypted
    OOB_DISCONNECT = 1,
    OOB_ACCESS_LEVEL = 2,
    OOB_ACCESS_LEVEL_ACK = 3,
    RANDOM_SLOT = 0,  // generator slot of the packet path
};

// `keychange_lastfail`.
enum : uint32_t {
    FAIL_NO_ADAPTER = 1,
    FAIL_NO_BUFFER = 2,
    FAIL_PROTOCOL = 3,
};

uint32_t Now();
// True once now has reached the tick.
bool Reached(uint32_t tick);
uint32_t ConfiguredMagic();
bool UseMgm();
// Magma OFB over exactly len bytes with the initial value (lo, hi).
void Ofb(const uint8_t* key, uint8_t* data, uint32_t len, uint32_t lo, uint32_t hi);
// The 64-bit MGM nonce of a message: its counter XOR the sender's nonce.
void Nonce(uint8_t* out, uint32_t counter, const uint8_t* sender_nonce);

// The anti-replay window of the receive direction: checked before any key
// work, marked once a message authenticated.
bool ReplayFresh(uint32_t counter);
void ReplayMark(uint32_t counter);

// The receive packet key of a counter's epoch: the stored one, or one made
// in a scratch buffer that KeepRecvKey stores once the message
// authenticated.
const uint8_t* RecvKeyFor(uint32_t counter);
void KeepRecvKey(const uint8_t* key, uint32_t counter);
// The counter of the next message sent (the restart taken), with the send
// packet key of its epoch.
uint32_t TakeSendCounter();

// A frame for a control message of msg_len bytes to the gateway: Ethernet,
// IPv4 and UDP headers filled in (UDP checksum left 0); the message starts
// at ControlMessage(frame). Null without a current adapter or a buffer.
FrameBuffer* ControlFrame(uint32_t msg_len);
uint8_t* ControlMessage(FrameBuffer* frame);
// Computes the UDP checksum and queues the frame.
void SendControlFrame(FrameBuffer* frame, bool copy_sum);

// Control messages of GuardTreatRecvPack: 1 consumed, or a refusal.
int32_t RecvKeyMessages(IPPacket* p, uint8_t* msg, uint32_t len);
int32_t RecvOutOfBand(uint8_t* msg, uint32_t len);
int32_t RecvNotice(uint8_t* msg, uint32_t len);

// Sends (or repeats) the client's key-change request: 0, or the failure.
uint32_t SendKeyChangeRequest();
// Ends the session as the timer does, raising the event.
void EndSession(int32_t event);

}  // namespace guard

#endif  // ZORV_KERNEL_CLI_GUARD_INT_H
