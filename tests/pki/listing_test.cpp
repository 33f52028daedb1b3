// The certificate listing against Python's reading of each certificate, the
// selection rules, local-time texts, the record's wipe and subject summary,
// over-long certificates, and concurrent listings.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "certificate_module.h"
#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

using nlohmann::json;

std::string Db() {
    return pki_test::Fixture("db");
}

// The script reports every certificate along with its trust, dates and DER length, those that the
// listing must leave out included, so the test can work out the selection on its own.
json Expected() {
    return pki_test::PythonJson("cert_fields.py", "--db " + pki_test::Quote(Db()));
}

std::string Field(const uint8_t* data, uint32_t length) {
    return pki_test::Hex(data, length);
}

TEST(Listing, FieldsEqualPythonReadingAndSelectionFollowsTrustAndValidity) {
    const json all = Expected();
    ASSERT_FALSE(all.empty());
    std::vector<CERTIFICATE> listed;
    ASSERT_EQ(ListAllCertsFromDefaultStore(Db().c_str(), listed), 0);

    // The map points into listed, which must therefore stay unchanged for the rest of the test.
    std::map<std::string, const CERTIFICATE*> byNickname;
    for (const CERTIFICATE& c : listed)
        byNickname[c.nickname] = &c;
    // Two records with one nickname would share an entry and make the map smaller than the list,
    // so equal sizes prove that the nicknames are distinct.
    EXPECT_EQ(byNickname.size(), listed.size());

    const time_t now = ::time(nullptr);
    for (const json& e : all) {
        const std::string nick = e["nickname"];
        const std::string trust = e["trust"];
        // Both ends of the validity period count as valid, the same rule that the validity table
        // checks for IsValidAt.
        const bool valid = e["notBefore"].get<long long>() <= now && e["notAfter"].get<long long>() >= now;
        const bool fits = e["derLen"].get<size_t>() <= CERTIFICATE::kDerSize;
        // Three conditions must hold together: trust of "u,u,u" or none at all, a current validity
        // period, and a DER that fits into the record's fixed buffer.
        const bool expected = (trust == "u,u,u" || trust == ",,") && valid && fits;
        // The check works in both directions, failing for a missing certificate as well as for one
        // that should have been left out. Stopping here also guarantees that the lookup below
        // finds a valid pointer.
        ASSERT_EQ(byNickname.count(nick) == 1, expected) << nick << " " << trust;
        if (!expected)
            continue;
        const CERTIFICATE& c = *byNickname[nick];
        SCOPED_TRACE(nick);
        // Only the bytes up to the stored length are compared, so a wrong length shows up just as
        // wrong bytes do.
        EXPECT_EQ(Field(c.der, c.derLen), e["der"].get<std::string>());
        EXPECT_EQ(c.cn, e["cn"].get<std::string>());
        EXPECT_EQ(c.ou, e["ou"].get<std::string>());
        EXPECT_EQ(c.dc, e["dc"].get<std::string>());
        EXPECT_EQ(c.upn, e["upn"].get<std::string>());
        EXPECT_EQ(c.email, e["email"].get<std::string>());
        EXPECT_EQ(c.issuerCN, e["issuerCN"].get<std::string>());
        EXPECT_EQ(Field(c.serial, c.serialLen), e["serial"].get<std::string>());
        EXPECT_EQ(Field(c.issuerDer, c.issuerDerLen), e["issuerDer"].get<std::string>());
        EXPECT_EQ(Field(c.subjectKeyId, c.subjectKeyIdLen), e["subjectKeyId"].get<std::string>());
        EXPECT_EQ(Field(c.authIssuerDer, c.authIssuerDerLen), e["authIssuerDer"].get<std::string>());
        EXPECT_EQ(Field(c.authSerial, c.authSerialLen), e["authSerial"].get<std::string>());
        EXPECT_EQ(Field(c.authKeyId, c.authKeyIdLen), e["authKeyId"].get<std::string>());
        // The id is filled by GetCertificates, not by the listing.
        EXPECT_EQ(Field(c.id, 32), std::string(64, '0'));
    }
    // The fixture's particular cases.
    ASSERT_EQ(byNickname.count("nocn"), 1u);
    // A subject without a common name gets this fixed text instead of an empty field. The count is
    // asserted before each of these lookups because operator[] would insert a null pointer for an
    // unknown nickname.
    EXPECT_EQ(byNickname["nocn"]->cn, "(empty)");
    ASSERT_EQ(byNickname.count("serial30"), 1u);
    EXPECT_EQ(byNickname["serial30"]->serialLen, 25u);
    EXPECT_EQ(byNickname["serial30"]->upn, "serial30@sample.net");
    EXPECT_NE(byNickname["serial30"]->authIssuerDerLen, 0u);
    ASSERT_EQ(byNickname.count("noski"), 1u);
    // A certificate without the subject key identifier extension is still listed, with a length of
    // 0 for that field.
    EXPECT_EQ(byNickname["noski"]->subjectKeyIdLen, 0u);
    EXPECT_EQ(byNickname["noski"]->email, "first@example.org");
    ASSERT_EQ(byNickname.count("rsa"), 1u);
    EXPECT_EQ(byNickname["rsa"]->email, "");  // its e-mail name follows the UPN
}

