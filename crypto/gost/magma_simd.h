// What the Magma modes' units share about the wide paths: whether this build
// has the MGM fast path, the glue's SIMD sections and the processor test.
// Private to the library: its units include it, and magmamgm.h hands it on.
#pragma once

#include <stdint.h>

#if defined(__x86_64__) && !ZORV_GOST_CLIENT
#define ZORV_GOST_MGM_FAST 1
#else
#define ZORV_GOST_MGM_FAST 0
#endif

// Glue functions of the kernel core: a non-zero answer of KERN_fpu_try_begin
// allows the vector registers until the matching KERN_fpu_end. Hosted builds
// carry a weak stand-in that a linked-in glue layer replaces.
extern "C" int KERN_fpu_try_begin(void);
extern "C" void KERN_fpu_end(void);

// The CPUID test of the fast path (PCLMULQDQ and SSSE3) on a given ECX
// value of leaf 1.
static inline int magma_fast_MGM_ecx(uint32_t ecx) {
    return (ecx & 0x202u) == 0x202u;
}
