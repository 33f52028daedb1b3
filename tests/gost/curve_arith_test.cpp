// Montgomery arithmetic and the word routines, against libgcrypt.
#include <gtest/gtest.h>

#include <vector>

#include "curve_test_util.h"
#include "gost/fp256.h"
#include "gost/mtmem32_64.h"
#include "gost/mtmntmul256c.h"

using namespace curvetest;

namespace {

// Every distinct modulus the library carries, plus the test curve's.
std::vector<std::pair<const char*, const MontgomeryModulus*>> Moduli() {
    static OwnedParamSet test_curve(TestCurve(), 0);
    std::vector<std::pair<const char*, const MontgomeryModulus*>> v;
    for (int nid : {840, 841, 842, 1148}) {
        const R3410ParamSet* ps = R34101_SelectParams(nid);
        v.push_back({ps->name, &ps->p});
        v.push_back({ps->name, &ps->q});
    }
    v.push_back({"test curve", &test_curve.get()->p});
    v.push_back({"test curve", &test_curve.get()->q});
    return v;
}

Mpi ModOf(const MontgomeryModulus* ctx) {
    return Mpi::FromNum(NumOf(ctx->m));
}

TEST(CurveArith, MontgomeryOperationsMatchBigNumbers) {
    std::mt19937_64 rng(1);
    for (auto [name, ctx] : Moduli()) {
        SCOPED_TRACE(name);
        const Mpi m = ModOf(ctx);
        const Mpi r = Pow(Mpi::FromUint(2), Mpi::FromUint(256), m);
        const Mpi r_inv = Pow(r, Mpi::FromNum(NumOf(ctx->m_minus_2)), m);
        for (int i = 0; i < 50; ++i) {
            Num an = RandomBelow(rng, m), bn = RandomBelow(rng, m);
            if (i == 0) {
                an = SubMod(Mpi::FromUint(0), Mpi::FromUint(1), m).ToNum();  // m - 1
                bn = an;
            }
            const Mpi a = Mpi::FromNum(an), b = Mpi::FromNum(bn);
            Words aw = WordsOf(an), bw = WordsOf(bn), out{};

            C256MontMult(ctx, out.data(), aw.data(), bw.data());
            EXPECT_EQ(NumOf(out.data()), MulMod(MulMod(a, b, m), r_inv, m).ToNum());
            C256MontQuad(ctx, out.data(), aw.data());
            EXPECT_EQ(NumOf(out.data()), MulMod(MulMod(a, a, m), r_inv, m).ToNum());
            C256AddMod(ctx, out.data(), aw.data(), bw.data());
            EXPECT_EQ(NumOf(out.data()), AddMod(a, b, m).ToNum());
            C256SubMod(ctx, out.data(), aw.data(), bw.data());
            EXPECT_EQ(NumOf(out.data()), SubMod(a, b, m).ToNum());
            C256Mul2Mod(ctx, out.data(), aw.data());
            EXPECT_EQ(NumOf(out.data()), AddMod(a, a, m).ToNum());
            C256Div2Mod(ctx, out.data(), aw.data());
            EXPECT_EQ(AddMod(Mpi::FromNum(NumOf(out.data())), Mpi::FromNum(NumOf(out.data())), m),
                      a);

            // Exponentiation in Montgomery form: (a R)^e R^(1-e) = a^e R.
            Num en = RandomNum(rng);
            Words am{}, ew = WordsOf(en);
            C256MontMult(ctx, am.data(), aw.data(), ctx->r2);
            C256MontPower(ctx, out.data(), am.data(), ew.data());
            EXPECT_EQ(NumOf(out.data()), MulMod(Pow(a, Mpi::FromNum(en), m), r, m).ToNum());

            // Any 256-bit number reduces.
            Num big = RandomNum(rng);
            Words bigw = WordsOf(big);
            C256ModMod(ctx, bigw.data());
            EXPECT_EQ(NumOf(bigw.data()), Mod(Mpi::FromNum(big), m).ToNum());

            // Outputs may overlap the inputs.
            Words same = aw;
            C256MontMult(ctx, same.data(), same.data(), bw.data());
            C256MontMult(ctx, out.data(), aw.data(), bw.data());
            EXPECT_EQ(same, out);
        }
    }
}

#if defined(__x86_64__) && !defined(ZORV_FP256_PORTABLE)
// The product and square have two x86-64 forms, chosen by the processor:
// both give the results of the portable operations above.
TEST(CurveArith, ProcessorFormsAgree) {
    std::mt19937_64 rng(2);
    for (auto [name, ctx] : Moduli()) {
        SCOPED_TRACE(name);
        fp256::Modulus f;
        fp256::Init(&f, ctx);
        for (int i = 0; i < 200; ++i) {
            // Reduced numbers, and any 256-bit numbers (one factor below m).
            Words aw = WordsOf(RandomNum(rng)), bw = WordsOf(RandomNum(rng));
            if (i < 4) {
                aw.fill(0xffffffff);
                bw = WordsOf(NumOf(ctx->m_minus_2));
                bw[0] += (i & 1);  // m - 2, m - 1
            }
            if (i % 2 == 0) {
                C256ModMod(ctx, aw.data());
            }
            C256ModMod(ctx, bw.data());
            uint64_t a[4], b[4], got[4];
            fp256::Load(a, aw.data());
            fp256::Load(b, bw.data());
            Words want{};
            C256MontMult(ctx, want.data(), aw.data(), bw.data());
            Words got_w{};
            fp256::detail::MulMulq(f, got, a, b);
            fp256::Store(got_w.data(), got);
            EXPECT_EQ(got_w, want) << i;
            if (fp256::detail::HaveAdx()) {
                fp256::detail::MulAdx(f, got, a, b);
                fp256::Store(got_w.data(), got);
                EXPECT_EQ(got_w, want) << i;
            }
            C256MontMult(ctx, want.data(), aw.data(), aw.data());
            fp256::detail::SqrMulq(f, got, a);
            fp256::Store(got_w.data(), got);
            EXPECT_EQ(got_w, want) << i;
        }
    }
}
#endif

TEST(CurveArith, PowerOneAndReductionEdges) {
    for (auto [name, ctx] : Moduli()) {
        SCOPED_TRACE(name);
        const Mpi m = ModOf(ctx);
        const Num r_mod_m = Pow(Mpi::FromUint(2), Mpi::FromUint(256), m).ToNum();
        Words out{}, zero{}, base = WordsOf(NumFromHex("1234"));
        C256MontOne(ctx, out.data());
        EXPECT_EQ(NumOf(out.data()), r_mod_m);
        C256MontPower(ctx, out.data(), base.data(), zero.data());
        EXPECT_EQ(NumOf(out.data()), r_mod_m);

        Words all_ones;
        all_ones.fill(0xffffffff);
        C256ModMod(ctx, all_ones.data());
        EXPECT_EQ(NumOf(all_ones.data()), Mod(Mpi::FromHex(std::string(64, 'F')), m).ToNum());
        Words mw = WordsOf(NumOf(ctx->m));
        C256ModMod(ctx, mw.data());
        EXPECT_EQ(mw, Words{});
    }
}

TEST(CurveArith, ValidateModAcceptsOnlyOneToMMinusOne) {
    const MontgomeryModulus* ctx = &R34101_SelectParams(1148)->q;
    const Mpi m = ModOf(ctx);
    struct Case {
        Mpi value;
        int32_t want;
    } cases[] = {
        {Mpi::FromUint(0), 1},
        {Mpi::FromUint(1), 0},
        {SubMod(Mpi::FromUint(0), Mpi::FromUint(1), m), 0},
        {m, 1},
        {Mpi::FromHex(std::string(64, 'F')), 1},
    };
    for (const Case& c : cases) {
        Words w = WordsOf(c.value.ToNum());
        EXPECT_EQ(C256ValidateMod(ctx, w.data()), c.want) << HexOf(c.value.ToNum());
    }
}

TEST(CurveArith, WordRoutines) {
    uint64_t a[4] = {1, 2, 3, 4};
    uint64_t b[4];
    MemCpyDD(b, a, 4);
    EXPECT_EQ(MemCmpDD(a, b, 4), 0);
    struct Case {
        int index;  // word changed in b
        int32_t want;
    } cases[] = {{0, 4}, {1, 3}, {2, 2}, {3, 1}};
    for (const Case& c : cases) {
        MemCpyDD(b, a, 4);
        b[c.index] ^= 1ull << 63;
        EXPECT_EQ(MemCmpDD(a, b, 4), c.want) << c.index;
    }
    // Two differing words: the lowest one decides.
    b[0] ^= 1;
    EXPECT_EQ(MemCmpDD(a, b, 4), 4);

    uint64_t z[5] = {7, 7, 7, 7, 7};
    EXPECT_EQ(ChkZeroDD(z, 4), 0);
    MemClrDD(z, 4);
    EXPECT_EQ(ChkZeroDD(z, 4), 1);
    EXPECT_EQ(z[4], 7u);  // exactly n words

    uint64_t o[5] = {9, 9, 9, 9, 9};
    MemOneDD(o, 4);  // n + 1 words
    EXPECT_EQ(o[0], 1u);
    EXPECT_EQ(ChkZeroDD(o + 1, 4), 1);
    EXPECT_EQ(ChkOneDD(o, 4), 1);
    o[4] = 1;
    EXPECT_EQ(ChkOneDD(o, 4), 0);
    o[4] = 0;
    o[0] = 2;
    EXPECT_EQ(ChkOneDD(o, 4), 0);
}

}  // namespace
