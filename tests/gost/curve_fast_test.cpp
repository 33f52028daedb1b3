// The fast multiplications against the general one (R3410_256_MulEPoint,
// complete for any point and scalar): public keys and signatures from the
// base point tables, key agreement on the constant-time ladder, verification
// on variable-time windows; on the scalars where their shortcuts need care
// (around q, where the ladder's last addition meets equal points).
#include <gtest/gtest.h>

#include <vector>

#include "curve_test_util.h"
#include "gost/paramset_tables.h"

using namespace curvetest;

namespace {

struct SetUnderTest {
    const char* name;
    const R3410ParamSet* ps;
};

std::vector<SetUnderTest> AllSets() {
    static OwnedParamSet test_curve(TestCurve(), 0);
    std::vector<SetUnderTest> v;
    for (const R3410ParamSetEntry& e : ellipse) {
        v.push_back({e.params->name, e.params});
    }
    v.push_back({"test curve", test_curve.get()});
    return v;
}

Point Join(const Num& x, const Num& y) {
    Point p{};
    std::copy(x.begin(), x.end(), p.begin());
    std::copy(y.begin(), y.end(), p.begin() + 32);
    return p;
}

Num XOf(const Point& p) {
    Num x{};
    std::copy(p.begin(), p.begin() + 32, x.begin());
    return x;
}

// A number of the point code (Montgomery form, 32-bit words) as plain bytes.
Num Plain(const R3410ParamSet* ps, const uint32_t* mont) {
    uint32_t w[8];
    C256MontMult(&ps->p, w, mont, one);
    return NumOf(w);
}

Point BasePoint(const R3410ParamSet* ps) {
    return Join(Plain(ps, ps->base), Plain(ps, ps->base + 8));
}

Point GeneralMul(const R3410ParamSet* ps, const Point& pt, const Num& k) {
    Point out{};
    R3410_256_MulEPoint(ps, out.data(), pt.data(), k.data());
    return out;
}

Mpi QOf(const R3410ParamSet* ps) {
    return Mpi::FromNum(NumOf(ps->q.m));
}

// (a + d) mod 2^256.
Num Plus(const Num& a, int d) {
    Num r = a;
    int carry = d;
    for (size_t i = 0; i < r.size() && carry != 0; ++i) {
        int v = r[i] + carry;
        r[i] = static_cast<uint8_t>(v & 0xff);
        carry = v >> 8;  // arithmetic shift: -1 for a borrow
    }
    return r;
}

// 0, 1, 2, q - 32 .. q + 8, 2q - 1, 2^256 - 1, single top bits and a few
// random numbers.
std::vector<Num> EdgeScalars(const R3410ParamSet* ps, std::mt19937_64& rng) {
    const Num q = NumOf(ps->q.m);
    std::vector<Num> v = {Num{}, NumFromHex("1"), NumFromHex("2")};
    for (int d = -32; d <= 8; ++d) {
        v.push_back(Plus(q, d));
    }
    Mpi two_q;
    gcry_mpi_add(two_q.get(), QOf(ps).get(), QOf(ps).get());
    if (gcry_mpi_get_nbits(two_q.get()) <= 256) {
        v.push_back(Plus(two_q.ToNum(), -1));
    }
    v.push_back(NumFromHex(std::string(64, 'F')));
    for (int bit : {255, 254, 253, 252, 251}) {
        Num n{};
        n[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
        v.push_back(n);
    }
    for (int i = 0; i < 4; ++i) {
        v.push_back(RandomNum(rng));
    }
    return v;
}

TEST(CurveTables, EveryShippedCurveHasItsTable) {
    for (const ShippedSet& s : kShippedSets) {
        SCOPED_TRACE(s.gcrypt_name);
        const R3410ParamSet* ps = R34101_SelectParams(s.nid);
        const R3410BaseRow* rows = R3410FindBaseTable(ps);
        EXPECT_NE(rows, nullptr);
        // A record built from the published numbers finds the same table.
        OwnedParamSet copy(GcryptCurve(s.gcrypt_name), ps->curve);
        EXPECT_EQ(R3410FindBaseTable(copy.get()), rows);
    }
    OwnedParamSet test_curve(TestCurve(), 0);
    EXPECT_EQ(R3410FindBaseTable(test_curve.get()), nullptr);
}

TEST(CurveTables, RowsAreMultiplesOfTheBasePoint) {
    for (const ShippedSet& s : kShippedSets) {
        const R3410ParamSet* ps = R34101_SelectParams(s.nid);
        if (s.nid != 840 && s.nid != 841 && s.nid != 842 && s.nid != 1148) {
            continue;  // the other sets share these four curves
        }
        SCOPED_TRACE(s.gcrypt_name);
        const R3410BaseRow* rows = R3410FindBaseTable(ps);
        ASSERT_NE(rows, nullptr);
        const Mpi q = QOf(ps);
        Mpi sixteen_i = Mpi::FromUint(1);  // 16^i mod q
        for (int i = 0; i < kR3410BaseRows; ++i) {
            for (int j = 1; j <= 8; ++j) {
                const Num k = MulMod(sixteen_i, Mpi::FromUint(j), q).ToNum();
                uint32_t xy[16];
                for (int w = 0; w < 8; ++w) {
                    xy[2 * w] = static_cast<uint32_t>(rows[i][j - 1][w]);
                    xy[2 * w + 1] = static_cast<uint32_t>(rows[i][j - 1][w] >> 32);
                }
                ASSERT_EQ(Join(Plain(ps, xy), Plain(ps, xy + 8)), GcryptMulBase(s.gcrypt_name, k))
                    << "row " << i << ", " << j << " 16^" << i << " G";
            }
            sixteen_i = MulMod(sixteen_i, Mpi::FromUint(16), q);
        }
    }
}

TEST(CurveFast, PublicKeysAndSignaturesMatchTheGeneralMultiplication) {
    std::mt19937_64 rng(11);
    for (const SetUnderTest& set : AllSets()) {
        SCOPED_TRACE(set.name);
        const R3410ParamSet* ps = set.ps;
        const Mpi q = QOf(ps);
        const Point g = BasePoint(ps);
        const Num d = RandomBelow(rng, q);
        Point d_pub{};
        R3410_256_PubKey(ps, d_pub.data(), d.data());
        for (const Num& k : EdgeScalars(ps, rng)) {
            const Point want = GeneralMul(ps, g, k);
            Point pub{};
            R3410_256_PubKey(ps, pub.data(), k.data());
            EXPECT_EQ(pub, want) << HexOf(k);

            // The nonce k: r = x(k G) mod q, and the signature verifies. A
            // nonce of 0 mod q, or one that gives r = 0 (on CryptoPro-C the
            // base point has x = 0: k = +-1 mod q), is refused.
            const Num e = RandomNum(rng);
            const Num r = Mod(Mpi::FromNum(XOf(want)), q).ToNum();
            Point sig{};
            if (R3410_256_Sign(ps, sig.data(), e.data(), k.data(), d.data()) != 0) {
                EXPECT_EQ(r, Num{}) << HexOf(k);
                continue;
            }
            EXPECT_EQ(XOf(sig), r) << HexOf(k);
            EXPECT_EQ(R3410_256_Check(ps, e.data(), sig.data(), d_pub.data()), 0) << HexOf(k);
        }
    }
}

TEST(CurveFast, KeyAgreementMatchesTheGeneralMultiplication) {
    std::mt19937_64 rng(12);
    for (const SetUnderTest& set : AllSets()) {
        SCOPED_TRACE(set.name);
        const R3410ParamSet* ps = set.ps;
        Point peer{};
        R3410_256_PubKey(ps, peer.data(), RandomBelow(rng, QOf(ps)).data());
        // The key agreement clears the cofactor from the peer point.
        const Point cleared = (ps->curve & 4) ? GeneralMul(ps, peer, NumFromHex("4")) : peer;
        for (const Num& k : EdgeScalars(ps, rng)) {
            const Point want = GeneralMul(ps, cleared, k);
            Num out{};
            const int32_t rc = R3410_256_ECDHE(ps, out.data(), k.data(), peer.data());
            if (want == Point{}) {  // k = 0 mod q
                EXPECT_EQ(rc, R3410_BAD_POINT) << HexOf(k);
                EXPECT_EQ(out, Num{}) << HexOf(k);
            } else {
                EXPECT_EQ(rc, 0) << HexOf(k);
                EXPECT_EQ(out, XOf(want)) << HexOf(k);
            }
        }
    }
}

// A key with a part of order 2 or 4 (paramSetA, cofactor 4): the verification
// computes z1 G + z2 Q with that part included, as the general
// multiplication does.
TEST(CurveFast, VerificationWithASmallOrderPartInTheKey) {
    const R3410ParamSet* ps = R34101_SelectParams(1148);
    const char* curve = "GOST2012-256-A";
    const CurveNumbers c = GcryptCurve(curve);
    std::mt19937_64 rng(13);
    const Point g = BasePoint(ps);
    int accepted = 0, refused = 0;
    for (int round = 0; round < 8; ++round) {
        const Num d = RandomBelow(rng, c.q);
        Point pub{};
        R3410_256_PubKey(ps, pub.data(), d.data());
        const Point forged = GcryptAdd(curve, pub, SmallOrderPoint(ps, c, rng));
        const Num e = RandomBelow(rng, c.q);
        Point sig{};
        ASSERT_EQ(R3410_256_Sign(ps, sig.data(), e.data(), RandomBelow(rng, c.q).data(), d.data()),
                  0);
        // z1 = s / e, z2 = -r / e mod q.
        const Mpi r = Mpi::FromLe(sig.data(), 32), s = Mpi::FromLe(sig.data() + 32, 32);
        Mpi e_inv;
        gcry_mpi_invm(e_inv.get(), Mpi::FromNum(e).get(), c.q.get());
        const Num z1 = MulMod(s, e_inv, c.q).ToNum();
        const Num z2 = MulMod(SubMod(Mpi::FromUint(0), r, c.q), e_inv, c.q).ToNum();
        const Point sum = GcryptAdd(curve, GeneralMul(ps, g, z1), GeneralMul(ps, forged, z2));
        const Num x = Mod(Mpi::FromNum(XOf(sum)), c.q).ToNum();
        // The result names the lowest 64-bit word where x and r differ: 4
        // for the lowest word, 1 for the highest.
        int32_t want = 0;
        for (int w = 0; w < 4 && want == 0; ++w) {
            if (!std::equal(x.begin() + 8 * w, x.begin() + 8 * w + 8, sig.begin() + 8 * w)) {
                want = 4 - w;
            }
        }
        EXPECT_EQ(R3410_256_Check(ps, e.data(), sig.data(), forged.data()), want) << round;
        (want == 0 ? accepted : refused)++;
    }
    // z2 is a multiple of the small part's order now and then: both outcomes
    // occur with this seed.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
