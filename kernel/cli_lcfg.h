// Local filter configuration: the layout of the blob the service uploads in
// chunks and reads back, the upload and the read-back, and the changes the
// dispatcher and the tunnel make to the copy in force. The checks of open
// traffic that read it are cli_lcfg_policy.h.
#ifndef ZORV_KERNEL_CLI_LCFG_H
#define ZORV_KERNEL_CLI_LCFG_H

#include "kcore.h"

enum : uint32_t {
    LCFG_FIXED_SIZE = 3112,  // fixed part; extra bytes may follow
    LCFG_VERSION = 0x11000,
    LCFG_MAX_EXTRA = 65536,  // an upload announcing more is refused at once
    LCFG_RULES = 256,
    LCFG_RULE_SIZE = 12,
    LCFG_OFF_VERSION = 0,
    LCFG_OFF_FLAGS = 4,
    LCFG_OFF_EXTRA = 8,
    LCFG_OFF_HEADER_CHECK = 28,
    LCFG_HEADER_SIZE = 32,
    LCFG_OFF_RULES = 32,
    LCFG_OFF_RULE_COUNT = 3104,
    LCFG_OFF_BODY_CHECK = 3108,
    LCFG_CHECK_LEN = 4,       // uint32: the header check, the body check
    LCFG_RULE_FLAGS = 0,      // within a rule: uint32
    LCFG_RULE_ADDRESS = 4,    // uint32
    LCFG_RULE_BITS = 8,       // uint32, the prefix length
    LCFG_RULE_ALL_BITS = 32,  // a prefix length of this or more matches the whole address
    // Reads (code 16): {offset in; status, 3 bytes, total size, chunk length
    // out; chunk}.
    LCFG_READ_OFFSET = 0,
    LCFG_READ_STATUS = 4,
    LCFG_READ_SIZE = 8,
    LCFG_READ_CHUNK = 12,
    LCFG_READ_HEAD = 16,
    // Writes (code 17): {total size, offset in; received, status out; chunk}.
    LCFG_WRITE_TOTAL = 0,
    LCFG_WRITE_OFFSET = 4,
    LCFG_WRITE_RECEIVED = 0,
    LCFG_WRITE_STATUS = 4,
    LCFG_WRITE_HEAD = 8,
};

// Flag word bits.
enum : uint32_t {
    LCFG_APPLY_RULES = 0x001,          // a packet that matches no rule is refused
    LCFG_NO_RULES_CONNECTED = 0x002,   // skip the rules while connected
    LCFG_PASS_L2TP = 0x004,
    LCFG_PASS_PPTP = 0x008,
    LCFG_BLOCK_OPEN = 0x010,           // control code 43
    LCFG_FORCE_NONIP_BLOCK = 0x040,
    LCFG_OPEN_WHILE_IDLE = 0x080,
    LCFG_REFUSE_INBOUND = 0x100,
};

// Statuses of a write answer.
enum : int32_t {
    LCFG_OK = 0,
    LCFG_EMPTY = -1,
    LCFG_SHORT_OR_VERSION = -2,
    LCFG_BAD_CHECK = -3,
    LCFG_BAD_SIZE = -4,
    LCFG_NO_MEMORY = -5,
    LCFG_OUT_OF_SEQUENCE = -7,
};

enum : uint8_t {
    LCFG_STATUS_STARTED = 6,  // reported once by the first read after the start
};

// Bits of the gateway's local-filter value (a handshake option); 0 opens the
// idle host and lifts the non-IP and inbound blocks.
enum : uint32_t {
    LCFG_GW_BLOCK_NONIP = 0x01,      // block non-IP frames, in both filter modes too
    LCFG_GW_KEEP_IDLE_BLOCK = 0x02,  // clear: open traffic passes while not connected
    LCFG_GW_REFUSE_INBOUND = 0x10,   // refuse inbound connection attempts
};

extern "C" {

// The fixed part the checks read; the current configuration as a whole
// (clilcfg itself, or the last accepted upload) and its size. Switched under
// filter lock 0 (and filter lock 1, which every control request holds).
extern uint8_t clilcfg[LCFG_FIXED_SIZE];
extern const uint8_t* lcfg;
extern uint32_t sizelcfg;
// The upload in progress.
extern uint8_t* loadinglcfg;
extern uint32_t loadingnextoffs;
extern uint32_t loadingsizelcfg;
extern uint8_t lrfhstatus;
// Blocks open traffic while the tunnel is not connected (control code 30).
extern uint32_t cli_blocknet;

// Installs the default configuration (filter start).
void LCFGReadOnStart(void);
// Releases an uploaded blob and an upload in progress (filter stop).
void LCFGFreeMemory(void);

// Read request (code 16) in data of cap bytes: the reply length, or 0 when
// cap cannot hold the 16-byte head.
uint32_t LCFGGetBlock(uint8_t* data, uint32_t cap);
// Write request (code 17) of n bytes: 8, or 0 for a request without chunk
// bytes.
uint32_t LCFGSetBlock(uint8_t* data, uint32_t n);
// A buffer for the upload a write request is about to start, allocated by
// the dispatcher before it takes the control lock (nothing large is
// allocated under a spin lock); LCFGSetBlock takes it when it fits. The
// dispatcher frees it when LCFGSetBlock left it (LCFGTakeSpare).
void LCFGGiveSpare(uint8_t* buffer, uint32_t size);
uint8_t* LCFGTakeSpare(void);
// The announced size of a write request that starts an upload, or 0.
uint32_t LCFGUploadSize(const uint8_t* data, uint32_t n);

// Sets or clears the open-traffic block bit (control code 43).
void LCFGSetBlockOpen(int32_t block);

// Applies the gateway's local-filter value (LCFG_GW_ bits) to the copy in
// force; the header check is renewed.
void LCFGApplyGatewayValue(uint32_t value);

// The flag word of the copy in force.
static inline uint32_t LCFGFlags(void) {
    return LoadLE32(clilcfg + LCFG_OFF_FLAGS);
}

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_LCFG_H
