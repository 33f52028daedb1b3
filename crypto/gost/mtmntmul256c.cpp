#include "gost/mtmntmul256c.h"

#include "gost/fp256.h"

const uint32_t one[8] = {1, 0, 0, 0, 0, 0, 0, 0};

namespace fp256 {

#if defined(__x86_64__) && !defined(ZORV_FP256_PORTABLE)

// The reduction half of every word step: u = x0 n0, then x5:x4..x0 += u m,
// which clears x0. Used inside the asm statements of the steps below, whose
// operands carry these names.
#define FP256_REDUCE_TEXT                                                                 \
    "movq %[r0], %%rax\n\t"                                                               \
    "imulq %[n0], %%rax\n\t"                                                              \
    "movq %%rax, %[u]\n\t"                                                                \
    "mulq 0(%[m])\n\t"                                                                    \
    "addq %%rax, %[r0]\n\t"                                                               \
    "adcq $0, %%rdx\n\t"                                                                  \
    "movq %%rdx, %[c]\n\t"                                                                \
    "movq %[u], %%rax\n\t"                                                                \
    "mulq 8(%[m])\n\t"                                                                    \
    "addq %[c], %%rax\n\t"                                                                \
    "adcq $0, %%rdx\n\t"                                                                  \
    "addq %%rax, %[r1]\n\t"                                                               \
    "adcq $0, %%rdx\n\t"                                                                  \
    "movq %%rdx, %[c]\n\t"                                                                \
    "movq %[u], %%rax\n\t"                                                                \
    "mulq 16(%[m])\n\t"                                                                   \
    "addq %[c], %%rax\n\t"                                                                \
    "adcq $0, %%rdx\n\t"                                                                  \
    "addq %%rax, %[r2]\n\t"                                                               \
    "adcq $0, %%rdx\n\t"                                                                  \
    "movq %%rdx, %[c]\n\t"                                                                \
    "movq %[u], %%rax\n\t"                                                                \
    "mulq 24(%[m])\n\t"                                                                   \
    "addq %[c], %%rax\n\t"                                                                \
    "adcq $0, %%rdx\n\t"                                                                  \
    "addq %%rax, %[r3]\n\t"                                                               \
    "adcq $0, %%rdx\n\t"                                                                  \
    "addq %%rdx, %[r4]\n\t"                                                               \
    "adcq $0, %[r5]"

// One word step of Mul on x86-64: x5:x4..x0 = (x4..x0 + a * bi + u m) / 2^64
// with u = (x0 + a0 bi) n0; x0 is zero afterwards and the caller renames the
// words. GCC's code for the same steps on unsigned __int128 spills the
// carries to the stack.
#define FP256_MUL_STEP(bi, x0, x1, x2, x3, x4, x5)                                        \
    __asm__(                                                                              \
        "movq %[b], %%rax\n\t"                                                            \
        "mulq 0(%[a])\n\t"                                                                \
        "addq %%rax, %[r0]\n\t"                                                           \
        "adcq $0, %%rdx\n\t"                                                              \
        "movq %%rdx, %[c]\n\t"                                                            \
        "movq %[b], %%rax\n\t"                                                            \
        "mulq 8(%[a])\n\t"                                                                \
        "addq %[c], %%rax\n\t"                                                            \
        "adcq $0, %%rdx\n\t"                                                              \
        "addq %%rax, %[r1]\n\t"                                                           \
        "adcq $0, %%rdx\n\t"                                                              \
        "movq %%rdx, %[c]\n\t"                                                            \
        "movq %[b], %%rax\n\t"                                                            \
        "mulq 16(%[a])\n\t"                                                               \
        "addq %[c], %%rax\n\t"                                                            \
        "adcq $0, %%rdx\n\t"                                                              \
        "addq %%rax, %[r2]\n\t"                                                           \
        "adcq $0, %%rdx\n\t"                                                              \
        "movq %%rdx, %[c]\n\t"                                                            \
        "movq %[b], %%rax\n\t"                                                            \
        "mulq 24(%[a])\n\t"                                                               \
        "addq %[c], %%rax\n\t"                                                            \
        "adcq $0, %%rdx\n\t"                                                              \
        "addq %%rax, %[r3]\n\t"                                                           \
        "adcq $0, %%rdx\n\t"                                                              \
        "xorl %k[r5], %k[r5]\n\t"                                                         \
        "addq %%rdx, %[r4]\n\t"                                                           \
        "adcq $0, %[r5]\n\t"                                                              \
        FP256_REDUCE_TEXT                                                                 \
        : [r0] "+&r"(x0), [r1] "+&r"(x1), [r2] "+&r"(x2), [r3] "+&r"(x3), [r4] "+&r"(x4), \
          [r5] "=&r"(x5), [c] "=&r"(c), [u] "=&r"(u)                                      \
        : [b] "m"(bi), [a] "r"(a), [m] "r"(f.m), [n0] "m"(f.n0)                           \
        : "rax", "rdx", "cc", "memory")

void detail::MulMulq(const Modulus& f, uint64_t* out, const uint64_t* a, const uint64_t* b) {
    // Word by word: t += a * b[i], then t += u * m, which clears the low
    // word, and t moves down one word. t stays below 2^257 between the
    // steps, so its fifth word is 0 or 1 there.
    const uint64_t b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
    uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5, c, u;
    FP256_MUL_STEP(b0, t0, t1, t2, t3, t4, t5);
    FP256_MUL_STEP(b1, t1, t2, t3, t4, t5, t0);
    FP256_MUL_STEP(b2, t2, t3, t4, t5, t0, t1);
    FP256_MUL_STEP(b3, t3, t4, t5, t0, t1, t2);
    const uint64_t t[4] = {t4, t5, t0, t1};
    ReduceOnce(f, out, t, t2);
}

#undef FP256_MUL_STEP

// The step of MulMulq with mulx, adcx and adox: the low halves of the
// products go through the overflow flag's carry chain, the high halves
// through the carry flag's, so the two additions run side by side.
#define FP256_ADX_STEP(bi, x0, x1, x2, x3, x4, x5)                                        \
    __asm__(                                                                              \
        "movq %[b], %%rdx\n\t"                                                            \
        "xorl %%eax, %%eax\n\t"                                                           \
        "xorl %k[r5], %k[r5]\n\t"                                                         \
        "mulxq 0(%[a]), %[lo], %[hi]\n\t"                                                 \
        "adoxq %[lo], %[r0]\n\t"                                                          \
        "adcxq %[hi], %[r1]\n\t"                                                          \
        "mulxq 8(%[a]), %[lo], %[hi]\n\t"                                                 \
        "adoxq %[lo], %[r1]\n\t"                                                          \
        "adcxq %[hi], %[r2]\n\t"                                                          \
        "mulxq 16(%[a]), %[lo], %[hi]\n\t"                                                \
        "adoxq %[lo], %[r2]\n\t"                                                          \
        "adcxq %[hi], %[r3]\n\t"                                                          \
        "mulxq 24(%[a]), %[lo], %[hi]\n\t"                                                \
        "adoxq %[lo], %[r3]\n\t"                                                          \
        "adcxq %[hi], %[r4]\n\t"                                                          \
        "adoxq %%rax, %[r4]\n\t"                                                          \
        "adcxq %%rax, %[r5]\n\t"                                                          \
        "adoxq %%rax, %[r5]\n\t"                                                          \
        "movq %[r0], %%rdx\n\t"                                                           \
        "imulq %[n0], %%rdx\n\t"                                                          \
        "xorl %%eax, %%eax\n\t"                                                           \
        "mulxq 0(%[m]), %[lo], %[hi]\n\t"                                                 \
        "adoxq %[lo], %[r0]\n\t"                                                          \
        "adcxq %[hi], %[r1]\n\t"                                                          \
        "mulxq 8(%[m]), %[lo], %[hi]\n\t"                                                 \
        "adoxq %[lo], %[r1]\n\t"                                                          \
        "adcxq %[hi], %[r2]\n\t"                                                          \
        "mulxq 16(%[m]), %[lo], %[hi]\n\t"                                                \
        "adoxq %[lo], %[r2]\n\t"                                                          \
        "adcxq %[hi], %[r3]\n\t"                                                          \
        "mulxq 24(%[m]), %[lo], %[hi]\n\t"                                                \
        "adoxq %[lo], %[r3]\n\t"                                                          \
        "adcxq %[hi], %[r4]\n\t"                                                          \
        "adoxq %%rax, %[r4]\n\t"                                                          \
        "adcxq %%rax, %[r5]\n\t"                                                          \
        "adoxq %%rax, %[r5]"                                                              \
        : [r0] "+&r"(x0), [r1] "+&r"(x1), [r2] "+&r"(x2), [r3] "+&r"(x3), [r4] "+&r"(x4), \
          [r5] "=&r"(x5), [lo] "=&r"(lo), [hi] "=&r"(hi)                                  \
        : [b] "m"(bi), [a] "r"(a), [m] "r"(f.m), [n0] "m"(f.n0)                           \
        : "rax", "rdx", "cc", "memory")

void detail::MulAdx(const Modulus& f, uint64_t* out, const uint64_t* a, const uint64_t* b) {
    const uint64_t b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
    uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5, lo, hi;
    FP256_ADX_STEP(b0, t0, t1, t2, t3, t4, t5);
    FP256_ADX_STEP(b1, t1, t2, t3, t4, t5, t0);
    FP256_ADX_STEP(b2, t2, t3, t4, t5, t0, t1);
    FP256_ADX_STEP(b3, t3, t4, t5, t0, t1, t2);
    const uint64_t t[4] = {t4, t5, t0, t1};
    ReduceOnce(f, out, t, t2);
}

#undef FP256_ADX_STEP

namespace {

// 1 when the processor has mulx (BMI2) and adcx/adox (ADX), 0 when not, -1
// before the first look. Every caller that looks stores the same value.
int adx_state = -1;

__attribute__((noinline, cold)) int DetectAdx() {
    uint32_t eax, ebx, ecx, edx;
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(0), "c"(0));
    int v = 0;
    if (eax >= 7) {
        __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(7), "c"(0));
        const uint32_t bmi2 = 1u << 8, adx = 1u << 19;
        v = (ebx & (bmi2 | adx)) == (bmi2 | adx) ? 1 : 0;
    }
    __atomic_store_n(&adx_state, v, __ATOMIC_RELAXED);
    return v;
}

