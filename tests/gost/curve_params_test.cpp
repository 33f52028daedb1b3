// The shipped parameter sets: table, names, the published numbers (against
// libgcrypt's copies of the standards) and the properties of each curve.
#include <gtest/gtest.h>

#include <string>

#include "curve_test_util.h"

using namespace curvetest;

namespace {

struct Expected {
    int nid;
    const R3410ParamSet* record;
    const char* name;
    const char* oid;
    uint64_t curve;
    unsigned cofactor;
};

const Expected kExpected[] = {
    {840, &GostR3410_2001_CryptoPro_A_ParamSet, "id-GostR3410-2001-CryptoPro-A-ParamSet",
     "1.2.643.2.2.35.1", 1, 1},
    {841, &GostR3410_2001_CryptoPro_B_ParamSet, "id-GostR3410-2001-CryptoPro-B-ParamSet",
     "1.2.643.2.2.35.2", 1, 1},
    {842, &GostR3410_2001_CryptoPro_C_ParamSet, "id-GostR3410-2001-CryptoPro-C-ParamSet",
     "1.2.643.2.2.35.3", 1, 1},
    {843, &GostR3410_2001_CryptoPro_XchA_ParamSet, "id-GostR3410-2001-CryptoPro-XchA-ParamSet",
     "1.2.643.2.2.36.0", 1, 1},
    {844, &GostR3410_2001_CryptoPro_XchB_ParamSet, "id-GostR3410-2001-CryptoPro-XchB-ParamSet",
     "1.2.643.2.2.36.1", 1, 1},
    {1148, &tc26_gost_3410_2012_256_paramSetA, "id-tc26-gost-3410-2012-256-paramSetA",
     "1.2.643.7.1.2.1.1.1", 4, 4},
    {1184, &tc26_gost_3410_2012_256_paramSetB, "id-tc26-gost-3410-2012-256-paramSetB",
     "1.2.643.7.1.2.1.1.2", 1, 1},
    {1185, &tc26_gost_3410_2012_256_paramSetC, "id-tc26-gost-3410-2012-256-paramSetC",
     "1.2.643.7.1.2.1.1.3", 1, 1},
    {1186, &tc26_gost_3410_2012_256_paramSetD, "id-tc26-gost-3410-2012-256-paramSetD",
     "1.2.643.7.1.2.1.1.4", 1, 1},
};

TEST(CurveParams, TableAndSelection) {
    for (size_t i = 0; i < 9; ++i) {
        const Expected& x = kExpected[i];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(ellipse[i].nid, x.nid);
        EXPECT_EQ(ellipse[i].params, x.record);
        EXPECT_EQ(R34101_SelectParams(x.nid), x.record);
        EXPECT_STREQ(x.record->name, x.name);
        EXPECT_STREQ(x.record->oid, x.oid);
        EXPECT_EQ(x.record->curve, x.curve);
    }
    for (int nid : {0, -1, 999, 839, 845, 1147, 1149, 1187}) {
        EXPECT_EQ(R34101_SelectParams(nid), nullptr) << nid;
    }
}

std::string Hex(const uint32_t* w) {
    return HexOf(NumOf(w));
}

void ExpectSameNumbers(const R3410ParamSet* got, const R3410ParamSet* want) {
    for (auto [g, w] : {std::pair{&got->p, &want->p}, std::pair{&got->q, &want->q}}) {
        EXPECT_EQ(g->n0, w->n0);
        EXPECT_EQ(Hex(g->m), Hex(w->m));
        EXPECT_EQ(Hex(g->m_minus_2), Hex(w->m_minus_2));
        EXPECT_EQ(Hex(g->r2), Hex(w->r2));
    }
    EXPECT_EQ(Hex(got->a), Hex(want->a));
    EXPECT_EQ(Hex(got->b), Hex(want->b));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Hex(got->base + 8 * i), Hex(want->base + 8 * i)) << "base word group " << i;
    }
}

TEST(CurveParams, NumbersAreThePublishedOnes) {
    for (const ShippedSet& s : kShippedSets) {
        SCOPED_TRACE(s.gcrypt_name);
        const R3410ParamSet* ps = R34101_SelectParams(s.nid);
        ASSERT_NE(ps, nullptr);
        OwnedParamSet ref(GcryptCurve(s.gcrypt_name), ps->curve);
        ExpectSameNumbers(ps, ref.get());
    }
}

// p + 1 - 2 sqrt(p) <= h q <= p + 1 + 2 sqrt(p) (Hasse). As q > 4 sqrt(p),
// h q is then the only multiple of q that can be the number of points.
bool CofactorFits(const CurveNumbers& c, unsigned h) {
    Mpi hq, t, t2, four_p;
    gcry_mpi_mul_ui(hq.get(), c.q.get(), h);
    gcry_mpi_add_ui(t.get(), c.p.get(), 1);
    gcry_mpi_sub(t.get(), t.get(), hq.get());
    gcry_mpi_mul(t2.get(), t.get(), t.get());
    gcry_mpi_mul_ui(four_p.get(), c.p.get(), 4);
    Mpi q2;
    gcry_mpi_mul(q2.get(), c.q.get(), c.q.get());
    Mpi sixteen_p;
    gcry_mpi_mul_ui(sixteen_p.get(), c.p.get(), 16);
    return gcry_mpi_cmp(t2.get(), four_p.get()) <= 0 && gcry_mpi_cmp(q2.get(), sixteen_p.get()) > 0;
}

TEST(CurveParams, CurveEquationOrderAndCofactor) {
    for (const Expected& x : kExpected) {
        SCOPED_TRACE(x.name);
        const ShippedSet* s = nullptr;
        for (const ShippedSet& c : kShippedSets) {
            if (c.nid == x.nid)
                s = &c;
        }
        ASSERT_NE(s, nullptr);
        const CurveNumbers c = GcryptCurve(s->gcrypt_name);
        // The base point is on y^2 = x^3 + a x + b.
        Mpi lhs = MulMod(c.y, c.y, c.p);
        Mpi rhs = AddMod(MulMod(AddMod(MulMod(c.x, c.x, c.p), c.a, c.p), c.x, c.p), c.b, c.p);
        EXPECT_EQ(lhs, rhs);
        // a = -3 exactly when the record says so.
        bool a_minus_3 = AddMod(c.a, Mpi::FromUint(3), c.p) == Mpi::FromUint(0);
        EXPECT_EQ(a_minus_3, (x.record->curve & 1) != 0);
        // p and q are prime, q P is the point at infinity, and the cofactor.
        EXPECT_EQ(gcry_prime_check(c.p.get(), 0), 0);
        EXPECT_EQ(gcry_prime_check(c.q.get(), 0), 0);
        Words qw = WordsOf(c.q.ToNum());
        uint32_t pt[24];
        EC_PC_MONT_Mul(x.record, pt, x.record->base, qw.data());
        EXPECT_EQ(NumOf(pt + 16), Num{}) << "q P must have Z = 0";
        EXPECT_TRUE(CofactorFits(c, x.cofactor));
        if (x.cofactor != 1) {
            EXPECT_FALSE(CofactorFits(c, 1));
        }
    }
}

}  // namespace
