// The packet buffer pool: one 768 KiB area carved into boundary-tagged
// blocks kept on 16 segregated free lists. Frames and other packet-path data
// come from here, so the packet path never asks the kernel for memory.
//
// The pool is guarded by filter lock 0.
#ifndef ZORV_KERNEL_CLI_VMEM_H
#define ZORV_KERNEL_CLI_VMEM_H

#include "kcore.h"

enum : uint32_t {
    VMEM_POOL_BYTES = 0xC0000,  // 786432
    VMEM_CLASSES = 16,
    VMEM_HEADER = 40,           // bytes in front of every block's memory
    VMEM_MIN_SPLIT = 56,        // smallest remainder worth a free block of its own
    VMEM_MAX_REQUEST = 131112,  // largest block a request may take
};

// Header of every pool block.
struct MVBlock {
    MVBlock* nextfree;  // next free block of its class
    MVBlock* nextmem;   // next block in memory, or null
    MVBlock** link;     // the link that points at this block in its free list
    MVBlock* prevmem;   // previous block in memory, or null
    uint8_t free;       // 1 free, 0 used
    uint16_t slack;     // bytes of the block beyond what was asked for
    uint32_t size;      // block size including the header
};
static_assert(sizeof(MVBlock) == VMEM_HEADER, "pool block header is 40 bytes");

// The pool record; the pool memory follows it in the same allocation.
struct VMemInfo {
    uint8_t* start;
    uint8_t* end;
    uint64_t freebytes;
    MVBlock* lists[VMEM_CLASSES];  // class 0 holds the largest blocks
};

extern "C" {

// The pool, while the filter core runs; null otherwise.
extern VMemInfo* vmeminfo;

// Allocates the pool block (record and VMEM_POOL_BYTES of memory) and
// initialises it: 0, or 1 without memory. MVDestroyPool frees it.
int32_t MVCreatePool(void);
void MVDestroyPool(void);

// Makes size bytes at memory (aligned to 8 inward) the pool of vmeminfo: one
// free block. The class of that block.
int32_t MVInit(void* memory, uint32_t size);

// Memory for n bytes, 8-aligned, or null.
void* MVAlloc(uint32_t n);
// Returns a block; anything that is not the start of a used block is ignored.
void MVFree(void* p);

// The free list a free block of `size` bytes belongs to, and the first list
// that may serve a request of `size` bytes (header included, rounded to 8).
uint32_t MVBlockClass(uint64_t size);
uint32_t MVRequestClass(uint64_t size);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_VMEM_H