inline bool Adx() {
    const int v = __atomic_load_n(&adx_state, __ATOMIC_RELAXED);
    return (v < 0 ? DetectAdx() : v) != 0;
}

}  // namespace

bool detail::HaveAdx() {
    return Adx();
}

void Mul(const Modulus& f, uint64_t* out, const uint64_t* a, const uint64_t* b) {
    if (Adx()) {
        detail::MulAdx(f, out, a, b);
    } else {
        detail::MulMulq(f, out, a, b);
    }
}

// One reduction step on the window x4..x0 (x4 at most a few bits): x5:x4..x1
// = (x4..x0 + u m) / 2^64 with u = x0 n0.
#define FP256_REDUCE_STEP(x0, x1, x2, x3, x4, x5)                                         \
    __asm__(                                                                              \
        "xorl %k[r5], %k[r5]\n\t"                                                         \
        FP256_REDUCE_TEXT                                                                 \
        : [r0] "+&r"(x0), [r1] "+&r"(x1), [r2] "+&r"(x2), [r3] "+&r"(x3), [r4] "+&r"(x4), \
          [r5] "=&r"(x5), [c] "=&r"(c), [u] "=&r"(u)                                      \
        : [m] "r"(f.m), [n0] "m"(f.n0)                                                    \
        : "rax", "rdx", "cc", "memory")

