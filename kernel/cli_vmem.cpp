// The packet buffer pool: boundary-tagged blocks on 16 segregated free lists.
//
// Every block starts with an MVBlock header that links it to its neighbours
// in memory (for coalescing) and, while free, into the free list of its size
// class. A request takes the head block of the first non-empty list from its
// own class towards the larger ones, splits off a remainder that is worth a
// block of its own and gives back the memory after the header.
#include "cli_vmem.h"

namespace {

// Smallest block size of each class, and smallest request size served from
// each class, class 0 (the largest) first. Sizes include the header.
constexpr uint32_t kBlockClassMin[VMEM_CLASSES] = {
    131113, 65577, 32809, 16425, 8233, 4137, 2089, 1577, 1065, 809, 553, 297, 169, 105, 73, 0};
constexpr uint32_t kRequestClassMin[VMEM_CLASSES] = {
    65576, 32808, 16424, 8232, 4136, 2088, 1576, 1064, 808, 552, 296, 168, 104, 72, 56, 0};

uint32_t ClassOf(const uint32_t (&table)[VMEM_CLASSES], uint64_t size) {
    uint32_t c = 0;
    while (size < table[c]) {
        ++c;  // the last entry is 0: ends at class 15
    }
    return c;
}

void PushFree(VMemInfo* pool, MVBlock* block) {
    MVBlock** head = &pool->lists[MVBlockClass(block->size)];
    block->nextfree = *head;
    if (*head) {
        (*head)->link = &block->nextfree;
    }
    *head = block;
    block->link = head;
}

void UnlinkFree(MVBlock* block) {
    *block->link = block->nextfree;
    if (block->nextfree) {
        block->nextfree->link = block->link;
    }
    block->nextfree = nullptr;
    block->link = nullptr;
}

bool InPool(const VMemInfo* pool, const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return b >= pool->start && b + VMEM_HEADER <= pool->end &&
           (reinterpret_cast<uintptr_t>(b) & 7) == 0;
}

// True when `block` is the header of a used block of this pool: flagged
// used, and consistent with its neighbours. Anything else (a pointer into a
// block's memory, a block already freed, a stale header left by coalescing)
// fails one of the checks.
bool IsUsedBlock(const VMemInfo* pool, const MVBlock* block) {
    if (!InPool(pool, block) || block->free != 0) {
        return false;
    }
    const uint8_t* start = reinterpret_cast<const uint8_t*>(block);
    if (block->size < VMEM_HEADER || (block->size & 7) != 0 ||
        block->size > static_cast<uint64_t>(pool->end - start) || block->slack >= VMEM_MIN_SPLIT) {
        return false;
    }
    const uint8_t* after = start + block->size;
    if (after == pool->end ? block->nextmem != nullptr
                           : block->nextmem != reinterpret_cast<const MVBlock*>(after)) {
        return false;
    }
    if (!block->prevmem) {
        return start == pool->start;
    }
    return InPool(pool, block->prevmem) && block->prevmem->nextmem == block;
}

}  // namespace

