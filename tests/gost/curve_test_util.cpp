#include "curve_test_util.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace curvetest {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw std::invalid_argument("bad hex digit");
}

struct GcryptInit {
    GcryptInit() {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
};

void EnsureGcrypt() {
    static GcryptInit init;
}

}  // namespace

Num NumFromHex(std::string_view hex) {
    if (hex.size() > 64) {
        throw std::invalid_argument("number longer than 32 bytes");
    }
    Num n{};
    size_t byte = 0;
    for (size_t i = hex.size(); i > 0; i -= std::min<size_t>(i, 2), ++byte) {
        int lo = HexDigit(hex[i - 1]);
        int hi = i >= 2 ? HexDigit(hex[i - 2]) : 0;
        n[byte] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return n;
}

std::string HexOf(const uint8_t* le, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = n; i > 0; --i) {
        s += digits[le[i - 1] >> 4];
        s += digits[le[i - 1] & 15];
    }
    return s;
}

Point PointFromHex(std::string_view x_hex, std::string_view y_hex) {
    Point p{};
    Num x = NumFromHex(x_hex), y = NumFromHex(y_hex);
    std::copy(x.begin(), x.end(), p.begin());
    std::copy(y.begin(), y.end(), p.begin() + 32);
    return p;
}

Words WordsOf(const Num& n) {
    Words w{};
    for (int i = 0; i < 8; ++i) {
        w[i] = n[4 * i] | n[4 * i + 1] << 8 | n[4 * i + 2] << 16 | uint32_t(n[4 * i + 3]) << 24;
    }
    return w;
}

Num NumOf(const uint32_t* words) {
    Num n{};
    for (int i = 0; i < 32; ++i) {
        n[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    }
    return n;
}

Mpi::Mpi() : m_((EnsureGcrypt(), gcry_mpi_new(0))) {}
Mpi::Mpi(const Mpi& o) : m_(gcry_mpi_copy(o.m_)) {}
Mpi& Mpi::operator=(const Mpi& o) {
    if (this != &o) {
        gcry_mpi_set(m_, o.m_);
    }
    return *this;
}
Mpi::~Mpi() {
    gcry_mpi_release(m_);
}

Mpi Mpi::FromLe(const uint8_t* le, size_t n) {
    EnsureGcrypt();
    std::string be(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        be[i] = static_cast<char>(le[n - 1 - i]);
    }
    gcry_mpi_t m = nullptr;
    if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, be.data(), n, nullptr) != 0) {
        throw std::runtime_error("gcry_mpi_scan");
    }
    return Mpi(m);
}

Mpi Mpi::FromHex(std::string_view hex) {
    return FromNum(NumFromHex(hex));
}

Mpi Mpi::FromUint(unsigned long v) {
    EnsureGcrypt();
    return Mpi(gcry_mpi_set_ui(nullptr, v));
}

Num Mpi::ToNum() const {
    unsigned char be[64];
    size_t n = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, be, sizeof be, &n, m_) != 0 || n > 32) {
        throw std::runtime_error("number does not fit 32 bytes");
    }
    Num out{};
    for (size_t i = 0; i < n; ++i) {
        out[i] = be[n - 1 - i];
    }
    return out;
}

Mpi MulMod(const Mpi& a, const Mpi& b, const Mpi& m) {
    Mpi r;
    gcry_mpi_mulm(r.get(), a.get(), b.get(), m.get());
    return r;
}
Mpi AddMod(const Mpi& a, const Mpi& b, const Mpi& m) {
    Mpi r;
    gcry_mpi_addm(r.get(), a.get(), b.get(), m.get());
    return r;
}
Mpi SubMod(const Mpi& a, const Mpi& b, const Mpi& m) {
    Mpi r;
    gcry_mpi_subm(r.get(), a.get(), b.get(), m.get());
    return r;
}
Mpi Mod(const Mpi& a, const Mpi& m) {
    Mpi r;
    gcry_mpi_mod(r.get(), a.get(), m.get());
    return r;
}
Mpi Pow(const Mpi& a, const Mpi& e, const Mpi& m) {
    Mpi r;
    gcry_mpi_powm(r.get(), a.get(), e.get(), m.get());
    return r;
}

CurveNumbers GcryptCurve(const char* name) {
    EnsureGcrypt();
    gcry_ctx_t ctx = nullptr;
    if (gcry_mpi_ec_new(&ctx, nullptr, name) != 0) {
        throw std::runtime_error(std::string("libgcrypt lacks curve ") + name);
    }
    auto get = [&](const char* what) { return Mpi(gcry_mpi_ec_get_mpi(what, ctx, 1)); };
    CurveNumbers c{get("p"), get("n"), get("a"), get("b"), get("g.x"), get("g.y")};
    gcry_ctx_release(ctx);
    return c;
}