void detail::SqrMulq(const Modulus& f, uint64_t* out, const uint64_t* a) {
    // The eight-word square: the cross products once, doubled, plus the
    // squares of the words. The cross products stay below 2^449, so
    // doubling them carries nothing out of w7.
    uint64_t w0, w1, w2, w3, w4, w5, w6, w7, t;
    __asm__(
        "movq 0(%[a]), %%rax\n\t"
        "mulq 8(%[a])\n\t"  // a0 a1
        "movq %%rax, %[w1]\n\t"
        "movq %%rdx, %[w2]\n\t"
        "movq 0(%[a]), %%rax\n\t"
        "mulq 16(%[a])\n\t"  // a0 a2
        "addq %%rax, %[w2]\n\t"
        "adcq $0, %%rdx\n\t"
        "movq %%rdx, %[w3]\n\t"
        "movq 0(%[a]), %%rax\n\t"
        "mulq 24(%[a])\n\t"  // a0 a3
        "addq %%rax, %[w3]\n\t"
        "adcq $0, %%rdx\n\t"
        "movq %%rdx, %[w4]\n\t"
        "movq 8(%[a]), %%rax\n\t"
        "mulq 16(%[a])\n\t"  // a1 a2
        "xorl %k[w5], %k[w5]\n\t"
        "addq %%rax, %[w3]\n\t"
        "adcq %%rdx, %[w4]\n\t"
        "adcq $0, %[w5]\n\t"
        "movq 8(%[a]), %%rax\n\t"
        "mulq 24(%[a])\n\t"  // a1 a3
        "xorl %k[w6], %k[w6]\n\t"
        "addq %%rax, %[w4]\n\t"
        "adcq %%rdx, %[w5]\n\t"
        "adcq $0, %[w6]\n\t"
        "movq 16(%[a]), %%rax\n\t"
        "mulq 24(%[a])\n\t"  // a2 a3
        "xorl %k[w7], %k[w7]\n\t"
        "addq %%rax, %[w5]\n\t"
        "adcq %%rdx, %[w6]\n\t"
        "adcq $0, %[w7]\n\t"
        "addq %[w1], %[w1]\n\t"  // times 2
        "adcq %[w2], %[w2]\n\t"
        "adcq %[w3], %[w3]\n\t"
        "adcq %[w4], %[w4]\n\t"
        "adcq %[w5], %[w5]\n\t"
        "adcq %[w6], %[w6]\n\t"
        "adcq %[w7], %[w7]\n\t"
        "movq 0(%[a]), %%rax\n\t"
        "mulq %%rax\n\t"  // a0^2
        "movq %%rax, %[w0]\n\t"
        "movq %%rdx, %[t]\n\t"
        "movq 8(%[a]), %%rax\n\t"
        "mulq %%rax\n\t"  // a1^2
        "addq %[t], %[w1]\n\t"
        "adcq %%rax, %[w2]\n\t"
        "adcq %%rdx, %[w3]\n\t"
        "sbbq %[t], %[t]\n\t"
        "movq 16(%[a]), %%rax\n\t"
        "mulq %%rax\n\t"  // a2^2
        "negq %[t]\n\t"
        "adcq %%rax, %[w4]\n\t"
        "adcq %%rdx, %[w5]\n\t"
        "sbbq %[t], %[t]\n\t"
        "movq 24(%[a]), %%rax\n\t"
        "mulq %%rax\n\t"  // a3^2
        "negq %[t]\n\t"
        "adcq %%rax, %[w6]\n\t"
        "adcq %%rdx, %[w7]"
        : [w0] "=&r"(w0), [w1] "=&r"(w1), [w2] "=&r"(w2), [w3] "=&r"(w3), [w4] "=&r"(w4),
          [w5] "=&r"(w5), [w6] "=&r"(w6), [w7] "=&r"(w7), [t] "=&r"(t)
        : [a] "r"(a)
        : "rax", "rdx", "cc", "memory");
    // Reduce the low half: (low + U m) / 2^256, at most m; then add the high
    // half and subtract m once when needed.
    uint64_t t0 = w0, t1 = w1, t2 = w2, t3 = w3, t4 = 0, t5, c, u;
    FP256_REDUCE_STEP(t0, t1, t2, t3, t4, t5);
    FP256_REDUCE_STEP(t1, t2, t3, t4, t5, t0);
    FP256_REDUCE_STEP(t2, t3, t4, t5, t0, t1);
    FP256_REDUCE_STEP(t3, t4, t5, t0, t1, t2);
    const uint64_t low[4] = {t4, t5, t0, t1};
    const uint64_t high[4] = {w4, w5, w6, w7};
    uint64_t sum[4];
    const uint64_t carry = Add4(sum, low, high) + t2;
    ReduceOnce(f, out, sum, carry);
}

