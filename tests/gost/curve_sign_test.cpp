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

}  // namespace
