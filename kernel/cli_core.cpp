// Filter core: start, stop and the periodic work of every tick.
#include "cli_core.h"

#include "Device.h"
#include "DrvFunctions.h"
#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_ctl.h"
#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_ip.h"
#include "cli_recv.h"
#include "cli_lcfg.h"
#include "cli_syn.h"
#include "cli_tcpn.h"
#include "cli_vmem.h"
#include "firewall.h"
#include "gost/magmamgm.h"
#include "gost/uzmake.h"
#include "gost/zorvrand.h"

// Optional glue entropy: absent when the glue does not provide it.
extern "C" __attribute__((weak)) int32_t KERN_get_random_bytes(void* dst, uint32_t len);

namespace {

enum : uint32_t {
    SEED_BYTES = RANDOM_SLOT_SIZE,  // 72: nine 64-bit words
};

// Overwrites secret bytes in a way the compiler keeps.
void Wipe(void* p, uint32_t n) {
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--) {
        *v++ = 0;
    }
}

void ExpandTables() {
    MAKEUZ4K(domuz, domuz_v);
    MAKEUZ4K(f2009uz, f2009uz_v);
    MAKECOMPRUZ(compdomuz, compdomuz_v);
    MAKECOMPRUZ(compf2005uz, compf2005uz_v);
    MAKECOMPRUZ(compolduz, compolduz_v);
    bukuz = domuz;
    randomizeruz = f2009uz;
    // The param-Z table is filled on first use; here, not on a packet path.
    magma_get_UZ();
}

// Slot 0's seed: the first 72 bytes of the f2009uz round table, each 64-bit
// word XOR a fresh reading of the clock, XOR 72 bytes of the glue's entropy
// when it has any.
void SeedSlotZero() {
    uint8_t seed[SEED_BYTES];
    kmemcpy(seed, f2009uz, sizeof(seed));
    for (uint32_t i = 0; i < SEED_BYTES; i += 8) {
        int64_t now = 0;
        DrvGetCurFtime(&now);
        StoreLE64(seed + i, LoadLE64(seed + i) ^ static_cast<uint64_t>(now));
    }
    uint8_t entropy[SEED_BYTES];
    if (KERN_get_random_bytes && KERN_get_random_bytes(entropy, sizeof(entropy)) == 0) {
        for (uint32_t i = 0; i < SEED_BYTES; ++i) {
            seed[i] ^= entropy[i];
        }
    } else {
        KERN_printk(
            "ZORVNFFLT: FilterStart: no entropy from the glue, random generator seeded "
            "from the clock only\n");
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    InitRandomEx(seed, 0);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    Wipe(seed, sizeof(seed));
    Wipe(entropy, sizeof(entropy));
}

// Buffers of a running filter core, allocated before filter lock 0 is taken
// (nothing large is allocated in atomic context).
struct StartBuffers {
    uint8_t* frame_block;
    uint8_t* compbuf;
    uint8_t* compack;
    uint8_t* proxypack;
    bool pool;
};

// Allocates in the order of use; the first failure skips the rest. True
// when everything is there.
bool AllocateBuffers(StartBuffers* b) {
    b->frame_block = static_cast<uint8_t*>(DrvMemAlloc(CLI_FRAME_BLOCK_SIZE));
    if (!b->frame_block) {
        return false;
    }
    b->compbuf = static_cast<uint8_t*>(DrvMemAlloc(FILTER_COMPBUF_SIZE));
    if (!b->compbuf) {
        return false;
    }
    b->compack = static_cast<uint8_t*>(DrvMemAlloc(FILTER_COMPACK_SIZE));
    if (!b->compack) {
        return false;
    }
    b->proxypack = static_cast<uint8_t*>(DrvMemAlloc(FILTER_PROXYPACK_SIZE));
    if (!b->proxypack) {
        return false;
    }
    b->pool = MVCreatePool() == KCORE_OK;
    return b->pool;
}

}  // namespace

