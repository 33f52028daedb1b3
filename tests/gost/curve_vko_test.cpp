// Key agreement: symmetry, the published scalar rule, nettle's VKO, and the
// refusal of bad peer points.
#include <gtest/gtest.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/gostdsa.h>

#include "curve_test_util.h"

using namespace curvetest;

namespace {

Num ScalarProduct(std::initializer_list<Mpi> factors, const Mpi& q) {
    Mpi r = Mpi::FromUint(1);
    for (const Mpi& f : factors)
        r = MulMod(r, f, q);
    return r.ToNum();
}

Num XOf(const Point& p) {
    Num x{};
    std::copy(p.begin(), p.begin() + 32, x.begin());
    return x;
}

unsigned Cofactor(const R3410ParamSet* ps) {
    return (ps->curve & 4) ? 4 : 1;
}

TEST(CurveVko, BothSidesAgreeOnTheExpectedPoint) {
    std::mt19937_64 rng(21);
    for (const ShippedSet& s : kShippedSets) {
        SCOPED_TRACE(s.gcrypt_name);
        const R3410ParamSet* ps = R34101_SelectParams(s.nid);
        const CurveNumbers c = GcryptCurve(s.gcrypt_name);
        const Mpi h = Mpi::FromUint(Cofactor(ps));
        Num d1 = RandomBelow(rng, c.q), d2 = RandomNum(rng);  // d2 not reduced
        Point q1{}, q2{};
        R3410_256_PubKey(ps, q1.data(), d1.data());
        R3410_256_PubKey(ps, q2.data(), d2.data());

        Num k12{}, k21{};
        ASSERT_EQ(R3410_256_ECDHE(ps, k12.data(), d1.data(), q2.data()), 0);
        ASSERT_EQ(R3410_256_ECDHE(ps, k21.data(), d2.data(), q1.data()), 0);
        EXPECT_EQ(k12, k21);
        const Mpi md1 = Mpi::FromNum(d1), md2 = Mpi::FromNum(d2);
        EXPECT_EQ(k12, XOf(GcryptMulBase(s.gcrypt_name, ScalarProduct({h, md1, md2}, c.q))));

        Num ukm = RandomNum(rng);
        Point s12{}, s21{};
        ASSERT_EQ(R3410_256_DHShareKey(ps, s12.data(), d1.data(), q2.data(), ukm.data()), 0);
        ASSERT_EQ(R3410_256_DHShareKey(ps, s21.data(), d2.data(), q1.data(), ukm.data()), 0);
        EXPECT_EQ(s12, s21);
        EXPECT_EQ(s12, GcryptMulBase(s.gcrypt_name,
                                     ScalarProduct({h, md1, md2, Mpi::FromNum(ukm)}, c.q)));

        // UKM 1 is the ECDHE form.
        ASSERT_EQ(
            R3410_256_DHShareKey(ps, s12.data(), d1.data(), q2.data(), NumFromHex("1").data()), 0);
        EXPECT_EQ(XOf(s12), k12);
    }
}

TEST(CurveVko, MulEPointMultipliesWithoutCofactor) {
    const R3410ParamSet* ps = R34101_SelectParams(1148);
    const CurveNumbers c = GcryptCurve("GOST2012-256-A");
    std::mt19937_64 rng(2);
    Num d = RandomBelow(rng, c.q), k = RandomNum(rng);
    Point q{}, got{};
    R3410_256_PubKey(ps, q.data(), d.data());
    R3410_256_MulEPoint(ps, got.data(), q.data(), k.data());
    EXPECT_EQ(got, GcryptMulBase("GOST2012-256-A",
                                 ScalarProduct({Mpi::FromNum(d), Mpi::FromNum(k)}, c.q)));
    R3410_256_MulEPoint(ps, got.data(), q.data(), Num{}.data());
    EXPECT_EQ(got, Point{});
}

TEST(CurveVko, MatchesNettleVko) {
    // nettle's VKO on gc256b, the CryptoPro-A curve: x || y of
    // (ukm * d) * Q, little-endian, as DHShareKey writes it.
    const R3410ParamSet* ps = R34101_SelectParams(840);
    const CurveNumbers c = GcryptCurve("GOST2001-CryptoPro-A");
    std::mt19937_64 rng(9);
    for (int i = 0; i < 4; ++i) {
        Num d1 = RandomBelow(rng, c.q), d2 = RandomBelow(rng, c.q);
        Num ukm{};
        for (int b = 0; b < 8; ++b)
            ukm[b] = static_cast<uint8_t>(rng());
        Point q2{};
        R3410_256_PubKey(ps, q2.data(), d2.data());

        mpz_t z, x, y;
        mpz_inits(z, x, y, nullptr);
        mpz_import(z, 32, -1, 1, 0, 0, d1.data());
        mpz_import(x, 32, -1, 1, 0, 0, q2.data());
        mpz_import(y, 32, -1, 1, 0, 0, q2.data() + 32);
        ecc_scalar key;
        ecc_point pub;
        ecc_scalar_init(&key, nettle_get_gost_gc256b());
        ecc_point_init(&pub, nettle_get_gost_gc256b());
        ASSERT_EQ(ecc_scalar_set(&key, z), 1);
        ASSERT_EQ(ecc_point_set(&pub, x, y), 1);
        Point theirs{};
        gostdsa_vko(&key, &pub, 8, ukm.data(), theirs.data());
        ecc_point_clear(&pub);
        ecc_scalar_clear(&key);
        mpz_clears(z, x, y, nullptr);

        Point ours{};
        ASSERT_EQ(R3410_256_DHShareKey(ps, ours.data(), d1.data(), q2.data(), ukm.data()), 0);
        EXPECT_EQ(ours, theirs);
    }
}

TEST(CurveVko, BadPeerPointsAreRefused) {
    for (const ShippedSet& s : kShippedSets) {
        SCOPED_TRACE(s.gcrypt_name);
        const R3410ParamSet* ps = R34101_SelectParams(s.nid);
        const CurveNumbers c = GcryptCurve(s.gcrypt_name);
        const Num p = c.p.ToNum();
        Point good{};
        Num d = NumFromHex("0123456789ABCDEF0123456789ABCDEF");
        R3410_256_PubKey(ps, good.data(), d.data());
        auto with = [&](int half, const Num& v) {
            Point pt = good;
            std::copy(v.begin(), v.end(), pt.begin() + 32 * half);
            return pt;
        };
        Mpi x_plus_p;
        gcry_mpi_add(x_plus_p.get(), Mpi::FromLe(good.data(), 32).get(), c.p.get());
        Num y_plus_1 = AddMod(Mpi::FromLe(good.data() + 32, 32), Mpi::FromUint(1), c.p).ToNum();
        struct Case {
            const char* what;
            Point peer;
        } cases[] = {
            {"identity (0, 0)", Point{}},
            {"x = p", with(0, p)},
            {"y = p", with(1, p)},
            {"x = 2^256 - 1", with(0, NumFromHex(std::string(64, 'F')))},
            {"off the curve", with(1, y_plus_1)},
        };
        std::vector<Case> all(std::begin(cases), std::end(cases));
        // The same point written with x + p, where that still fits.
        if (gcry_mpi_get_nbits(x_plus_p.get()) <= 256) {
            all.push_back({"x + p", with(0, x_plus_p.ToNum())});
        }
        for (const Case& k : all) {
            Num out32;
            out32.fill(0xAA);
            Point out64;
            out64.fill(0xAA);
            EXPECT_EQ(R3410_256_ECDHE(ps, out32.data(), d.data(), k.peer.data()), R3410_BAD_POINT)
                << k.what;
            EXPECT_EQ(out32, Num{}) << k.what;
            EXPECT_EQ(R3410_256_DHShareKey(ps, out64.data(), d.data(), k.peer.data(),
                                           NumFromHex("1").data()),
                      R3410_BAD_POINT)
                << k.what;
            EXPECT_EQ(out64, Point{}) << k.what;
        }
        Num out{};
        EXPECT_EQ(R3410_256_ECDHE(ps, out.data(), d.data(), good.data()), 0);
    }
}

TEST(CurveVko, SmallOrderPartsOfForgedPointsHaveNoEffect) {
    const R3410ParamSet* ps = R34101_SelectParams(1148);
    const CurveNumbers c = GcryptCurve("GOST2012-256-A");
    std::mt19937_64 rng(4);
    Num d1 = RandomBelow(rng, c.q), d2 = RandomBelow(rng, c.q);
    Point q2{};
    R3410_256_PubKey(ps, q2.data(), d2.data());
    Num want{};
    ASSERT_EQ(R3410_256_ECDHE(ps, want.data(), d1.data(), q2.data()), 0);
    for (int i = 0; i < 3; ++i) {
        Point t = SmallOrderPoint(ps, c, rng);
        Num out{};
        EXPECT_EQ(R3410_256_ECDHE(ps, out.data(), d1.data(), t.data()), R3410_BAD_POINT);
        // Q2 + T gives the same secret as Q2: nothing of d1 mod 4 shows.
        Point forged = GcryptAdd("GOST2012-256-A", q2, t);
        ASSERT_EQ(R3410_256_ECDHE(ps, out.data(), d1.data(), forged.data()), 0);
        EXPECT_EQ(out, want);
    }
}

}  // namespace
