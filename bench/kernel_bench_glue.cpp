// The minimal glue layer of bench/kernel_bench: every KERN_ function doing no
// more than a kernel glue does, so that the figures measure the core. No
// leak accounting, misuse tracking, frame capture or context model (that is
// the test harness, tests/fakes/kernel_glue): memory is malloc, a lock is a
// test-and-set spin lock in its slot, a packet buffer is one block holding
// its bytes, and a buffer handed over is completed at once. The only copies
// of frame bytes are the two a kernel glue makes as well: into a new buffer
// (KERN_netbuf_alloc) and out of one (KERN_netbuf_getdata). The memory and
// string routines are the C library's (tests/fakes/kernel_glue/kern_string.cpp).
#include "kernel_bench_glue.h"

#include <cstdlib>
#include <cstring>

struct KernNetDev {
    const char* name;
};

struct KernNetBuf {
    KernNetDev* dev;
    uint32_t len;
    uint8_t bytes[];
};

namespace benchglue {
namespace {

KernNetDev g_devices[4] = {{"eth0"}, {"eth1"}, {"eth2"}, {"eth3"}};
uint64_t g_handed_over = 0;

}  // namespace

KernNetDev* Device(int n) {
    return &g_devices[n & 3];
}

uint64_t HandedOver() {
    return __atomic_load_n(&g_handed_over, __ATOMIC_RELAXED);
}

}  // namespace benchglue

namespace {

int32_t HandOver(KernNetBuf** nbs, int32_t count, KernNetDev* dev) {
    for (int32_t i = 0; i < count; ++i) {
        Zorv_net_inputoutput_complete(0, nbs[i], dev);
        std::free(nbs[i]);
    }
    __atomic_fetch_add(&benchglue::g_handed_over, static_cast<uint64_t>(count), __ATOMIC_RELAXED);
    return 0;
}

}  // namespace

extern "C" {

void* KERN_kmalloc(size_t size) {
    return std::malloc(size);
}
void KERN_kfree(void* p) {
    std::free(p);
}
void KERN_printk(const char*, ...) {}

void KERN_spin_lock_init(KernLockSlot* slot) {
    slot->opaque = 0;
}
void KERN_spin_lock_free(KernLockSlot*) {}
void KERN_spin_lock_lock(KernLockSlot* slot) {
    while (__atomic_exchange_n(&slot->opaque, 1, __ATOMIC_ACQUIRE) != 0) {
        while (__atomic_load_n(&slot->opaque, __ATOMIC_RELAXED) != 0) {
            __builtin_ia32_pause();
        }
    }
}
void KERN_spin_lock_unlock(KernLockSlot* slot) {
    __atomic_store_n(&slot->opaque, 0, __ATOMIC_RELEASE);
}

uint32_t KERN_netbuf_len(KernNetBuf* nb) {
    return nb->len;
}
int32_t KERN_netbuf_getdata(KernNetBuf* nb, void* dst, uint32_t len) {
    if (len > nb->len) {
        return 1;
    }
    std::memcpy(dst, nb->bytes, len);
    return 0;
}
KernNetBuf* KERN_netbuf_alloc(KernNetDev* netdev, const void* data, uint32_t len, int32_t) {
    auto* nb = static_cast<KernNetBuf*>(std::malloc(sizeof(KernNetBuf) + len));
    if (!nb) {
        return nullptr;
    }
    nb->dev = netdev;
    nb->len = len;
    std::memcpy(nb->bytes, data, len);
    return nb;
}
void KERN_netbuf_free(KernNetBuf* nb) {
    std::free(nb);
}
int32_t KERN_netbuf_queue_send(KernNetBuf** nbs, int32_t count, KernNetDev* netdev) {
    return HandOver(nbs, count, netdev);
}
int32_t KERN_netbuf_queue_recv(KernNetBuf** nbs, int32_t count, KernNetDev* netdev) {
    return HandOver(nbs, count, netdev);
}

int32_t KERN_net_register_hooks(void) {
    return 0;
}
void KERN_net_unregister_hooks(void) {}
int32_t KERN_register_device_notifier(void) {
    return 0;
}
void KERN_unregister_device_notifier(void) {}
uint32_t KERN_netdev_getaddinfolen(void) {
    return 32;
}
int32_t KERN_register_pm_notifier(void) {
    return 0;
}
void KERN_unregister_pm_notifier(void) {}
int32_t KERN_RegisterDevice(uint32_t) {
    return 0;
}
void KERN_DeregisterDevice(void) {}
int32_t KERN_RegisterEvent(void) {
    return 0;
}
void KERN_DeregisterEvent(void) {}
int32_t KERN_SendEvent(int32_t) {
    return 0;
}
int32_t KERN_ClearEvent(int32_t) {
    return 0;
}
int32_t KERN_InitTimer(uint32_t) {
    return 0;
}
void KERN_DestroyTimer(void) {}
void KERN_DrvGetCurFtime(int32_t* sec, int32_t* min, int32_t* hour, int32_t* day, int32_t* month,
                         int32_t* year, int64_t* time64) {
    if (sec) *sec = 0;
    if (min) *min = 0;
    if (hour) *hour = 12;
    if (day) *day = 14;
    if (month) *month = 3;
    if (year) *year = 2026;
    if (time64) *time64 = 0;
}
int32_t KERN_fpu_try_begin(void) {
    return 1;
}
void KERN_fpu_end(void) {}
int32_t KERN_fopen(const char*, void**, int32_t, int32_t) {
    return 1;
}
void KERN_fclose(void*) {}
int32_t KERN_funlink(const char*) {
    return 1;
}
int32_t KERN_fnamecmp(const char* a, uint32_t alen, const char* b, uint32_t blen) {
    return alen == blen && std::memcmp(a, b, alen) == 0 ? 0 : 1;
}
void KERN_queue_fsguardcfgsave(void) {}

}  // extern "C"