#undef FP256_REDUCE_STEP
#undef FP256_REDUCE_TEXT

void Sqr(const Modulus& f, uint64_t* out, const uint64_t* a) {
    // With mulx and adx the general product is the faster square.
    if (Adx()) {
        detail::MulAdx(f, out, a, a);
    } else {
        detail::SqrMulq(f, out, a);
    }
}

#else

namespace {

// One Montgomery step on the five-word accumulator t4:t3..t0: t = (t + u m)
// / 2^64 with u = t0 n0, which makes the low word zero before the shift.
inline void ReduceStep(const Modulus& f, uint64_t& t0, uint64_t& t1, uint64_t& t2, uint64_t& t3,
                       uint64_t& t4) {
    const uint64_t u = t0 * f.n0;
    u128 c = static_cast<u128>(u) * f.m[0] + t0;
    c = static_cast<u128>(u) * f.m[1] + t1 + static_cast<uint64_t>(c >> 64);
    t0 = static_cast<uint64_t>(c);
    c = static_cast<u128>(u) * f.m[2] + t2 + static_cast<uint64_t>(c >> 64);
    t1 = static_cast<uint64_t>(c);
    c = static_cast<u128>(u) * f.m[3] + t3 + static_cast<uint64_t>(c >> 64);
    t2 = static_cast<uint64_t>(c);
    c = static_cast<u128>(t4) + static_cast<uint64_t>(c >> 64);
    t3 = static_cast<uint64_t>(c);
    t4 = static_cast<uint64_t>(c >> 64);
}

}  // namespace

