// Test helpers for the curve code: little-endian numbers, libgcrypt big
// numbers as the reference, and parameter records built from published
// curve numbers.
#pragma once

#include <gcrypt.h>
#include <stdint.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "gost/mtell2012_256.h"
#include "gost/paramsets.h"

namespace curvetest {

using Num = std::array<uint8_t, 32>;    // least significant byte first
using Point = std::array<uint8_t, 64>;  // x then y
using Words = std::array<uint32_t, 8>;  // least significant word first

// Most-significant-first hex (as the standards print numbers) to LE bytes.
Num NumFromHex(std::string_view hex);
// LE bytes to most-significant-first hex, upper case, 2 * n digits.
std::string HexOf(const uint8_t* le, size_t n);
inline std::string HexOf(const Num& n) {
    return HexOf(n.data(), n.size());
}
Point PointFromHex(std::string_view x_hex, std::string_view y_hex);

Words WordsOf(const Num& n);
Num NumOf(const uint32_t* words);

// Owns a gcry_mpi_t.
class Mpi {
public:
    Mpi();
    explicit Mpi(gcry_mpi_t m) : m_(m) {}
    static Mpi FromLe(const uint8_t* le, size_t n);
    static Mpi FromNum(const Num& n) { return FromLe(n.data(), n.size()); }
    static Mpi FromHex(std::string_view hex);
    static Mpi FromUint(unsigned long v);
    Mpi(const Mpi& o);
    Mpi& operator=(const Mpi& o);
    ~Mpi();
    gcry_mpi_t get() const { return m_; }
    // Low 32 * 8 bits as LE bytes (the value must fit).
    Num ToNum() const;
    bool operator==(const Mpi& o) const { return gcry_mpi_cmp(m_, o.m_) == 0; }

private:
    gcry_mpi_t m_;
};

Mpi MulMod(const Mpi& a, const Mpi& b, const Mpi& m);
Mpi AddMod(const Mpi& a, const Mpi& b, const Mpi& m);
Mpi SubMod(const Mpi& a, const Mpi& b, const Mpi& m);
Mpi Mod(const Mpi& a, const Mpi& m);
Mpi Pow(const Mpi& a, const Mpi& e, const Mpi& m);

// The published numbers of a curve y^2 = x^3 + a x + b over p with base point
// (x, y) of prime order q.
struct CurveNumbers {
    Mpi p, q, a, b, x, y;
};
// The numbers of a libgcrypt named curve, e.g. "GOST2001-CryptoPro-A".
CurveNumbers GcryptCurve(const char* name);

// A parameter record built from curve numbers: the test-only form of the
// records the library ships.
class OwnedParamSet {
public:
    OwnedParamSet(const CurveNumbers& c, uint64_t curve_word);
    OwnedParamSet(const OwnedParamSet&) = delete;
    OwnedParamSet& operator=(const OwnedParamSet&) = delete;
    const R3410ParamSet* get() const { return &ps_; }

private:
    Words p_, p2_, pr2_, q_, q2_, qr2_, a_, b_;
    std::array<uint32_t, 24> base_;
    R3410ParamSet ps_;
};

// The GOST R 34.10-2001 test curve of RFC 7091 (a = 7).
const CurveNumbers& TestCurve();

// The libgcrypt curve name behind each shipped parameter set.
struct ShippedSet {
    int nid;
    const char* gcrypt_name;
    const char* openssl_paramset;  // -pkeyopt paramset: value
};
extern const ShippedSet kShippedSets[9];

// A uniformly random number in 1..m-1 from a seeded generator.
Num RandomBelow(std::mt19937_64& rng, const Mpi& m);
Num RandomNum(std::mt19937_64& rng);

}  // namespace curvetest

namespace curvetest {

// libgcrypt as a reference for whole operations on its named curves.
// Affine k * G of the named curve.
Point GcryptMulBase(const char* curve, const Num& k);
// x, y of P + Q on the named curve (both finite and distinct).
Point GcryptAdd(const char* curve, const Point& p, const Point& q);
// A GOST signature r || s (LE) of e with the private key d.
Point GcryptSign(const char* curve, const Num& d, const Num& e);
// True when libgcrypt accepts the GOST signature r || s (LE) of e under pub.
bool GcryptVerify(const char* curve, const Point& pub, const Num& e, const Point& sig);

// A point of order dividing 4 (not infinity) on paramSetA (c its numbers):
// q R for a random curve point R.
Point SmallOrderPoint(const R3410ParamSet* ps, const CurveNumbers& c, std::mt19937_64& rng);

}  // namespace curvetest