extern "C" {

int32_t FilterStart(void) {
    if (__atomic_load_n(&CLI_FilterStarted, __ATOMIC_ACQUIRE)) {
        return KCORE_FAIL;
    }
    FilterInstallHooks();
    ExpandTables();
    SeedSlotZero();
    cli_fast_mgm = magma_support_fast_MGM();

    kmemset(&client, 0, sizeof(client));
    GuardStart();
    kmemset(framePORTTERM, 0, sizeof(framePORTTERM));
    kmemset(framePORTNET, 0, sizeof(framePORTNET));
    curtick = 0;
    LCFGReadOnStart();

    StartBuffers buffers = {};
    bool ok = AllocateBuffers(&buffers);

    DrvFilterLock(FILTER_LOCK_PACKET);
    firstadapter = nullptr;
    numadapters = 0;
    handledadapter = nullptr;
    client.frame_block = buffers.frame_block;
    compbuf = buffers.compbuf;
    compack = buffers.compack;
    proxypack = buffers.proxypack;
    if (ok) {
        TCPNAT_Initialize();
        ok = FIREWALL_Initialize() == 0;
        if (ok) {
            FIREWALL_Enable(1);
            client.session_end_tick = -1;
            kmemset(client.stats, 0, sizeof(client.stats));
            AddNewClient(ADDR_BROADCAST, ADDR_KIND_BROADCAST);
        }
    }
    updsendbufused = 0;
    auxsendbufused = 0;
    IPStop(&ipinfo[PORT_SIDE_HOST]);
    IPStop(&ipinfo[PORT_SIDE_NETWORK]);
    IPStart(&ipinfo[PORT_SIDE_HOST]);
    IPStart(&ipinfo[PORT_SIDE_NETWORK]);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    __atomic_store_n(&CLI_FilterStarted, 1, __ATOMIC_RELEASE);

    if (!ok) {
        // A half-started core is stopped again: nothing stays allocated and
        // the next start begins afresh.
        FilterStop();
        return KCORE_FAIL;
    }
    return KCORE_OK;
}

void FilterStop(void) {
    if (!__atomic_load_n(&CLI_FilterStarted, __ATOMIC_ACQUIRE)) {
        return;
    }
    __atomic_store_n(&CLI_FilterStarted, 0, __ATOMIC_RELEASE);

    DrvFilterLock(FILTER_LOCK_PACKET);
    FIREWALL_Enable(0);
    FIREWALL_DeInitialize();
    if (vmeminfo && client.oob_pending) {
        MVFree(client.oob_pending);
    }
    client.oob_pending = nullptr;
    uint8_t* frame_block = client.frame_block;
    uint8_t* buffers[3] = {compbuf, compack, proxypack};
    client.frame_block = nullptr;
    compbuf = nullptr;
    compack = nullptr;
    proxypack = nullptr;
    TCPNAT_FreeActiveSessions();
    FilterControlForget();
    ClientForgetSynBundle();
    VMemInfo* pool = vmeminfo;
    if (pool) {
        IPStop(&ipinfo[PORT_SIDE_HOST]);
        IPStop(&ipinfo[PORT_SIDE_NETWORK]);
        vmeminfo = nullptr;
    }
    kmemset(&client, 0, sizeof(client));
    handledadapter = nullptr;
    curtick = 0;
    DrvFilterUnLock(FILTER_LOCK_PACKET);

    LCFGFreeMemory();
    // Released outside the lock; the plaintext copies go first.
    Wipe(framePORTTERM, sizeof(framePORTTERM));
    DrvFreeMem(frame_block);
    for (uint8_t* b : buffers) {
        DrvFreeMem(b);
    }
    DrvFreeMem(pool);
}

void FilterTimer(void) {
    if (!__atomic_load_n(&CLI_FilterStarted, __ATOMIC_ACQUIRE)) {
        return;
    }
    INC_CURTICK();

    DrvFilterLock(FILTER_LOCK_PACKET);
    if (client.state == CLIENT_STATE_CONNECTED) {
        GuardTreatTimer();
        const int32_t end = client.session_end_tick;
        if (client.state == CLIENT_STATE_CONNECTED && end != -1 && end < curtick) {
            FIREWALL_EnableTcpVpnCloseOnDisconnect(1);
            ClientDisconnect(0);
            DrvSendEvent(DRV_EVENT_ADAPTER);
        }
        TCPNAT_CheckForClosedSessionsByTimeout();
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);

    DrvFilterLock(FILTER_LOCK_PACKET);
    IPTreatPort(&ipinfo[PORT_SIDE_HOST]);
    IPTreatPort(&ipinfo[PORT_SIDE_NETWORK]);
    FIREWALL_Timer();
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

}  // extern "C"