TEST(Listing, NotAfterTextIsLocalTimeUnderTwoZones) {
    const json all = Expected();
    const char* oldTz = getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    // Afterwards oldTz only tells whether TZ was set at all, which keeps an unset variable apart
    // from an empty one.
    const std::string saved = oldTz ? oldTz : "";
    // In POSIX zone texts the sign counts westwards: "ZZZ-10" is ten hours ahead of UTC and
    // "ABC+03:30" three and a half behind. Noon UTC thus reads 22:00 and 08:30, so a text left in
    // UTC or off by whole hours only would fail.
    for (const char* zone : {"ZZZ-10", "ABC+03:30"}) {
        setenv("TZ", zone, 1);
        // The C library takes over a changed TZ here; without this call localtime_r isn't required
        // to notice it.
        tzset();
        std::vector<CERTIFICATE> listed;
        ASSERT_EQ(ListAllCertsFromDefaultStore(Db().c_str(), listed), 0);
        ASSERT_FALSE(listed.empty());
        for (const CERTIFICATE& c : listed) {
            for (const json& e : all) {
                if (e["nickname"] != c.nickname)
                    continue;
                // The date command turns the same instant into text under the same zone, which
                // gives a reference independent of the code under test. Its final line feed is cut
                // off below.
                const std::string cmd = "TZ=" + std::string(zone) + " date -d @" +
                                        std::to_string(e["notAfter"].get<long long>()) +
                                        " +'%d.%m.%Y %H:%M'";
                std::string text = zorv_test::command_output(cmd);
                while (!text.empty() && text.back() == '\n')
                    text.pop_back();
                EXPECT_EQ(c.notAfterText, text) << zone << " " << c.nickname;
            }
        }
    }
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Listing, OverLongCertificateIsSkippedWithALogLine) {
    zorv_test::TempDir dir;
    installDir[0] = '\0';
    // The log file is opened before the listing, so that the line about the skipped certificate
    // lands in the temporary directory, where the test can read it.
    ASSERT_EQ(GetLog()->CreateLogFileInDir(dir.path().c_str(), "ClientLog.csv"), 1);
    std::vector<CERTIFICATE> listed;
    ASSERT_EQ(ListAllCertsFromDefaultStore(Db().c_str(), listed), 0);
    for (const CERTIFICATE& c : listed)
        EXPECT_NE(c.nickname, "big");
    // One certificate that is too long must not end the listing: the others still have to appear,
    // and the result stays 0.
    EXPECT_GE(listed.size(), 5u);
    const std::string log = zorv_test::read_file(dir.file("ClientLog.csv"));
    EXPECT_NE(log.find("\"big\""), std::string::npos) << log;
    // The DER's length varies by a byte with the random serial's width.
    const std::string der = zorv_test::read_file(pki_test::Fixture("big.der"));
    // This makes sure that the fixture really exceeds the record's buffer; otherwise the
    // certificate would be skipped for no reason that this test covers.
    ASSERT_GT(der.size(), CERTIFICATE::kDerSize);
    EXPECT_NE(log.find(std::to_string(der.size()) + " bytes"), std::string::npos) << log;
}