void Mul(const Modulus& f, uint64_t* out, const uint64_t* a, const uint64_t* b) {
    // Word by word: t += a * b[i], then t += u * m, which clears the low
    // word, and t moves down one word. t stays below 2^257 between the
    // steps, so the top word is 0 or 1 there.
    const uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t bi = b[i];
        u128 c = static_cast<u128>(a0) * bi + t0;
        t0 = static_cast<uint64_t>(c);
        c = static_cast<u128>(a1) * bi + t1 + static_cast<uint64_t>(c >> 64);
        t1 = static_cast<uint64_t>(c);
        c = static_cast<u128>(a2) * bi + t2 + static_cast<uint64_t>(c >> 64);
        t2 = static_cast<uint64_t>(c);
        c = static_cast<u128>(a3) * bi + t3 + static_cast<uint64_t>(c >> 64);
        t3 = static_cast<uint64_t>(c);
        c = static_cast<u128>(t4) + static_cast<uint64_t>(c >> 64);
        t4 = static_cast<uint64_t>(c);
        uint64_t t5 = static_cast<uint64_t>(c >> 64);
        // The reduction step, with the sixth word folded in afterwards.
        ReduceStep(f, t0, t1, t2, t3, t4);
        t4 += t5;
    }
    const uint64_t t[4] = {t0, t1, t2, t3};
    ReduceOnce(f, out, t, t4);
}

