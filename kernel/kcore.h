// Common ground of the kernel core: result codes, memory and byte helpers,
// the module extension with its locks.
//
// The core is freestanding C++: plain functions and static records, no
// exceptions, RTTI, static constructors, floating point or standard library.
// Every function the rest of the module (or the glue) calls has C linkage.
#ifndef ZORV_KERNEL_KCORE_H
#define ZORV_KERNEL_KCORE_H

#include <stddef.h>
#include <stdint.h>

#include "kern_glue.h"

// Results of entry points and table operations.
enum : int32_t {
    KCORE_OK = 0,
    KCORE_FAIL = 1,
};

// The compiler turns these into inline code or calls of the plain memset,
// memcpy, memmove and strlen that the glue provides.
static inline void* kmemset(void* dst, int value, size_t n) {
    return __builtin_memset(dst, value, n);
}
static inline void* kmemcpy(void* dst, const void* src, size_t n) {
    return __builtin_memcpy(dst, src, n);
}
static inline void* kmemmove(void* dst, const void* src, size_t n) {
    return __builtin_memmove(dst, src, n);
}
// Misuse of the core by its own code, reported as the kernel's WARN reports
// it: a log line that starts "WARNING:".
#define KCORE_WARN(fmt, ...) \
    KERN_printk("WARNING: vpn-kernel-core: " fmt "\n" __VA_OPT__(, ) __VA_ARGS__)

// Byte order helpers: records hold host order, packets and messages keep
// their wire order; the core never overlays packed structs on packet bytes.
static inline uint16_t LoadBE16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
static inline void StoreBE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
static inline uint32_t LoadBE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
static inline void StoreBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
static inline uint16_t LoadLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
static inline void StoreLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
static inline uint32_t LoadLE32(const uint8_t* p) {
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
static inline void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
static inline uint64_t LoadLE64(const uint8_t* p) {
    return LoadLE32(p) | (static_cast<uint64_t>(LoadLE32(p + sizeof(uint32_t))) << 32);
}
static inline void StoreLE64(uint8_t* p, uint64_t v) {
    StoreLE32(p, static_cast<uint32_t>(v));
    StoreLE32(p + sizeof(uint32_t), static_cast<uint32_t>(v >> 32));
}

// The module extension, its locks and memory (kept by DrvFunctions.cpp).
struct AdapterListEntry;

// Filter locks, taken through DrvFilterLock / DrvFilterUnLock.
enum : uint32_t {
    FILTER_LOCK_PACKET = 0,   // packet path, tunnel state, adapters, timer work
    FILTER_LOCK_CONTROL = 1,  // one control request at a time
    FILTER_LOCK_SPARE = 2,    // created and destroyed, never taken
    FILTER_LOCK_EVENTS = 3,   // event queue
    FILTER_LOCKS = 4,
};

// The module extension: allocated at load, zero-filled.
//
// Lock nesting (left may be held while right is taken, never the reverse):
// adapterlistlock > filter lock 0; filter lock 1 > filter lock 0; filter
// lock 0 > filter lock 3, an entry's sendlock, the event-signal lock. An
// entry's statelock, the completion bucket locks and the event-signal lock
// are innermost; filter lock 3 is released before the event-signal lock is
// taken.
struct DrvExtension {
    void* savedcfg;  // copy of the last blob handed to DrvSaveConfig
    uint32_t savedcfgsize;
    KernLockSlot savedcfglock;
    KernLockSlot filterlock[FILTER_LOCKS];
    KernLockSlot adapterlistlock;
    AdapterListEntry* adapterlist_head;  // new entries go to the head
    AdapterListEntry* adapterlist_tail;
};

extern "C" {

extern DrvExtension* extension_data;

// Filter lock n (0 to 3); other numbers do nothing. Before the extension
// exists (or after it is gone) nothing is taken and the call is reported
// with KCORE_WARN: a caller there runs unprotected.
void DrvFilterLock(uint32_t n);
void DrvFilterUnLock(uint32_t n);

// Memory from the glue: null for size 0 or when none is left.
void* DrvMemAlloc(uint32_t size);
void DrvFreeMem(void* p);

}  // extern "C"

// Filter lock 0 for the rest of a scope.
class PacketLock {
public:
    PacketLock() { DrvFilterLock(FILTER_LOCK_PACKET); }
    ~PacketLock() { DrvFilterUnLock(FILTER_LOCK_PACKET); }
    PacketLock(const PacketLock&) = delete;
    PacketLock& operator=(const PacketLock&) = delete;
};

// The record that holds `member` at address `ptr`.
#define KCORE_CONTAINER_OF(ptr, type, member) \
    (reinterpret_cast<type*>(reinterpret_cast<uint8_t*>(ptr) - offsetof(type, member)))

#endif  // ZORV_KERNEL_KCORE_H