TEST(Listing, EmptyDatabaseListsNothingAndEmptiesTheOutput) {
    // The output starts with two records, one of them named, to show that the listing replaces the
    // vector's content even when it finds nothing to add.
    std::vector<CERTIFICATE> out(2);
    out[0].nickname = "stale";
    ASSERT_EQ(ListAllCertsFromDefaultStore(pki_test::Fixture("emptydb").c_str(), out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(Selection, TrustTable) {
    struct Case {
        unsigned ssl, email, objectSigning;
        bool listed;
    };
    const unsigned u = kUserTrustBit;
    // A certificate is listed when the user bit is set in all three words, or when all three are
    // zero. One or two words with the user bit aren't enough, and {0x10, 0, 0} shows that other
    // bits alone don't count as no trust.
    const std::vector<Case> cases = {
        {u, u, u, true},      // user certificate
        {0, 0, 0, true},      // no trust flags (or no trust record)
        {u, 0, 0, false},     // user bit in the SSL word only
        {u, u, 0, false},     {0, u, u, false},
        {0x10 | 0x08, 0x10, 0x10, false},  // a CA ("CT,C,C")
        {u | 0x10, u, u, true},            // other bits beside the user bit
        {0x10, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsListedTrust(c.ssl, c.email, c.objectSigning), c.listed)
            << c.ssl << "," << c.email << "," << c.objectSigning;
}

TEST(Selection, ValidityTable) {
    struct Case {
        time_t notBefore, notAfter, now;
        bool valid;
    };
    // Both limits are inclusive, so 100 and 200 are valid and 99 and 201 are not. A negative date
    // makes the certificate invalid. A notBefore of 0 sets no lower limit: it is valid even at -5,
    // while a notBefore of 1 is not.
    const std::vector<Case> cases = {
        {100, 200, 150, true},  {100, 200, 100, true},  {100, 200, 200, true},
        {100, 200, 99, false},  {100, 200, 201, false}, {-1, 200, 150, false},
        {100, -1, 150, false},  {0, 200, -5, true},     {1, 200, -5, false},
        {-5, 200, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidAt(c.notBefore, c.notAfter, c.now), c.valid)
            << c.notBefore << " " << c.notAfter << " " << c.now;
}

TEST(Record, WipeAndSubjectSummary) {
    CERTIFICATE c;
    c.derLen = 3;
    // Bytes are set in the buffers as well as the lengths, since a wipe that only cleared the
    // lengths would leave the content in memory.
    c.der[0] = c.der[1] = c.der[2] = 7;
    c.serialLen = 2;
    c.serial[1] = 9;
    c.issuerDerLen = c.subjectKeyIdLen = c.authIssuerDerLen = c.authSerialLen = c.authKeyIdLen = 1;
    c.issuerDer[0] = c.subjectKeyId[0] = c.authIssuerDer[0] = c.authSerial[0] = c.authKeyId[0] = 5;
    c.nickname = c.cn = c.ou = c.dc = c.upn = "text";
    c.Wipe();
    // The lengths are unsigned and each was small, so their sum is 0 only if every one of them is.
    // The bytes are joined with OR below for the same reason.
    EXPECT_EQ(c.derLen + c.serialLen + c.issuerDerLen + c.subjectKeyIdLen + c.authIssuerDerLen +
                  c.authSerialLen + c.authKeyIdLen,
              0u);
    EXPECT_EQ(c.der[0] | c.der[2] | c.serial[1] | c.issuerDer[0] | c.subjectKeyId[0] |
                  c.authIssuerDer[0] | c.authSerial[0] | c.authKeyId[0],
              0);
    EXPECT_TRUE(c.nickname.empty() && c.cn.empty() && c.ou.empty() && c.dc.empty() &&
                c.upn.empty());

    struct Case {
        std::string cn, ou, dc, summary;
    };
    // Fields come in the order CN, OU, DC, and an empty one is left out together with its comma. A
    // quotation mark inside a value is copied as it stands, and no enclosing braces are added.
    const std::vector<Case> cases = {
        {"Ivan", "Staff", "org.example", R"("CN":"Ivan","OU":"Staff","DC":"org.example")"},
        {"Ivan", "", "org.example", R"("CN":"Ivan","DC":"org.example")"},
        {"", "", "org.example", R"("DC":"org.example")"},
        {"", "", "", ""},
        {"a\"b", "", "", R"("CN":"a"b")"},
    };
    for (const Case& k : cases) {
        // A new record for each case keeps a field of the case before from showing up in the
        // summary.
        CERTIFICATE r;
        r.cn = k.cn;
        r.ou = k.ou;
        r.dc = k.dc;
        EXPECT_EQ(r.GetSubjInfo(), k.summary);
    }
}

// Many threads list at once: NSS is opened and shut down under one lock, so
// every listing succeeds with the same certificates.
TEST(Listing, ConcurrentListingsAllSucceedWithEqualLists) {
    constexpr int kThreads = 8, kRounds = 50;
    std::vector<std::vector<std::string>> seen(kThreads * kRounds);
    // The starting value -100 differs from success, so a round that never ran can't be counted as
    // passed.
    std::vector<int> results(kThreads * kRounds, -100);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable goes on changing while
        // the thread runs. The vectors are captured by reference and outlive the threads, which
        // are joined below.
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                std::vector<CERTIFICATE> out;
                // Every round has its own slot, thread 2 in round 3 using 2 * 50 + 3 = 103. No two
                // threads write to the same element and the outer vectors are never resized, so
                // the test needs no lock of its own.
                const int i = t * kRounds + r;
                results[i] = ListAllCertsFromDefaultStore(Db().c_str(), out);
                for (const CERTIFICATE& c : out)
                    seen[i].push_back(c.nickname + ":" + pki_test::Hex(c.der, c.derLen));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // The results are read only after all threads have been joined, and checked here in one
    // thread. Each list is compared as a sequence, so the order of the certificates must agree
    // too.
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], 0) << i;
        EXPECT_EQ(seen[i], seen[0]) << i;
    }
    // Without this check 400 equally empty lists would pass as equal.
    EXPECT_GE(seen[0].size(), 5u);
}

}  // namespace
