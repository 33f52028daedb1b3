// The kernel's return and indirect-branch thunks, which the kernel object's
// code generation calls in place of `ret` and of indirect calls and jumps.
// In the kernel they hold the speculation barriers; here a plain return and
// a plain jump through the register do what the code relies on.
#if defined(__x86_64__)

asm(R"(
    .text
    .globl __x86_return_thunk
    .type __x86_return_thunk, @function
__x86_return_thunk:
    ret
    int3
    .size __x86_return_thunk, . - __x86_return_thunk
)");

#define ZORV_INDIRECT_THUNK(reg)                              \
    asm(".text\n"                                             \
        ".globl __x86_indirect_thunk_" #reg "\n"              \
        ".type __x86_indirect_thunk_" #reg ", @function\n"    \
        "__x86_indirect_thunk_" #reg ":\n"                    \
        "    jmp *%" #reg "\n"                                \
        "    int3\n"                                          \
        ".size __x86_indirect_thunk_" #reg ", . - __x86_indirect_thunk_" #reg "\n");

ZORV_INDIRECT_THUNK(rax)
ZORV_INDIRECT_THUNK(rbx)
ZORV_INDIRECT_THUNK(rcx)
ZORV_INDIRECT_THUNK(rdx)
ZORV_INDIRECT_THUNK(rsi)
ZORV_INDIRECT_THUNK(rdi)
ZORV_INDIRECT_THUNK(rbp)
ZORV_INDIRECT_THUNK(r8)
ZORV_INDIRECT_THUNK(r9)
ZORV_INDIRECT_THUNK(r10)
ZORV_INDIRECT_THUNK(r11)
ZORV_INDIRECT_THUNK(r12)
ZORV_INDIRECT_THUNK(r13)
ZORV_INDIRECT_THUNK(r14)
ZORV_INDIRECT_THUNK(r15)

#endif
