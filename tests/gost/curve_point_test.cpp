// The special cases of the point operations, which the constant-time code
// settles by selection rather than by branches.
#include <gtest/gtest.h>

#include "curve_test_util.h"

using namespace curvetest;

namespace {

using Jac = std::array<uint32_t, 24>;

// Affine plain coordinates of a Jacobian point (zeros for infinity).
Point Affine(const R3410ParamSet* ps, const Jac& pt) {
    uint32_t x[8], zi[8], y[8];
    EC_PC2X_MONT(ps, x, pt.data());
    C256MontMult(&ps->p, x, x, one);
    // y = Y / Z^3
    C256MontPower(&ps->p, zi, pt.data() + 16, ps->p.m_minus_2);
    C256MontMult(&ps->p, y, zi, zi);
    C256MontMult(&ps->p, y, y, zi);
    C256MontMult(&ps->p, y, pt.data() + 8, y);
    C256MontMult(&ps->p, y, y, one);
    Point out{};
    Num xn = NumOf(x), yn = NumOf(y);
    std::copy(xn.begin(), xn.end(), out.begin());
    std::copy(yn.begin(), yn.end(), out.begin() + 32);
    return out;
}

bool AtInfinity(const Jac& pt) {
    return NumOf(pt.data() + 16) == Num{};
}

Jac Base(const R3410ParamSet* ps) {
    Jac b{};
    std::copy(ps->base, ps->base + 24, b.begin());
    return b;
}

TEST(CurvePoint, SpecialCasesOfDoublingAndAddition) {
    for (int nid : {840, 1148}) {  // a = -3 and general a
        const R3410ParamSet* ps = R34101_SelectParams(nid);
        SCOPED_TRACE(ps->name);
        const Jac p = Base(ps);
        Jac p2{}, p3{}, sum{}, neg = p;
        EC_PC_MONT_Double(ps, p2.data(), p.data());
        Words w3 = WordsOf(NumFromHex("3"));
        EC_PC_MONT_Mul(ps, p3.data(), p.data(), w3.data());
        uint32_t zero[8] = {};
        C256SubMod(&ps->p, neg.data() + 8, zero, p.data() + 8);

        // Doubling all zeros gives (1, 1, 0); (1, 1, 0) doubles to itself.
        Jac zeros{}, inf{};
        EC_PC_MONT_Double(ps, inf.data(), zeros.data());
        Jac expect_inf{};
        std::copy(ps->base + 16, ps->base + 24, expect_inf.begin());
        std::copy(ps->base + 16, ps->base + 24, expect_inf.begin() + 8);
        EXPECT_EQ(inf, expect_inf);
        EC_PC_MONT_Double(ps, sum.data(), inf.data());
        EXPECT_EQ(sum, expect_inf);

        struct Case {
            const char* what;
            Jac a, b;
            bool infinity;
            Point want;
        } cases[] = {
            {"P + P = 2P", p, p, false, Affine(ps, p2)},
            {"P + 2P = 3P", p, p2, false, Affine(ps, p3)},
            {"2P + P = 3P", p2, p, false, Affine(ps, p3)},
            {"O + P = P", inf, p, false, Affine(ps, p)},
            {"P + O = P", p, inf, false, Affine(ps, p)},
            {"O + O = O", inf, inf, true, Point{}},
            {"P + (-P) = O", p, neg, true, Point{}},
        };
        for (const Case& c : cases) {
            EC_PC_MONT_FullAdd(ps, sum.data(), c.a.data(), c.b.data());
            EXPECT_EQ(AtInfinity(sum), c.infinity) << c.what;
            if (!c.infinity) {
                EXPECT_EQ(Affine(ps, sum), c.want) << c.what;
            }
        }
        // The output may be an operand.
        sum = p;
        EC_PC_MONT_FullAdd(ps, sum.data(), sum.data(), p2.data());
        EXPECT_EQ(Affine(ps, sum), Affine(ps, p3));

        // k = 0 gives all zeros; k = 1 the point; k = q - 1 its negative.
        Words k0{}, k1 = WordsOf(NumFromHex("1"));
        EC_PC_MONT_Mul(ps, sum.data(), p.data(), k0.data());
        EXPECT_EQ(sum, Jac{});
        EC_PC_MONT_Mul(ps, sum.data(), p.data(), k1.data());
        EXPECT_EQ(Affine(ps, sum), Affine(ps, p));
        Words qm1 = WordsOf(NumOf(ps->q.m_minus_2));
        qm1[0] += 1;  // q - 1 (q is odd, so no carry)
        EC_PC_MONT_Mul(ps, sum.data(), p.data(), qm1.data());
        EXPECT_EQ(Affine(ps, sum), Affine(ps, neg));
    }
}

}  // namespace
