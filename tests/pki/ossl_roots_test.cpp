// Root listing against certutil's trust column and python's dates, the
// chain check against `openssl verify` over every certificate of the
// database, and the configuration path beside a database folder.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "certificate_module.h"
#include "ossl_test_util.h"
#include "p7sign_ossl.h"
#include "pki_test_util.h"

namespace {

using nlohmann::json;
using pki_test::Fixture;
using pki_test::Quote;

// The dump by cert_fields.py is the reference: this test filters it by trust and dates, then
// compares in both directions. An unexpected root fails on its nickname, and a missing one shows
// in the sizes at the end.
TEST(RootListing, EqualsTheDatabasesValidSslCertificateAuthorities) {
    const json all = pki_test::PythonJson("cert_fields.py", "--db " + Quote(Fixture("cadb")));
    ASSERT_FALSE(all.empty());
    const time_t now = ::time(nullptr);
    std::map<std::string, json> expected;
    for (const json& e : all) {
        const std::string trust = e["trust"];
        // The SSL flags stand before the first comma: "CT,C,C" gives "CT", and ",," gives an empty
        // string, which holds none of the letters looked for next. Without a comma, find returns
        // npos and substr keeps the whole string.
        const std::string ssl = trust.substr(0, trust.find(','));
        const bool ca = ssl.find_first_of("cCT") != std::string::npos;
        // Both ends of the validity period are inclusive, and one value of now serves the whole
        // loop.
        const bool valid = e["notBefore"].get<long long>() <= now && e["notAfter"].get<long long>() >= now;
        if (ca && valid)
            expected[e["nickname"]] = e;
    }
    // The fixture holds "C", "c" and "T", an expired CA and untrusted ones.
    EXPECT_EQ(expected.size(), 3u);

    const std::vector<CERTIFICATE> roots = listRootCerts(Fixture("cadb").c_str());
    std::set<std::string> listed;
    for (const CERTIFICATE& r : roots) {
        SCOPED_TRACE(r.nickname);
        listed.insert(r.nickname);
        // This must come before the lookup: operator[] would insert an empty entry for an unknown
        // nickname, which would also change the expected.size() compared at the end.
        ASSERT_EQ(expected.count(r.nickname), 1u);
        const json& e = expected[r.nickname];
        EXPECT_EQ(pki_test::Hex(r.der, r.derLen), e["der"].get<std::string>());
        EXPECT_EQ(r.cn, e["cn"].get<std::string>());
        EXPECT_EQ(r.issuerCN, e["issuerCN"].get<std::string>());
        EXPECT_EQ(pki_test::Hex(r.serial, r.serialLen), e["serial"].get<std::string>());
        EXPECT_EQ(pki_test::Hex(r.issuerDer, r.issuerDerLen), e["issuerDer"].get<std::string>());
        EXPECT_EQ(pki_test::Hex(r.subjectKeyId, r.subjectKeyIdLen),
                  e["subjectKeyId"].get<std::string>());
        EXPECT_EQ(pki_test::Hex(r.authKeyId, r.authKeyIdLen), e["authKeyId"].get<std::string>());
        EXPECT_TRUE(r.email.empty());
        // 32 bytes print as 64 hex digits, so the whole id has to be zero in a listed root.
        EXPECT_EQ(pki_test::Hex(r.id, 32), std::string(64, '0'));
    }
    // Each name in listed was found in expected above, so equal sizes mean that no expected root
    // is missing.
    EXPECT_EQ(listed.size(), expected.size());
}

// The NSS tool library keeps the first configuration folder of a process:
// one database per test.
TEST(RootListing, DatabaseWithoutAuthoritiesListsNothing) {
    // An empty vector is the answer here for a database without matches, and in the next test for
    // a path that cannot be opened; the result alone does not tell the two apart.
    EXPECT_TRUE(listRootCerts(Fixture("emptydb").c_str()).empty());
}

TEST(RootListing, DatabaseThatDoesNotOpenListsNothing) {
    zorv_test::TempDir dir;
    // The path exists but is a regular file, so it cannot serve as a database folder.
    const std::string file = dir.file("not-a-folder");
    zorv_test::write_file(file, "x");
    EXPECT_TRUE(listRootCerts(file.c_str()).empty());
}

// Verdicts of `openssl verify -CAfile <every certificate of the database>`.
TEST(ChainCheck, VerdictsEqualOpensslVerify) {
    // An empty callable uses up the flag: a later call_once on onceFlag runs nothing, so no
    // initializer guarded by it can replace the path written next.
    std::call_once(onceFlag, [] { return 0; });
    snprintf(NSS_CERTSTORE_PATH, sizeof NSS_CERTSTORE_PATH, "%s/",
             Fixture("home/.pki/nssdb").c_str());
    struct Case {
        const char* certificate;
        const char* untrusted;
        int verdict;
    };
    // A null untrusted means that no extra certificate is handed over; verdict is 1 for an
    // accepted chain and 0 for a refused one.
    const Case cases[] = {
        {"rsa", nullptr, 1},          // issued by the root
        {"inter", nullptr, 1},        // by the intermediate in the database
        {"inter2", nullptr, 0},       // intermediate missing
        {"inter2", "ica2", 1},        // ... brought along
        {"underexpired", nullptr, 0}, // expired CA
        {"gwother", nullptr, 1},      // its root stands in the database, untrusted there
        {"gw", "ica2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " " + (c.untrusted ? c.untrusted : ""));
        std::string command = "openssl verify -CAfile " + Quote(Fixture("cadb-all.pem"));
        if (c.untrusted != nullptr)
            command += " -untrusted " + Quote(Fixture(std::string(c.untrusted) + ".pem"));
        // The start value is not zero, so a status that was never written cannot pass for a
        // success.
        int status = -1;
        zorv_test::command_output(command + " " + Quote(Fixture(std::string(c.certificate) + ".pem")) +
                                      " >/dev/null 2>&1",
                                  &status);
        // The table is checked against openssl first, so a wrong expectation shows up apart from a
        // wrong answer of VerifyChain.
        EXPECT_EQ(status == 0 ? 1 : 0, c.verdict);

        Zorv::OSSL::X509_ptr cert = ossl_test::LoadX509(Fixture(std::string(c.certificate) + ".pem"));
        Zorv::OSSL::X509_chain_ptr chain(sk_X509_new_null());
        // sk_X509_push stores the bare pointer without taking a reference, so release() is needed:
        // the stack owns the certificate from here on.
        if (c.untrusted != nullptr)
            sk_X509_push(chain.get(), ossl_test::LoadX509(Fixture(std::string(c.untrusted) + ".pem")).release());
        // The capture lives for one case, so the line count below sees no messages of earlier
        // cases.
        ossl_test::LogCapture log;
        EXPECT_EQ(VerifyChain(cert.get(), chain.get()), c.verdict);
        if (c.verdict == 0) {
            const std::vector<std::string> lines = log.Messages("verifyChainNSS");
            ASSERT_EQ(lines.size(), 1u);
            // rfind with position 0 tests for a prefix; the reason after it differs between cases
            // and is left open.
            EXPECT_EQ(lines[0].rfind("X509_verify_cert error: ", 0), 0u);
        }
    }
}

// The same certificate is accepted in the table above, so the 0 here comes from the environment.
// The exact list of messages shows that VerifyChain reports the configuration and nothing further.
TEST(ChainCheck, AFailingEnvironmentGivesZero) {
    std::call_once(onceFlag, [] { return 0; });
    snprintf(NSS_CERTSTORE_PATH, sizeof NSS_CERTSTORE_PATH, "%s", "/nonexistent/.pki/nssdb");
    Zorv::OSSL::X509_ptr cert = ossl_test::LoadX509(Fixture("rsa.pem"));
    ossl_test::LogCapture log;
    EXPECT_EQ(VerifyChain(cert.get(), nullptr), 0);
    EXPECT_EQ(log.Messages("VerifyChain"), std::vector<std::string>{"OSSL_LIB_CTX_load_config error"});
}

// One trailing slash at most is dropped, then the last path component gives way to the file name.
// "/home/u/.pki/nssdb//" keeps a slash after the drop, so its last component is empty and the file
// lands inside nssdb. "/" becomes empty and, like a bare "nssdb", gives the file name without a
// folder.
TEST(ChainCheck, ConfigurationPathBesideTheDatabase) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/.pki/nssdb", "/home/u/.pki/openssl-nss.cnf"},
        {"/home/u/.pki/nssdb/", "/home/u/.pki/openssl-nss.cnf"},
        {"/home/u/.pki/nssdb//", "/home/u/.pki/nssdb/openssl-nss.cnf"},
        {"/nssdb", "/openssl-nss.cnf"},
        {"/", "openssl-nss.cnf"},
        {"nssdb", "openssl-nss.cnf"},
        {"", "openssl-nss.cnf"},
    };
    for (const auto& [store, config] : cases)
        EXPECT_EQ(OpenSSLConfigPathFor(store), config) << store;
}

}  // namespace
