// Local filter configuration: the upload in chunks (control code 17), the
// read-back (code 16), the defaults at the start, and the changes the
// dispatcher and the tunnel make to the copy in force. The blob is a fixed
// layout checked once against its size; what an accepted copy does to the
// packets is cli_lcfg_policy.cpp's.
#include "cli_lcfg.h"

#include "cli_filt.h"
#include "cli_record.h"
#include "firewall.h"
#include "gost/fcs32cc.h"

namespace {

// Rules, count and check.
constexpr uint32_t BODY_SIZE = LCFG_FIXED_SIZE - LCFG_OFF_RULES;

// The upload buffer the dispatcher allocated ahead, if any.
uint8_t* spare;
uint32_t spare_size;

void SetChecks(uint8_t* blob) {
    StoreLE32(blob + LCFG_OFF_HEADER_CHECK, ~FCS32(blob, LCFG_OFF_HEADER_CHECK));
    StoreLE32(blob + LCFG_OFF_BODY_CHECK,
              ~FCS32(blob + LCFG_OFF_RULES, BODY_SIZE - LCFG_CHECK_LEN));
}

bool Intact(const uint8_t* blob) {
    return FCS32(blob, LCFG_HEADER_SIZE) == kFcs32Residue &&
           FCS32(blob + LCFG_OFF_RULES, BODY_SIZE) == kFcs32Residue;
}

// What loading a configuration does to the firewall; filter lock 0 held.
void LoadingConsequences() {
    const uint32_t f = LCFGFlags();
    if ((f & LCFG_BLOCK_OPEN) || !(f & LCFG_OPEN_WHILE_IDLE)) {
        FIREWALL_RemoveAllSessions(0);
    }
    if (f & LCFG_REFUSE_INBOUND) {
        FIREWALL_RemoveAllINTCPSessions();
    }
}

// Forgets the upload in progress; its buffer is returned for release
// outside any lock.
uint8_t* DropUpload() {
    uint8_t* buffer = loadinglcfg;
    loadinglcfg = nullptr;
    loadingnextoffs = 0;
    loadingsizelcfg = 0;
    return buffer;
}

uint32_t WriteAnswer(uint8_t* data, uint32_t received, int32_t status) {
    StoreLE32(data + LCFG_WRITE_RECEIVED, received);
    StoreLE32(data + LCFG_WRITE_STATUS, static_cast<uint32_t>(status));
    return LCFG_WRITE_HEAD;
}

// The status of a complete upload.
int32_t Verdict(const uint8_t* blob, uint32_t size) {
    // Fixed layout: this one check of the whole size covers every field read below.
    if (size < LCFG_FIXED_SIZE) {
        return size == 0 ? LCFG_EMPTY : LCFG_SHORT_OR_VERSION;
    }
    if (!Intact(blob)) {
        return LCFG_BAD_CHECK;
    }
    if (LoadLE32(blob + LCFG_OFF_VERSION) != LCFG_VERSION) {
        return LCFG_SHORT_OR_VERSION;
    }
    if (size - LCFG_FIXED_SIZE != LoadLE32(blob + LCFG_OFF_EXTRA)) {
        return LCFG_BAD_SIZE;
    }
    return LCFG_OK;
}

// Installs an accepted blob; the previous uploaded blob is returned for
// release outside the lock.
const uint8_t* Install(uint8_t* blob, uint32_t size) {
    DrvFilterLock(FILTER_LOCK_PACKET);
    const uint8_t* previous = lcfg != clilcfg ? lcfg : nullptr;
    kmemcpy(clilcfg, blob, LCFG_FIXED_SIZE);
    lcfg = blob;
    sizelcfg = size;
    LoadingConsequences();
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    return previous;
}

}  // namespace