void Sqr(const Modulus& f, uint64_t* out, const uint64_t* a) {
    // The eight-word square: cross products once, doubled, plus the
    // squares of the words; then four reduction steps.
    const uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    uint64_t w1, w2, w3, w4, w5, w6, w7;
    u128 c = static_cast<u128>(a0) * a1;
    w1 = static_cast<uint64_t>(c);
    c = static_cast<u128>(a0) * a2 + static_cast<uint64_t>(c >> 64);
    w2 = static_cast<uint64_t>(c);
    c = static_cast<u128>(a0) * a3 + static_cast<uint64_t>(c >> 64);
    w3 = static_cast<uint64_t>(c);
    w4 = static_cast<uint64_t>(c >> 64);
    c = static_cast<u128>(a1) * a2 + w3;
    w3 = static_cast<uint64_t>(c);
    c = static_cast<u128>(a1) * a3 + w4 + static_cast<uint64_t>(c >> 64);
    w4 = static_cast<uint64_t>(c);
    w5 = static_cast<uint64_t>(c >> 64);
    c = static_cast<u128>(a2) * a3 + w5;
    w5 = static_cast<uint64_t>(c);
    w6 = static_cast<uint64_t>(c >> 64);
    // Double: w7:w1 = 2 (w6:w1).
    w7 = w6 >> 63;
    w6 = (w6 << 1) | (w5 >> 63);
    w5 = (w5 << 1) | (w4 >> 63);
    w4 = (w4 << 1) | (w3 >> 63);
    w3 = (w3 << 1) | (w2 >> 63);
    w2 = (w2 << 1) | (w1 >> 63);
    w1 <<= 1;
    // Add the squares.
    c = static_cast<u128>(a0) * a0;
    uint64_t w0 = static_cast<uint64_t>(c);
    uint64_t hi = static_cast<uint64_t>(c >> 64);
    c = static_cast<u128>(w1) + hi;
    w1 = static_cast<uint64_t>(c);
    u128 sq = static_cast<u128>(a1) * a1;
    c = static_cast<u128>(w2) + static_cast<uint64_t>(sq) + static_cast<uint64_t>(c >> 64);
    w2 = static_cast<uint64_t>(c);
    c = static_cast<u128>(w3) + static_cast<uint64_t>(sq >> 64) + static_cast<uint64_t>(c >> 64);
    w3 = static_cast<uint64_t>(c);
    sq = static_cast<u128>(a2) * a2;
    c = static_cast<u128>(w4) + static_cast<uint64_t>(sq) + static_cast<uint64_t>(c >> 64);
    w4 = static_cast<uint64_t>(c);
    c = static_cast<u128>(w5) + static_cast<uint64_t>(sq >> 64) + static_cast<uint64_t>(c >> 64);
    w5 = static_cast<uint64_t>(c);
    sq = static_cast<u128>(a3) * a3;
    c = static_cast<u128>(w6) + static_cast<uint64_t>(sq) + static_cast<uint64_t>(c >> 64);
    w6 = static_cast<uint64_t>(c);
    w7 += static_cast<uint64_t>(sq >> 64) + static_cast<uint64_t>(c >> 64);
    // Reduce the low half in place: after four steps t0..t3, t4 hold
    // (square + U m) / 2^256 minus the high half, which is added last.
    uint64_t t0 = w0, t1 = w1, t2 = w2, t3 = w3, t4 = 0;
    for (int i = 0; i < 4; ++i) {
        ReduceStep(f, t0, t1, t2, t3, t4);
    }
    // (low + U m) / 2^256 is at most m; with the high half added the sum
    // stays below 2^257, and below 2m when the square is below m R.
    c = static_cast<u128>(t0) + w4;
    t0 = static_cast<uint64_t>(c);
    c = static_cast<u128>(t1) + w5 + static_cast<uint64_t>(c >> 64);
    t1 = static_cast<uint64_t>(c);
    c = static_cast<u128>(t2) + w6 + static_cast<uint64_t>(c >> 64);
    t2 = static_cast<uint64_t>(c);
    c = static_cast<u128>(t3) + w7 + static_cast<uint64_t>(c >> 64);
    t3 = static_cast<uint64_t>(c);
    t4 += static_cast<uint64_t>(c >> 64);
    const uint64_t t[4] = {t0, t1, t2, t3};
    ReduceOnce(f, out, t, t4);
}

#endif

void Power(const Modulus& f, uint64_t* out, const uint64_t* base, const uint64_t* e) {
    // Sliding windows of up to four bits over the odd powers b, b^3, ...,
    // b^15. The base is reduced first (a product with R mod m), so that every
    // step works on numbers below m.
    uint64_t r[4], odd[8][4];
    // R mod m = (2^256 - m) mod m.
    uint64_t mont_one[4];
    const uint64_t zero[4] = {0, 0, 0, 0};
    Sub4(mont_one, zero, f.m);
    ModMod(f, mont_one);
    Mul(f, odd[0], base, mont_one);
    Sqr(f, r, odd[0]);
    for (int i = 1; i < 8; ++i) {
        Mul(f, odd[i], odd[i - 1], r);
    }
    auto bit = [e](int i) { return static_cast<unsigned>(e[i / 64] >> (i % 64)) & 1; };
    int i = 255;
    while (i >= 0 && !bit(i)) {
        --i;
    }
    Copy(r, mont_one, 4);
    bool started = false;
    while (i >= 0) {
        if (!bit(i)) {
            Sqr(f, r, r);
            --i;
            continue;
        }
        int j = i >= 3 ? i - 3 : 0;
        while (!bit(j)) {
            ++j;
        }
        unsigned val = 0;
        for (int k = i; k >= j; --k) {
            val = val << 1 | bit(k);
        }
        if (started) {
            for (int k = i; k >= j; --k) {
                Sqr(f, r, r);
            }
            Mul(f, r, r, odd[val >> 1]);
        } else {
            Copy(r, odd[val >> 1], 4);
            started = true;
        }
        i = j - 1;
    }
    Copy(out, r, 4);
}