OwnedParamSet::OwnedParamSet(const CurveNumbers& c, uint64_t curve_word) {
    Mpi two = Mpi::FromUint(2);
    Mpi r_mod_p = Pow(two, Mpi::FromUint(256), c.p);
    auto words = [](const Mpi& m) { return WordsOf(m.ToNum()); };
    auto n0 = [&](const Mpi& m) {
        Mpi r64 = Mpi::FromHex("10000000000000000");
        Mpi inv;
        gcry_mpi_invm(inv.get(), m.get(), r64.get());
        Num n = SubMod(Mpi::FromUint(0), inv, r64).ToNum();
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) {
            v = v << 8 | n[i];
        }
        return v;
    };
    auto r2 = [&](const Mpi& m) { return Pow(two, Mpi::FromUint(512), m); };
    auto minus2 = [&](const Mpi& m) {
        Mpi r;
        gcry_mpi_sub_ui(r.get(), m.get(), 2);
        return r;
    };
    p_ = words(c.p);
    p2_ = words(minus2(c.p));
    pr2_ = words(r2(c.p));
    q_ = words(c.q);
    q2_ = words(minus2(c.q));
    qr2_ = words(r2(c.q));
    a_ = words(MulMod(c.a, r_mod_p, c.p));
    b_ = words(MulMod(c.b, r_mod_p, c.p));
    Words bx = words(MulMod(c.x, r_mod_p, c.p));
    Words by = words(MulMod(c.y, r_mod_p, c.p));
    Words bz = words(r_mod_p);
    std::copy(bx.begin(), bx.end(), base_.begin());
    std::copy(by.begin(), by.end(), base_.begin() + 8);
    std::copy(bz.begin(), bz.end(), base_.begin() + 16);
    ps_ = R3410ParamSet{"test",
                        "test",
                        curve_word,
                        {n0(c.p), p_.data(), p2_.data(), pr2_.data()},
                        {n0(c.q), q_.data(), q2_.data(), qr2_.data()},
                        a_.data(),
                        b_.data(),
                        base_.data()};
}

const CurveNumbers& TestCurve() {
    static const CurveNumbers c{
        Mpi::FromHex("8000000000000000000000000000000000000000000000000000000000000431"),
        Mpi::FromHex("8000000000000000000000000000000150FE8A1892976154C59CFC193ACCF5B3"),
        Mpi::FromUint(7),
        Mpi::FromHex("5FBFF498AA938CE739B8E022FBAFEF40563F6E6A3472FC2A514C0CE9DAE23B7E"),
        Mpi::FromUint(2),
        Mpi::FromHex("08E2A8A0E65147D4BD6316030E16D19C85C97F0A9CA267122B96ABBCEA7E8FC8"),
    };
    return c;
}

const ShippedSet kShippedSets[9] = {
    {840, "GOST2001-CryptoPro-A", "A"},     {841, "GOST2001-CryptoPro-B", "B"},
    {842, "GOST2001-CryptoPro-C", "C"},     {843, "GOST2001-CryptoPro-XchA", "XA"},
    {844, "GOST2001-CryptoPro-XchB", "XB"}, {1148, "GOST2012-256-A", "TCA"},
    {1184, "GOST2012-256-tc26-B", "TCB"},   {1185, "GOST2012-256-tc26-C", "TCC"},
    {1186, "GOST2012-256-tc26-D", "TCD"},
};

Num RandomNum(std::mt19937_64& rng) {
    Num n{};
    for (auto& b : n) {
        b = static_cast<uint8_t>(rng());
    }
    return n;
}

Num RandomBelow(std::mt19937_64& rng, const Mpi& m) {
    for (;;) {
        Num n = RandomNum(rng);
        Mpi v = Mpi::FromNum(n);
        if (gcry_mpi_cmp_ui(v.get(), 0) != 0 && gcry_mpi_cmp(v.get(), m.get()) < 0) {
            return n;
        }
        // Shrink toward the modulus size so the loop ends quickly.
        Mpi r = Mod(v, m);
        if (gcry_mpi_cmp_ui(r.get(), 0) != 0) {
            return r.ToNum();
        }
    }
}

}  // namespace curvetest