extern "C" {

VMemInfo* vmeminfo;

uint32_t MVBlockClass(uint64_t size) {
    return ClassOf(kBlockClassMin, size);
}

uint32_t MVRequestClass(uint64_t size) {
    return ClassOf(kRequestClassMin, size);
}

int32_t MVCreatePool(void) {
    if (vmeminfo) {
        return KCORE_OK;
    }
    void* block = DrvMemAlloc(static_cast<uint32_t>(sizeof(VMemInfo)) + VMEM_POOL_BYTES);
    if (!block) {
        return KCORE_FAIL;
    }
    vmeminfo = static_cast<VMemInfo*>(block);
    MVInit(vmeminfo + 1, VMEM_POOL_BYTES);
    return KCORE_OK;
}

void MVDestroyPool(void) {
    DrvFreeMem(vmeminfo);
    vmeminfo = nullptr;
}

int32_t MVInit(void* memory, uint32_t size) {
    VMemInfo* pool = vmeminfo;
    if (!pool || !memory) {
        return -1;
    }
    const uintptr_t raw = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t start = (raw + 7) & ~static_cast<uintptr_t>(7);
    const uint64_t skipped = start - raw;
    const uint64_t usable = size > skipped ? (size - skipped) & ~static_cast<uint64_t>(7) : 0;
    if (usable < VMEM_HEADER) {
        return -1;
    }
    pool->start = reinterpret_cast<uint8_t*>(start);
    pool->end = pool->start + usable;
    pool->freebytes = usable;
    for (uint32_t c = 0; c < VMEM_CLASSES; ++c) {
        pool->lists[c] = nullptr;
    }
    MVBlock* block = reinterpret_cast<MVBlock*>(pool->start);
    kmemset(block, 0, sizeof(*block));
    block->free = 1;
    block->size = static_cast<uint32_t>(usable);
    PushFree(pool, block);
    return static_cast<int32_t>(MVBlockClass(block->size));
}

void* MVAlloc(uint32_t n) {
    VMemInfo* pool = vmeminfo;
    if (!pool) {
        return nullptr;
    }
    const uint64_t a = (static_cast<uint64_t>(n) + VMEM_HEADER + 7) & ~static_cast<uint64_t>(7);
    if (a > VMEM_MAX_REQUEST || a > pool->freebytes) {
        return nullptr;
    }
    // Every block of a class above the request's own is large enough; in the
    // smallest class a freed 40-byte block can sit in front of a 48-byte
    // request, so the head block's size is checked as well.
    MVBlock* block = nullptr;
    for (int32_t c = static_cast<int32_t>(MVRequestClass(a)); c >= 0; --c) {
        MVBlock* head = pool->lists[c];
        if (head && head->size >= a) {
            block = head;
            break;
        }
    }
    if (!block) {
        return nullptr;
    }
    UnlinkFree(block);
    block->free = 0;
    if (block->size >= a + VMEM_MIN_SPLIT) {
        MVBlock* rest = reinterpret_cast<MVBlock*>(reinterpret_cast<uint8_t*>(block) + a);
        rest->size = static_cast<uint32_t>(block->size - a);
        rest->free = 1;
        rest->slack = 0;
        rest->prevmem = block;
        rest->nextmem = block->nextmem;
        if (rest->nextmem) {
            rest->nextmem->prevmem = rest;
        }
        block->nextmem = rest;
        PushFree(pool, rest);
        block->size = static_cast<uint32_t>(a);
        block->slack = 0;
    } else {
        block->slack = static_cast<uint16_t>(block->size - a);
    }
    pool->freebytes -= a;
    return block + 1;
}

void MVFree(void* p) {
    VMemInfo* pool = vmeminfo;
    const uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    if (!pool || (addr & 7) != 0 || addr < reinterpret_cast<uintptr_t>(pool->start) + VMEM_HEADER ||
        addr > reinterpret_cast<uintptr_t>(pool->end)) {
        return;
    }
    MVBlock* block = reinterpret_cast<MVBlock*>(addr - VMEM_HEADER);
    if (!IsUsedBlock(pool, block)) {
        return;
    }
    pool->freebytes += block->size - block->slack;
    block->free = 1;
    block->slack = 0;

    MVBlock* prev = block->prevmem;
    if (prev && prev->free) {
        UnlinkFree(prev);
        prev->size += block->size;
        prev->nextmem = block->nextmem;
        if (prev->nextmem) {
            prev->nextmem->prevmem = prev;
        }
        block = prev;
    }
    MVBlock* next = block->nextmem;
    if (next && next->free) {
        UnlinkFree(next);
        block->size += next->size;
        block->nextmem = next->nextmem;
        if (block->nextmem) {
            block->nextmem->prevmem = block;
        }
    }
    PushFree(pool, block);
}

}  // extern "C"