void ModMod(const Modulus& f, uint64_t* a) {
    // Shift-and-subtract long division: m << s for s from the largest shift
    // that keeps it within 256 bits down to 0, each subtracted when it fits.
    const uint64_t* m = f.m;
    int top = 3;
    while (top > 0 && m[top] == 0) {
        --top;
    }
    int bits = top * 64;
    for (uint64_t w = m[top]; w != 0; w >>= 1) {
        ++bits;
    }
    for (int s = 256 - bits; s >= 0; --s) {
        uint64_t t[4], d[4];
        const int ws = s / 64;
        const int bs = s % 64;
        for (int i = 0; i < 4; ++i) {
            const int j = i - ws;
            const uint64_t lo = j >= 0 ? m[j] : 0;
            const uint64_t lower = j >= 1 ? m[j - 1] : 0;
            t[i] = bs == 0 ? lo : (lo << bs) | (lower >> (64 - bs));
        }
        const uint64_t mask = Opaque(Sub4(d, a, t)) - 1;  // all-ones: a >= t
        for (int i = 0; i < 4; ++i) {
            a[i] = (d[i] & mask) | (a[i] & ~mask);
        }
    }
}

}  // namespace fp256

namespace {

struct Ctx {
    fp256::Modulus f;
    explicit Ctx(const MontgomeryModulus* ctx) { fp256::Init(&f, ctx); }
};

}  // namespace

void C256MontMult(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a,
                  const uint32_t* b) {
    const Ctx c(ctx);
    uint64_t x[4], y[4];
    fp256::Load(x, a);
    fp256::Load(y, b);
    fp256::Mul(c.f, x, x, y);
    fp256::Store(out, x);
}

void C256MontQuad(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a) {
    const Ctx c(ctx);
    uint64_t x[4];
    fp256::Load(x, a);
    fp256::Sqr(c.f, x, x);
    fp256::Store(out, x);
}

void C256MontPower(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* base,
                   const uint32_t* e) {
    const Ctx c(ctx);
    uint64_t x[4], y[4];
    fp256::Load(x, base);
    fp256::Load(y, e);
    fp256::Power(c.f, x, x, y);
    fp256::Store(out, x);
}

void C256MontOne(const MontgomeryModulus* ctx, uint32_t* out) {
    C256MontMult(ctx, out, ctx->r2, one);
}

void C256AddMod(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a, const uint32_t* b) {
    const Ctx c(ctx);
    uint64_t x[4], y[4];
    fp256::Load(x, a);
    fp256::Load(y, b);
    fp256::Add(c.f, x, x, y);
    fp256::Store(out, x);
}

void C256SubMod(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a, const uint32_t* b) {
    const Ctx c(ctx);
    uint64_t x[4], y[4];
    fp256::Load(x, a);
    fp256::Load(y, b);
    fp256::Sub(c.f, x, x, y);
    fp256::Store(out, x);
}

void C256Mul2Mod(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a) {
    C256AddMod(ctx, out, a, a);
}

void C256Div2Mod(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a) {
    const Ctx c(ctx);
    uint64_t x[4];
    fp256::Load(x, a);
    fp256::Half(c.f, x, x);
    fp256::Store(out, x);
}

void C256ModMod(const MontgomeryModulus* ctx, uint32_t* a) {
    const Ctx c(ctx);
    uint64_t x[4];
    fp256::Load(x, a);
    fp256::ModMod(c.f, x);
    fp256::Store(a, x);
}

int32_t C256ValidateMod(const MontgomeryModulus* ctx, const uint32_t* a) {
    const Ctx c(ctx);
    uint64_t x[4], d[4];
    fp256::Load(x, a);
    if (fp256::IsZero(x) || !fp256::Sub4(d, x, c.f.m)) {
        return 1;
    }
    return 0;
}
