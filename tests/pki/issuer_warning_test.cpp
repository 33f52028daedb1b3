// The preferred issuer (against python's normalisation) and the marker file
// of the issuer warning.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

#include "certificate_module.h"
#include "common/zorv_globals.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

TEST(IssuerWarning, NormalisationEqualsPythonsSplitJoinUpper) {
    // The fixed names cover the empty name, blanks only, every kind of ASCII white space, and
    // bytes above 0x7F, which neither split words nor change case in Python's bytes methods.
    std::vector<std::string> names = {"", " ", "MirtCA Ext MacOS", "\t mirtca\n\vext\f\rmacos  ",
                                      "a\x80\xff b", "\xd0\x96 z"};
    // The fixed seed gives the same 200 names on every run, so a failure can be repeated.
    std::mt19937 random(7);
    const char alphabet[] = " \t\n\v\f\raZz\x80\xff\x01";
    for (int i = 0; i < 200; ++i) {
        std::string name;
        const int length = static_cast<int>(random() % 24);
        // About half of the characters come from the small alphabet, so that runs of white space
        // and letters are frequent; the rest may be any byte, zero included. The "- 1" leaves out
        // the literal's terminating zero.
        for (int j = 0; j < length; ++j)
            name += (random() % 2) ? alphabet[random() % (sizeof alphabet - 1)]
                                   : static_cast<char>(random() % 256);
        names.push_back(name);
    }
    std::string hexes;
    // Hex carries zero bytes, line feeds and invalid UTF-8 unharmed through the command line. The
    // quotes keep the empty name as an argument, without which the two lists would differ in
    // length.
    for (const std::string& name : names)
        hexes += " " + pki_test::Quote(pki_test::Hex(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
    // Splitting bytes without a separator breaks at runs of ASCII white space and drops it at both
    // ends, so " a \t b" becomes "A B".
    const std::string script =
        "import sys, json; print(json.dumps([b' '.join(bytes.fromhex(h).split()).upper().hex()"
        " for h in sys.argv[1:]]))";
    int status = -1;
    const nlohmann::json expected = nlohmann::json::parse(zorv_test::command_output(
        std::string(ZORV_PYTHON) + " -c " + pki_test::Quote(script) + hexes, &status));
    ASSERT_EQ(status, 0);
    ASSERT_EQ(expected.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string normalised = NormalizeIssuerCN(names[i]);
        EXPECT_EQ(pki_test::Hex(reinterpret_cast<const uint8_t*>(normalised.data()), normalised.size()),
                  expected[i].get<std::string>())
            << pki_test::Hex(reinterpret_cast<const uint8_t*>(names[i].data()), names[i].size());
    }
}

TEST(IssuerWarning, PreferredIssuerTable) {
    // The issuer must start with the preferred name as whole words after normalisation: more words
    // may follow, as in "2024 edition", but "MacOSX" runs on past the last word and is refused.
    const std::pair<const char*, bool> cases[] = {
        {"MirtCA Ext MacOS", true},
        {"mirtca ext macos", true},
        {"  MIRTCA\tEXT \n MacOS \r", true},
        {"MirtCA Ext MacOS 2024 edition", true},
        {"MirtCA Ext MacOS\tSub", true},
        {"MirtCA Ext MacOSX", false},
        {"MirtCA Ext MacO", false},
        {"MirtCA ExtMacOS", false},
        {"", false},
    };
    for (const auto& [name, preferred] : cases)
        EXPECT_EQ(IsPreferredCertIssuer(name), preferred) << name;
    // For another issuer the two numbers decide, 3 and 3 showing the profile and 3 and 4 hiding
    // it. With the preferred issuer the same 3 and 4 show it.
    EXPECT_TRUE(IsProfileShownInSettings("Other CA", 3, 3));
    EXPECT_FALSE(IsProfileShownInSettings("Other CA", 3, 4));
    EXPECT_TRUE(IsProfileShownInSettings("mirtca ext macos", 3, 4));
}

class IssuerMarker : public ::testing::Test {
protected:
    void SetUp() override {
        // settingsDir is a global from which the marker's path is built, so pointing it at a fresh
        // directory before each test keeps the tests from seeing each other's marker.
        snprintf(settingsDir, sizeof settingsDir, "%s", dir_.path().c_str());
    }
    std::string Marker() const { return dir_.file("cert_issuer_warning.shown"); }
    zorv_test::TempDir dir_;
};

TEST_F(IssuerMarker, RemembersTheLastKeyOnly) {
    EXPECT_EQ(CertIssuerWarningMarkerPath(), Marker());
    EXPECT_FALSE(IsCertIssuerWarningShown("A"));
    MarkCertIssuerWarningShown("A");
    EXPECT_EQ(zorv_test::read_file(Marker()), "A\n");
    EXPECT_TRUE(IsCertIssuerWarningShown("A"));
    EXPECT_FALSE(IsCertIssuerWarningShown("B"));
    // Marking a second key replaces the first one in the file, so "A" counts as not shown again.
    MarkCertIssuerWarningShown("B");
    EXPECT_TRUE(IsCertIssuerWarningShown("B"));
    EXPECT_FALSE(IsCertIssuerWarningShown("A"));
}

TEST_F(IssuerMarker, KeysWithALineFeedOrEmptyNeverReadAsShown) {
    MarkCertIssuerWarningShown("x\ny");
    // The key is read back as one line: after marking "x\ny" the file answers for "x", and the
    // full key can never match.
    EXPECT_FALSE(IsCertIssuerWarningShown("x\ny"));
    EXPECT_TRUE(IsCertIssuerWarningShown("x"));
    ::unlink(Marker().c_str());
    MarkCertIssuerWarningShown("");
    // An empty key must not even create the file, so an empty marker can't later be taken for a
    // match.
    EXPECT_FALSE(zorv_test::exists(Marker()));
    EXPECT_FALSE(IsCertIssuerWarningShown(""));
}

TEST_F(IssuerMarker, AnUnwritableMarkerKeepsItsContent) {
    MarkCertIssuerWarningShown("A");
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(Marker().c_str(), 0444);
    // Not as root, whom permissions do not bind.
    const int status = zorv_test::run_unprivileged([] {
        MarkCertIssuerWarningShown("B");
        // Status 0 stands for both conditions together: the failed write left "A" remembered and
        // didn't record "B". The parent then checks the file's bytes itself.
        return IsCertIssuerWarningShown("A") && !IsCertIssuerWarningShown("B") ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(zorv_test::read_file(Marker()), "A\n");
}

TEST(IssuerWarning, HexStr) {
    const unsigned char bytes[] = {0x0A, 0xFF};
    // Each byte takes two lower-case digits with a leading zero, so 0x0A gives "0a"; a length of 0
    // gives an empty text.
    EXPECT_EQ(hexStr(bytes, 2), "0aff");
    EXPECT_EQ(hexStr(bytes, 0), "");
}

}  // namespace