extern "C" {

uint8_t clilcfg[LCFG_FIXED_SIZE];
const uint8_t* lcfg;
uint32_t sizelcfg;
uint8_t* loadinglcfg;
uint32_t loadingnextoffs;
uint32_t loadingsizelcfg;
uint8_t lrfhstatus;
uint32_t cli_blocknet;

void LCFGReadOnStart(void) {
    DrvFilterLock(FILTER_LOCK_PACKET);
    lrfhstatus = LCFG_STATUS_STARTED;
    kmemset(clilcfg, 0, sizeof(clilcfg));
    StoreLE32(clilcfg + LCFG_OFF_VERSION, LCFG_VERSION);
    StoreLE32(clilcfg + LCFG_OFF_FLAGS, LCFG_OPEN_WHILE_IDLE);
    SetChecks(clilcfg);
    lcfg = clilcfg;
    sizelcfg = LCFG_FIXED_SIZE;
    cli_blocknet = 0;
    LoadingConsequences();
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

void LCFGFreeMemory(void) {
    DrvFilterLock(FILTER_LOCK_PACKET);
    const uint8_t* uploaded = lcfg != clilcfg ? lcfg : nullptr;
    lcfg = clilcfg;
    sizelcfg = LCFG_FIXED_SIZE;
    uint8_t* loading = DropUpload();
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    DrvFreeMem(const_cast<uint8_t*>(uploaded));
    DrvFreeMem(loading);
    DrvFreeMem(LCFGTakeSpare());
}

uint32_t LCFGGetBlock(uint8_t* data, uint32_t cap) {
    if (!data || cap < LCFG_READ_HEAD) {
        return 0;
    }
    const uint32_t offset = LoadLE32(data + LCFG_READ_OFFSET);
    data[LCFG_READ_STATUS] = lrfhstatus;
    lrfhstatus = 0;
    StoreLE32(data + LCFG_READ_SIZE, sizelcfg);
    // An offset at or beyond the end has nothing left to read.
    const uint32_t available = offset < sizelcfg ? sizelcfg - offset : 0;
    const uint32_t room = cap - LCFG_READ_HEAD;
    const uint32_t chunk = available < room ? available : room;
    StoreLE32(data + LCFG_READ_CHUNK, chunk);
    if (chunk) {
        kmemcpy(data + LCFG_READ_HEAD, lcfg + offset, chunk);
    }
    return LCFG_READ_HEAD + chunk;
}

uint32_t LCFGUploadSize(const uint8_t* data, uint32_t n) {
    // Fixed head: one check before its fields are read.
    if (!data || n <= LCFG_WRITE_HEAD || LoadLE32(data + LCFG_WRITE_OFFSET) != 0) {
        return 0;
    }
    const uint32_t total = LoadLE32(data + LCFG_WRITE_TOTAL);
    return total <= LCFG_FIXED_SIZE + LCFG_MAX_EXTRA ? total : 0;
}

void LCFGGiveSpare(uint8_t* buffer, uint32_t size) {
    DrvFreeMem(LCFGTakeSpare());
    spare = buffer;
    spare_size = buffer ? size : 0;
}

uint8_t* LCFGTakeSpare(void) {
    uint8_t* buffer = spare;
    spare = nullptr;
    spare_size = 0;
    return buffer;
}

uint32_t LCFGSetBlock(uint8_t* data, uint32_t n) {
    // Fixed head: one check before its fields are read; the chunk is bounded below.
    if (!data || n <= LCFG_WRITE_HEAD) {
        return 0;  // no chunk bytes
    }
    const uint32_t total = LoadLE32(data + LCFG_WRITE_TOTAL);
    const uint32_t offset = LoadLE32(data + LCFG_WRITE_OFFSET);
    const uint8_t* chunk = data + LCFG_WRITE_HEAD;
    const uint32_t length = n - LCFG_WRITE_HEAD;

    if (offset == 0) {
        DrvFreeMem(DropUpload());
        if (total > LCFG_FIXED_SIZE + LCFG_MAX_EXTRA) {
            return WriteAnswer(data, 0, LCFG_NO_MEMORY);
        }
        uint8_t* buffer = nullptr;
        if (spare && spare_size == total) {
            buffer = LCFGTakeSpare();
        } else {
            buffer = static_cast<uint8_t*>(DrvMemAlloc(total));
        }
        if (!buffer) {
            return WriteAnswer(data, 0, LCFG_NO_MEMORY);
        }
        loadinglcfg = buffer;
        loadingnextoffs = 0;
        loadingsizelcfg = total;
    } else if (!loadinglcfg || total != loadingsizelcfg) {
        DrvFreeMem(DropUpload());
        return WriteAnswer(data, 0, LCFG_OUT_OF_SEQUENCE);
    }
    if (offset != loadingnextoffs || length > loadingsizelcfg - offset) {
        DrvFreeMem(DropUpload());
        return WriteAnswer(data, 0, LCFG_OUT_OF_SEQUENCE);
    }
    kmemcpy(loadinglcfg + offset, chunk, length);
    loadingnextoffs += length;
    const uint32_t received = loadingnextoffs;
    if (received < loadingsizelcfg) {
        return WriteAnswer(data, received, LCFG_OK);
    }

    const int32_t status = Verdict(loadinglcfg, loadingsizelcfg);
    if (status != LCFG_OK) {
        DrvFreeMem(DropUpload());
        return WriteAnswer(data, received, status);
    }
    uint8_t* blob = loadinglcfg;
    const uint32_t size = loadingsizelcfg;
    loadinglcfg = nullptr;
    loadingnextoffs = 0;
    loadingsizelcfg = 0;
    DrvFreeMem(const_cast<uint8_t*>(Install(blob, size)));
    return WriteAnswer(data, received, LCFG_OK);
}

void LCFGSetBlockOpen(int32_t block) {
    DrvFilterLock(FILTER_LOCK_PACKET);
    uint32_t f = LCFGFlags();
    f = block ? (f | LCFG_BLOCK_OPEN) : (f & ~static_cast<uint32_t>(LCFG_BLOCK_OPEN));
    StoreLE32(clilcfg + LCFG_OFF_FLAGS, f);
    // The copy reads back with a check that matches it.
    StoreLE32(clilcfg + LCFG_OFF_HEADER_CHECK, ~FCS32(clilcfg, LCFG_OFF_HEADER_CHECK));
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

void LCFGApplyGatewayValue(uint32_t value) {
    uint32_t flags = LCFGFlags();
    if (value == 0) {
        flags &= ~static_cast<uint32_t>(LCFG_FORCE_NONIP_BLOCK | LCFG_REFUSE_INBOUND);
        flags |= LCFG_OPEN_WHILE_IDLE;
    } else {
        if (value & LCFG_GW_BLOCK_NONIP) {
            flags |= LCFG_FORCE_NONIP_BLOCK;
            client.filter_mode_out |= FILTER_MODE_REFUSE_NONIP;
            client.filter_mode_in |= FILTER_MODE_REFUSE_NONIP;
        }
        if (!(value & LCFG_GW_KEEP_IDLE_BLOCK)) {
            flags |= LCFG_OPEN_WHILE_IDLE;
        }
        if (value & LCFG_GW_REFUSE_INBOUND) {
            flags |= LCFG_REFUSE_INBOUND;
        }
    }
    StoreLE32(clilcfg + LCFG_OFF_FLAGS, flags);
    StoreLE32(clilcfg + LCFG_OFF_HEADER_CHECK, ~FCS32(clilcfg, LCFG_OFF_HEADER_CHECK));
}

}  // extern "C"
