// Signatures: the published example, the verification results, and
// cross-checks with libgcrypt and nettle.
#include <gtest/gtest.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/gostdsa.h>

#include "curve_test_util.h"

using namespace curvetest;

namespace {

// RFC 7091 appendix A.1 (GOST R 34.10-2001 test curve).
const char* kD = "7A929ADE789BB9BE10ED359DD39A72C11B60961F49397EEE1D19CE9891EC3B28";
const char* kQx = "7F2B49E270DB6D90D8595BEC458B50C58585BA1D4E9B788F6689DBD8E56FD80B";
const char* kQy = "26F1B489D6701DD185C8413A977B3CBBAF64D1C593D26627DFFB101A87FF77DA";
const char* kE = "2DFBC1B372D89A1188C09C52E0EEC61FCE52032AB1022E8E67ECE6672B043EE5";
const char* kK = "77105C9B20BCD3122823C8CF6FCC7B956DE33814E95B7FE64FED924594DCEAB3";
const char* kR = "41AA28D2F1AB148280CD9ED56FEDA41974053554A42767B83AD043FD39DC0493";
const char* kS = "01456C64BA4642A1653C235A98A60249BCD6D3F746B631DF928014F6C5BF9C40";

TEST(CurveSign, PublishedExampleOnTheTestCurve) {
    OwnedParamSet ps(TestCurve(), 0);
    Num d = NumFromHex(kD);
    Point pub{};
    R3410_256_PubKey(ps.get(), pub.data(), d.data());
    EXPECT_EQ(pub, PointFromHex(kQx, kQy));

    Num e = NumFromHex(kE), k = NumFromHex(kK);
    Point sig{};
    ASSERT_EQ(R3410_256_Sign(ps.get(), sig.data(), e.data(), k.data(), d.data()), 0);
    EXPECT_EQ(HexOf(sig.data(), 32), kR);
    EXPECT_EQ(HexOf(sig.data() + 32, 32), kS);
    EXPECT_EQ(R3410_256_Check(ps.get(), e.data(), sig.data(), pub.data()), 0);
}

const R3410ParamSet* Set(int nid) {
    return R34101_SelectParams(nid);
}

Num QPlus(const Mpi& q, unsigned long k) {
    Mpi r;
    gcry_mpi_add_ui(r.get(), q.get(), k);
    return r.ToNum();
}

TEST(CurveSign, PublicKeyMatchesReferenceOnEverySet) {
    std::mt19937_64 rng(7);
    for (const ShippedSet& s : kShippedSets) {
        SCOPED_TRACE(s.gcrypt_name);
        const R3410ParamSet* ps = Set(s.nid);
        const CurveNumbers c = GcryptCurve(s.gcrypt_name);
        const Point base = PointFromHex(HexOf(c.x.ToNum()), HexOf(c.y.ToNum()));
        struct Case {
            const char* what;
            Num d;
            Point want;
        } cases[] = {
            {"d = 1", NumFromHex("1"), base},
            {"d = q + 1", QPlus(c.q, 1), base},
            {"d = 0", Num{}, Point{}},
            {"d = q", c.q.ToNum(), Point{}},
            {"d = 2^256 - 1", NumFromHex(std::string(64, 'F')),
             GcryptMulBase(s.gcrypt_name, NumFromHex(std::string(64, 'F')))},
        };
        for (const Case& k : cases) {
            Point pub{};
            pub.fill(0xAA);
            R3410_256_PubKey(ps, pub.data(), k.d.data());
            EXPECT_EQ(pub, k.want) << k.what;
        }
        for (int i = 0; i < 8; ++i) {
            Num d = RandomBelow(rng, c.q);
            Point pub{};
            R3410_256_PubKey(ps, pub.data(), d.data());
            EXPECT_EQ(pub, GcryptMulBase(s.gcrypt_name, d)) << HexOf(d);
        }
    }
}

TEST(CurveSign, SignaturesVerifyBothWaysWithReference) {
    std::mt19937_64 rng(11);
    for (const ShippedSet& s : kShippedSets) {
        SCOPED_TRACE(s.gcrypt_name);
        const R3410ParamSet* ps = Set(s.nid);
        const CurveNumbers c = GcryptCurve(s.gcrypt_name);
        for (int i = 0; i < 4; ++i) {
            Num d = RandomBelow(rng, c.q), e = RandomNum(rng), k = RandomBelow(rng, c.q);
            Point pub{}, sig{};
            R3410_256_PubKey(ps, pub.data(), d.data());
            ASSERT_EQ(R3410_256_Sign(ps, sig.data(), e.data(), k.data(), d.data()), 0);
            EXPECT_EQ(R3410_256_Check(ps, e.data(), sig.data(), pub.data()), 0);
            EXPECT_TRUE(GcryptVerify(s.gcrypt_name, pub, e, sig));

            Point theirs = GcryptSign(s.gcrypt_name, d, e);
            EXPECT_EQ(R3410_256_Check(ps, e.data(), theirs.data(), pub.data()), 0);
        }
    }
}

TEST(CurveSign, CheckResults) {
    const R3410ParamSet* ps = Set(1148);
    const CurveNumbers c = GcryptCurve("GOST2012-256-A");
    std::mt19937_64 rng(3);
    Num d = RandomBelow(rng, c.q), e = RandomNum(rng), k = RandomBelow(rng, c.q);
    Point pub{}, sig{};
    R3410_256_PubKey(ps, pub.data(), d.data());
    ASSERT_EQ(R3410_256_Sign(ps, sig.data(), e.data(), k.data(), d.data()), 0);

    // One bit of r changed in any of its words: the recomputed R no longer
    // matches, reported as the 64-bit word (4 lowest .. 1 highest) where R
    // and r first differ.
    for (int byte : {0, 13, 17, 31}) {
        Point bad = sig;
        bad[byte] ^= 0x02;
        int32_t rc = R3410_256_Check(ps, e.data(), bad.data(), pub.data());
        EXPECT_GE(rc, 1) << byte;
        EXPECT_LE(rc, 4) << byte;
    }
    // A changed hash or key fails without a range error.
    Num e2 = e;
    e2[5] ^= 1;
    EXPECT_GT(R3410_256_Check(ps, e2.data(), sig.data(), pub.data()), 0);

    // r or s outside 1..q-1.
    const Num q = c.q.ToNum();
    struct Range {
        const char* what;
        bool in_r;
        Num value;
    } ranges[] = {
        {"r = 0", true, Num{}},
        {"r = q", true, q},
        {"s = 0", false, Num{}},
        {"s = q", false, q},
        {"s = 2^256 - 1", false, NumFromHex(std::string(64, 'F'))},
    };
    for (const Range& r : ranges) {
        Point bad = sig;
        std::copy(r.value.begin(), r.value.end(), bad.begin() + (r.in_r ? 0 : 32));
        EXPECT_EQ(R3410_256_Check(ps, e.data(), bad.data(), pub.data()), -1) << r.what;
    }
}

TEST(CurveSign, SignRefusesZeroNonceAndTreatsZeroHashAsOne) {
    const R3410ParamSet* ps = Set(1148);
    const CurveNumbers c = GcryptCurve("GOST2012-256-A");
    Num d = NumFromHex("1D19CE9891EC3B28"), e = NumFromHex("77");
    Point sig{};
    for (const Num& k : {Num{}, c.q.ToNum()}) {
        EXPECT_EQ(R3410_256_Sign(ps, sig.data(), e.data(), k.data(), d.data()), -1);
    }
    // e = 0 and e = q sign as e = 1 does.
    Num k = NumFromHex("4FED924594DCEAB3");
    Point one_sig{}, other{};
    ASSERT_EQ(R3410_256_Sign(ps, one_sig.data(), NumFromHex("1").data(), k.data(), d.data()), 0);
    for (const Num& zero_e : {Num{}, c.q.ToNum()}) {
        ASSERT_EQ(R3410_256_Sign(ps, other.data(), zero_e.data(), k.data(), d.data()), 0);
        EXPECT_EQ(other, one_sig);
    }
    // A nonce above q signs as its residue does.
    ASSERT_EQ(R3410_256_Sign(ps, other.data(), NumFromHex("1").data(),
                             QPlus(c.q, 0x4FED924594DCEAB3ul).data(), d.data()),
              0);
    EXPECT_EQ(other, one_sig);
}

// nettle's GOST DSA on its gc256b curve (the CryptoPro-A curve).
class NettleKey {
public:
    explicit NettleKey(const Num& d) {
        mpz_init(z_);
        mpz_import(z_, d.size(), -1, 1, 0, 0, d.data());
        ecc_scalar_init(&key_, nettle_get_gost_gc256b());
        ecc_scalar_set(&key_, z_);
    }
    ~NettleKey() {
        ecc_scalar_clear(&key_);
        mpz_clear(z_);
    }
    const ecc_scalar* get() const { return &key_; }

private:
    mpz_t z_;
    ecc_scalar key_;
};

class NettlePoint {
public:
    explicit NettlePoint(const Point& p) {
        mpz_init(x_);
        mpz_init(y_);
        mpz_import(x_, 32, -1, 1, 0, 0, p.data());
        mpz_import(y_, 32, -1, 1, 0, 0, p.data() + 32);
        ecc_point_init(&pt_, nettle_get_gost_gc256b());
        ok_ = ecc_point_set(&pt_, x_, y_) == 1;
    }
    ~NettlePoint() {
        ecc_point_clear(&pt_);
        mpz_clear(x_);
        mpz_clear(y_);
    }
    bool ok() const { return ok_; }
    const ecc_point* get() const { return &pt_; }

private:
    mpz_t x_, y_;
    ecc_point pt_;
    bool ok_;
};

void NettleRandom(void* ctx, size_t n, uint8_t* out) {
    auto* rng = static_cast<std::mt19937_64*>(ctx);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>((*rng)());
}

Num NumOfMpz(const mpz_t z) {
    Num n{};
    size_t count = 0;
    mpz_export(n.data(), &count, -1, 1, 0, 0, z);
    return n;
}

TEST(CurveSign, SignaturesVerifyBothWaysWithNettle) {
    const R3410ParamSet* ps = Set(840);
    const CurveNumbers c = GcryptCurve("GOST2001-CryptoPro-A");
    std::mt19937_64 rng(5);
    for (int i = 0; i < 4; ++i) {
        Num d = RandomBelow(rng, c.q), e = RandomNum(rng), k = RandomBelow(rng, c.q);
        Point pub{}, sig{};
        R3410_256_PubKey(ps, pub.data(), d.data());
        NettleKey key(d);
        NettlePoint npub(pub);
        ASSERT_TRUE(npub.ok());

        ASSERT_EQ(R3410_256_Sign(ps, sig.data(), e.data(), k.data(), d.data()), 0);
        dsa_signature ns;
        dsa_signature_init(&ns);
        mpz_import(ns.r, 32, -1, 1, 0, 0, sig.data());
        mpz_import(ns.s, 32, -1, 1, 0, 0, sig.data() + 32);
        EXPECT_EQ(gostdsa_verify(npub.get(), e.size(), e.data(), &ns), 1);

        gostdsa_sign(key.get(), &rng, NettleRandom, e.size(), e.data(), &ns);
        Point theirs{};
        Num r = NumOfMpz(ns.r), s = NumOfMpz(ns.s);
        std::copy(r.begin(), r.end(), theirs.begin());
        std::copy(s.begin(), s.end(), theirs.begin() + 32);
        EXPECT_EQ(R3410_256_Check(ps, e.data(), theirs.data(), pub.data()), 0);
        dsa_signature_clear(&ns);
    }
}

}  // namespace
