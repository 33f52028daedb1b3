// The MGM fast path called as kernel code calls it: with the stack aligned to
// 8 bytes and not 16. A small assembly trampoline makes the call; the fast
// path must neither fault on an aligned vector access to its frame nor
// compute anything different.

#include <gtest/gtest.h>

#include <random>

#include "gost/magmamgm.h"
#include "mgm_reference.h"

#if defined(__x86_64__)

extern "C" {
// Calls fn with the six register arguments args[0..5] and the two stack
// arguments args[6], args[7], with %rsp at the call 8 bytes off a 16-byte
// boundary (the System V ABI puts it on one). Returns fn's %rax.
uint64_t zorv_call8_stack8(const void* fn, const uint64_t* args);
// Returns %rsp as its caller left it, the return address on top.
uint64_t zorv_entry_rsp(void);
}

asm(R"(
    .text
    .globl zorv_call8_stack8
    .type zorv_call8_stack8, @function
zorv_call8_stack8:
    push %rbp
    mov %rsp, %rbp
    push %rbx
    mov %rdi, %rax
    mov %rsi, %rbx
    and $-16, %rsp
    sub $8, %rsp
    pushq 56(%rbx)
    pushq 48(%rbx)
    mov 0(%rbx), %rdi
    mov 8(%rbx), %rsi
    mov 16(%rbx), %rdx
    mov 24(%rbx), %rcx
    mov 32(%rbx), %r8
    mov 40(%rbx), %r9
    call *%rax
    mov -8(%rbp), %rbx
    leave
    ret
    .size zorv_call8_stack8, . - zorv_call8_stack8

    .globl zorv_entry_rsp
    .type zorv_entry_rsp, @function
zorv_entry_rsp:
    mov %rsp, %rax
    ret
    .size zorv_entry_rsp, . - zorv_entry_rsp
)");

namespace {

using mgm_ref::Bytes;

uint64_t Arg(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// magmamgm_aead through the trampoline; the tag's 8 bytes read little-endian.
uint64_t SealOnStack8(const Bytes& key, const Bytes& nonce, const Bytes& aad, Bytes& data,
                      bool encrypt) {
    uint8_t tag[8] = {};
    const uint64_t args[8] = {Arg(key.data()),
                              Arg(data.empty() ? nullptr : data.data()),
                              data.size(),
                              Arg(nonce.data()),
                              Arg(aad.empty() ? nullptr : aad.data()),
                              aad.size(),
                              Arg(tag),
                              encrypt ? 1u : 0u};
    zorv_call8_stack8(reinterpret_cast<const void*>(&magmamgm_aead), args);
    return magma_ref::load_le(tag);
}

class MgmStackAlignment : public ::testing::Test {
protected:
    void SetUp() override {
        if (!magma_support_fast_MGM()) {
            GTEST_SKIP() << "this processor lacks PCLMULQDQ or SSSE3: no MGM fast path to call";
        }
    }
};

TEST_F(MgmStackAlignment, TheTrampolineLeavesTheStackAlignedTo8Only) {
    const uint64_t args[8] = {};
    // A normal call enters with %rsp 8 bytes off a 16-byte boundary (the
    // return address); through the trampoline it enters on one.
    EXPECT_EQ(zorv_entry_rsp() % 16, 8u);
    EXPECT_EQ(zorv_call8_stack8(reinterpret_cast<const void*>(&zorv_entry_rsp), args) % 16, 0u);
}

TEST_F(MgmStackAlignment, PublishedExamples) {
    mgm_ref::check_examples(SealOnStack8);
}

TEST_F(MgmStackAlignment, EveryChunkShapeMatchesTheReference) {
    std::mt19937 rng(107);
    auto random_bytes = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) {
            x = static_cast<uint8_t>(rng());
        }
        return b;
    };
    for (size_t aad_len : {0u, 9u}) {
        for (size_t len : {0u, 7u, 8u, 17u, 63u, 64u, 65u, 129u, 1500u}) {
            SCOPED_TRACE(testing::Message() << "aad " << aad_len << ", data " << len);
            const Bytes key = random_bytes(32), nonce = random_bytes(8);
            const Bytes aad = random_bytes(aad_len), plain = random_bytes(len);
            const mgm_ref::Sealed want = mgm_ref::mgm(key, nonce, aad, plain, true);
            Bytes data = mgm_ref::swap_blocks(plain);
            EXPECT_EQ(SealOnStack8(mgm_ref::swap_key(key), mgm_ref::swap_nonce(nonce),
                                   mgm_ref::swap_blocks(aad), data, true),
                      want.tag);
            EXPECT_EQ(mgm_ref::swap_blocks(data), want.out);
        }
    }
}

}  // namespace

#endif  // __x86_64__