namespace curvetest {

namespace {

struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

Mpi SexpMpi(gcry_sexp_t s, const char* token) {
    gcry_sexp_t t = gcry_sexp_find_token(s, token, 0);
    if (!t)
        throw std::runtime_error(std::string("no token ") + token);
    Mpi m(gcry_sexp_nth_mpi(t, 1, GCRYMPI_FMT_USG));
    gcry_sexp_release(t);
    return m;
}

std::string UncompressedBe(const Point& p) {
    std::string s(1, '\x04');
    for (int i = 31; i >= 0; --i)
        s += static_cast<char>(p[i]);
    for (int i = 63; i >= 32; --i)
        s += static_cast<char>(p[i]);
    return s;
}

Point PointOfMpis(const Mpi& x, const Mpi& y) {
    Point out{};
    Num xn = x.ToNum(), yn = y.ToNum();
    std::copy(xn.begin(), xn.end(), out.begin());
    std::copy(yn.begin(), yn.end(), out.begin() + 32);
    return out;
}

Point AffineOf(gcry_mpi_point_t pt, gcry_ctx_t ctx) {
    Mpi x, y;
    if (gcry_mpi_ec_get_affine(x.get(), y.get(), pt, ctx) != 0) {
        throw std::runtime_error("point at infinity");
    }
    return PointOfMpis(x, y);
}

gcry_mpi_point_t PointOf(const Point& p) {
    Mpi x = Mpi::FromLe(p.data(), 32), y = Mpi::FromLe(p.data() + 32, 32);
    gcry_mpi_point_t pt = gcry_mpi_point_new(0);
    gcry_mpi_point_set(pt, x.get(), y.get(), Mpi::FromUint(1).get());
    return pt;
}

}  // namespace

Point GcryptMulBase(const char* curve, const Num& k) {
    gcry_ctx_t ctx = nullptr;
    if (gcry_mpi_ec_new(&ctx, nullptr, curve) != 0)
        throw std::runtime_error(curve);
    gcry_mpi_point_t g = gcry_mpi_ec_get_point("g", ctx, 1);
    gcry_mpi_point_t r = gcry_mpi_point_new(0);
    gcry_mpi_ec_mul(r, Mpi::FromNum(k).get(), g, ctx);
    Point out = AffineOf(r, ctx);
    gcry_mpi_point_release(g);
    gcry_mpi_point_release(r);
    gcry_ctx_release(ctx);
    return out;
}

Point GcryptAdd(const char* curve, const Point& p, const Point& q) {
    gcry_ctx_t ctx = nullptr;
    if (gcry_mpi_ec_new(&ctx, nullptr, curve) != 0)
        throw std::runtime_error(curve);
    gcry_mpi_point_t a = PointOf(p), b = PointOf(q), r = gcry_mpi_point_new(0);
    gcry_mpi_ec_add(r, a, b, ctx);
    Point out = AffineOf(r, ctx);
    gcry_mpi_point_release(a);
    gcry_mpi_point_release(b);
    gcry_mpi_point_release(r);
    gcry_ctx_release(ctx);
    return out;
}

Point GcryptSign(const char* curve, const Num& d, const Num& e) {
    Sexp key, data, sig;
    gcry_sexp_build(&key.s, nullptr, "(private-key(ecc(curve %s)(d %m)))", curve,
                    Mpi::FromNum(d).get());
    gcry_sexp_build(&data.s, nullptr, "(data(flags gost)(value %m))", Mpi::FromNum(e).get());
    if (gcry_pk_sign(&sig.s, data.s, key.s) != 0)
        throw std::runtime_error("gcry_pk_sign");
    return PointOfMpis(SexpMpi(sig.s, "r"), SexpMpi(sig.s, "s"));
}

bool GcryptVerify(const char* curve, const Point& pub, const Num& e, const Point& sig) {
    Sexp key, data, s;
    std::string q = UncompressedBe(pub);
    gcry_sexp_build(&key.s, nullptr, "(public-key(ecc(curve %s)(q %b)))", curve,
                    static_cast<int>(q.size()), q.data());
    gcry_sexp_build(&data.s, nullptr, "(data(flags gost)(value %m))", Mpi::FromNum(e).get());
    gcry_sexp_build(&s.s, nullptr, "(sig-val(gost(r %m)(s %m)))", Mpi::FromLe(sig.data(), 32).get(),
                    Mpi::FromLe(sig.data() + 32, 32).get());
    return gcry_pk_verify(s.s, data.s, key.s) == 0;
}

// A point of order dividing 4 on paramSetA: q R for a random curve point R.
Point SmallOrderPoint(const R3410ParamSet* ps, const CurveNumbers& c, std::mt19937_64& rng) {
    Mpi exp;  // (p + 1) / 4: square roots, as p = 3 mod 4
    gcry_mpi_add_ui(exp.get(), c.p.get(), 1);
    gcry_mpi_rshift(exp.get(), exp.get(), 2);
    for (;;) {
        Mpi x = Mpi::FromNum(RandomBelow(rng, c.p));
        Mpi rhs = AddMod(MulMod(AddMod(MulMod(x, x, c.p), c.a, c.p), x, c.p), c.b, c.p);
        Mpi y = Pow(rhs, exp, c.p);
        if (!(MulMod(y, y, c.p) == rhs))
            continue;
        Point r{}, t{};
        Num xn = x.ToNum(), yn = y.ToNum(), qn = c.q.ToNum();
        std::copy(xn.begin(), xn.end(), r.begin());
        std::copy(yn.begin(), yn.end(), r.begin() + 32);
        R3410_256_MulEPoint(ps, t.data(), r.data(), qn.data());
        if (t != Point{})
            return t;
    }
}

}  // namespace curvetest
