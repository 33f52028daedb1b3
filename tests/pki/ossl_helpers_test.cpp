// The OpenSSL helpers: the error queue as exceptions and text, the default
// provider kept once, detached copies, the environment record, and the
// certificate printer against the openssl tool's own reading.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <regex>
#include <thread>

#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "openssl_helpers.h"
#include "ossl_test_util.h"
#include "pki_test_util.h"
#include "tpm2_openssl_pkcs11.h"

namespace {

using namespace Zorv::OSSL;
using ossl_test::Shell;
using pki_test::Fixture;
using pki_test::Quote;

// The errors share one library and reason code; only the attached data, "pushed 0", "pushed 1" and
// so on, tells them apart. A count of 0 leaves the queue as it was.
void PushErrors(int count) {
    for (int i = 0; i < count; ++i)
        ERR_raise_data(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE, "pushed %d", i);
}

// throw_error takes one error off the queue, appends its text to the message, logs the result once
// and throws the same string. A null message becomes "OpenSSL error", and with nothing queued no
// colon or suffix is added.
TEST(OsslErrors, ThrowErrorTable) {
    struct Case {
        const char* message;
        int pending;
        std::string expected;
    };
    char rendering[256];
    ERR_clear_error();
    // Lets OpenSSL render a sample error, so the expected texts do not hard-code its wording. The
    // rendering leaves out the attached data, so it fits each error PushErrors makes.
    PushErrors(1);
    ERR_error_string_n(ERR_peek_error(), rendering, sizeof rendering);
    ERR_clear_error();
    const Case cases[] = {
        {nullptr, 0, "OpenSSL error"},
        {"X509_STORE_new failed", 0, "X509_STORE_new failed"},
        {"X509_STORE_new failed", 1, std::string("X509_STORE_new failed: ") + rendering},
        // Only the earliest error is taken.
        {nullptr, 2, std::string("OpenSSL error: ") + rendering},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ossl_test::LogCapture log;
        PushErrors(c.pending);
        try {
            throw_error(c.message);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.expected);
        }
        EXPECT_EQ(log.Messages("throw_error"), std::vector<std::string>{c.expected});
        // With one error pending the queue ends up empty; with two, one remains and must be
        // cleared before the next case.
        EXPECT_EQ(ERR_peek_error() != 0, c.pending > 1);
        ERR_clear_error();
    }
}

// throwOSSL builds its message in the same way but leaves logging to whoever catches the
// exception.
TEST(OsslErrors, ThrowOsslAppendsWithoutLogging) {
    ossl_test::LogCapture log;
    PushErrors(1);
    try {
        throwOSSL("context");
    } catch (const std::runtime_error& e) {
        // rfind with position 0 is a starts-with test; the rest of the text is OpenSSL's own
        // rendering.
        EXPECT_EQ(std::string(e.what()).rfind("context: error:", 0), 0u) << e.what();
    }
    EXPECT_TRUE(log.Messages("throwOSSL").empty());
    // The appended error must also have been taken off the queue, or later code would report it as
    // its own.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// Unlike throw_error, this drains the whole queue into one line per error, with the attached data
// included. An empty queue yields a fixed text, which the second call shows after the first has
// emptied it.
TEST(OsslErrors, GetOpenSSLErrorsEmptiesTheQueue) {
    ERR_clear_error();
    EXPECT_EQ(getOpenSSLErrors(), "Not OSSL error");
    PushErrors(3);
    const std::string text = getOpenSSLErrors();
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(text.find("pushed " + std::to_string(i) + "\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_EQ(getOpenSSLErrors(), "Not OSSL error");
}

// Eight threads call the function at once, so its one-time load has to be thread-safe. They are
// joined before the provider is examined.
TEST(OsslProviders, KeepDefaultProviderLoadsOnceFromManyThreads) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(keepDefaultProvider);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "default"), 1);
    // One reference of its own: a load and an unload leave it loaded.
    OSSL_PROVIDER* again = OSSL_PROVIDER_load(nullptr, "default");
    ASSERT_NE(again, nullptr);
    OSSL_PROVIDER_unload(again);
    // An explicit load ends OpenSSL's automatic fallback to the default provider, so it stays
    // available here only while some reference outlives the unload.
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "default"), 1);
}

// A detached copy is a different object with equal content, and null input gives a null result for
// single certificates and chains alike. For a chain, the count and the order of the entries are
// kept.
TEST(OsslCopies, DetachedCopiesAreEqualAndIndependent) {
    X509_ptr original = ossl_test::LoadX509(Fixture("rsa.pem"));
    ASSERT_TRUE(original);
    X509_ptr copy = detachX509(original.get());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), original.get());
    EXPECT_EQ(X509_cmp(copy.get(), original.get()), 0);
    EXPECT_FALSE(detachX509(nullptr));

    X509_chain_ptr chain(sk_X509_new_null());
    // sk_X509_push stores the pointer without taking a reference, so the chain gets a duplicate
    // and `original` keeps its own certificate.
    sk_X509_push(chain.get(), X509_dup(original.get()));
    X509_ptr ca = ossl_test::LoadX509(Fixture("ca.pem"));
    sk_X509_push(chain.get(), X509_dup(ca.get()));
    X509_chain_ptr copies = detachX509Chain(chain.get());
    ASSERT_TRUE(copies);
    ASSERT_EQ(sk_X509_num(copies.get()), 2);
    EXPECT_EQ(X509_cmp(sk_X509_value(copies.get(), 1), ca.get()), 0);
    EXPECT_FALSE(detachX509Chain(nullptr));

    // A null entry spoils the whole copy.
    X509_chain_ptr holed(sk_X509_new_null());
    sk_X509_push(holed.get(), X509_dup(original.get()));
    sk_X509_push(holed.get(), nullptr);
    sk_X509_push(holed.get(), X509_dup(ca.get()));
    // The hole lies between two good certificates. Stopping at it would return one entry and
    // skipping it two; the result has to be null instead, so that no caller works with a shortened
    // chain.
    EXPECT_FALSE(detachX509Chain(holed.get()));
}

// The record holds raw pointers that it owns. Moving must leave the source empty, otherwise two
// destructors would free the same objects; both the move constructor and move assignment are
// exercised.
TEST(OsslEnvironment, MovesAndReleasesEverything) {
    Environment env;
    EXPECT_TRUE(env.empty());
    env.libctx = OSSL_LIB_CTX_new();
    // The provider belongs to this library context, so it has to be unloaded before the context is
    // freed.
    env.defaultProvider = OSSL_PROVIDER_load(env.libctx, "default");
    // release() gives up the smart pointer's ownership, leaving the record to free the
    // certificate.
    env.certificate = ossl_test::LoadX509(Fixture("rsa.pem")).release();
    env.chain = sk_X509_new_null();
    sk_X509_push(env.chain, ossl_test::LoadX509(Fixture("ca.pem")).release());
    env.trustStore = X509_STORE_new();
    env.caCertificates.push_back(ossl_test::LoadX509(Fixture("ca.pem")).release());
    Environment moved(std::move(env));
    EXPECT_TRUE(env.empty());
    EXPECT_FALSE(moved.empty());
    Environment assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(moved.empty());
    EXPECT_NE(assigned.certificate, nullptr);
    // Leaks would show under the sanitizers.
}

// A certificate of `key` with the key usage bits (none: no extension; -1:
// an extension with no bit set).
X509_ptr CertificateWithKeyUsage(int bits, bool extension) {
    // The certificate signs itself: subject and issuer are the same name, and the key that signs
    // is the one it contains.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509_ptr cert(X509_new());
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    // This points into the certificate, so the entry added next changes the subject in place and
    // the name must not be freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    // The comma and the quotes in the name force the printers to escape.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Usage, \"Test\""), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key);
    // `extension` alone decides whether the extension exists; with `bits` at 0 it is added with no
    // bit set.
    if (extension) {
        ASN1_BIT_STRING* usage = ASN1_BIT_STRING_new();
        // Bit n of `bits` becomes named bit n of the key usage: 0x5 sets bits 0 and 2, and 0x1FF
        // sets all nine.
        for (int bit = 0; bit < 9; ++bit) {
            if (bits & (1 << bit))
                ASN1_BIT_STRING_set_bit(usage, bit, 1);
        }
        // Stores an encoded copy, marked critical, so `usage` is still ours to free.
        X509_add1_ext_i2d(cert.get(), NID_key_usage, usage, 1, X509V3_ADD_DEFAULT);
        ASN1_BIT_STRING_free(usage);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    X509_sign(cert.get(), key, EVP_sha256());
    EVP_PKEY_free(key);
    return cert;
}

// Given a null pointer, i2d_X509 allocates the buffer itself, which is why OPENSSL_free releases
// it. The file name is fixed, so a second certificate in the same folder replaces the first.
std::string WriteDer(const zorv_test::TempDir& dir, X509* cert) {
    const std::string path = dir.file("cert.der");
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert, &der);
    zorv_test::write_file(path, std::string(reinterpret_cast<char*>(der), length));
    OPENSSL_free(der);
    return path;
}

// The openssl tool's "name=value" lines.
std::map<std::string, std::string> OpensslFacts(const std::string& path) {
    const std::string out = Shell("openssl x509 -noout -inform DER -in " + Quote(path) +
                                  " -serial -issuer -subject -startdate -enddate -nameopt RFC2253"
                                  " -fingerprint -sha256");
    std::map<std::string, std::string> facts;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first "=" only, since names contain more of them: "issuer=CN=x" gives
        // "issuer" and "CN=x".
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            facts.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return facts;
}

// The key usage names as the openssl tool prints them.
std::string OpensslKeyUsage(const std::string& path) {
    const std::string out = Shell("openssl x509 -noout -inform DER -in " + Quote(path) +
                                  " -ext keyUsage 2>/dev/null", -1);
    // The first line is the extension's heading and the names follow, indented, on the next.
    // Without a newline there is no extension to read, and the answer is empty.
    const size_t newline = out.find('\n');
    if (newline == std::string::npos)
        return "";
    std::string names = out.substr(newline + 1);
    // If only blanks are left, find_first_not_of returns npos and this erases everything; the next
    // erase then starts at 0 and is harmless.
    names.erase(0, names.find_first_not_of(' '));
    names.erase(names.find_last_not_of("\n ") + 1);
    return names;
}

TEST(OsslPrinter, LinesEqualTheOpensslToolsReading) {
    struct Case {
        const char* name;
        X509_ptr cert;
        const char* keyUsage;
        const char* toolKeyUsage;  // null: the tool prints no names
    };
    // The empty extension has no tool text to compare with, while an absent one is expected to
    // give an empty string.
    Case cases[] = {
        {"rsa", ossl_test::LoadX509(Fixture("rsa.pem")), "digitalSignature", "Digital Signature"},
        {"ca", ossl_test::LoadX509(Fixture("ca.pem")), "keyCertSign, cRLSign",
         "Certificate Sign, CRL Sign"},
        {"absent", CertificateWithKeyUsage(0, false), "<absent>", ""},
        {"empty", CertificateWithKeyUsage(0, true), "<empty>", nullptr},
        {"bits 0 and 2", CertificateWithKeyUsage(0x5, true), "digitalSignature, keyEncipherment",
         "Digital Signature, Key Encipherment"},
        {"all nine", CertificateWithKeyUsage(0x1FF, true),
         "digitalSignature, nonRepudiation/contentCommitment, keyEncipherment, dataEncipherment, "
         "keyAgreement, keyCertSign, cRLSign, encipherOnly, decipherOnly",
         "Digital Signature, Non Repudiation, Key Encipherment, Data Encipherment, Key Agreement, "
         "Certificate Sign, CRL Sign, Encipher Only, Decipher Only"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        zorv_test::TempDir dir;
        const std::string path = WriteDer(dir, c.cert.get());
        std::map<std::string, std::string> facts = OpensslFacts(path);
        std::string fingerprint = facts["sha256 Fingerprint"];

        // Capturing starts just before the call, and the comparison below is exact, so the
        // printer's eight lines, their order and their spacing are all fixed, with the fingerprint
        // on a line of its own.
        ossl_test::LogCapture log;
        TPMSigner::print_cert_info(c.cert.get());
        const std::vector<std::string> expected = {
            "Serial : " + facts["serial"],
            "Issuer : " + facts["issuer"],
            "NotBefore : " + facts["notBefore"],
            "NotAfter : " + facts["notAfter"],
            "Subject: " + facts["subject"],
            "SHA256 fingerprint: ",
            fingerprint,
            std::string("key usage: ") + c.keyUsage,
        };
        EXPECT_EQ(log.Messages("print_cert_info"), expected);
        if (c.toolKeyUsage != nullptr) {
            EXPECT_EQ(OpensslKeyUsage(path), c.toolKeyUsage);
        }
    }
}

TEST(OsslPrinter, NullCertificateIsOneLine) {
    ossl_test::LogCapture log;
    TPMSigner::print_cert_info(nullptr);
    EXPECT_EQ(log.Messages("print_cert_info"), std::vector<std::string>{"cert = NULL"});
}

TEST(OsslPrinter, UndecodableKeyUsageIsLoggedAndThePrinterGoesOn) {
    X509_ptr cert = CertificateWithKeyUsage(0, false);
    // An extension whose value is not a BIT STRING.
    ASN1_OCTET_STRING* junk = ASN1_OCTET_STRING_new();
    // The bytes encode an OCTET STRING (tag 04, length 1, value 0) where a key usage needs a BIT
    // STRING (tag 03).
    ASN1_OCTET_STRING_set(junk, reinterpret_cast<const unsigned char*>("\x04\x01\x00"), 3);
    X509_EXTENSION* ext = X509_EXTENSION_create_by_NID(nullptr, NID_key_usage, 0, junk);
    // Position -1 appends. The certificate takes a copy, so the extension and its data are both
    // freed here.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(junk);
    ossl_test::LogCapture log;
    TPMSigner::print_cert_info(cert.get());
    const std::vector<std::string> lines = log.Messages("print_cert_info");
    // As many lines as for a good certificate: the failure text replaces the key usage line and
    // the other seven are still printed.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines.back().rfind("Failed to get key usage: the key usage extension cannot be decoded", 0), 0u)
        << lines.back();
}

// A day below ten is padded with a blank, hence the two spaces after "Jan". In names, the comma
// and the quotes each get a backslash.
TEST(OsslPrinter, TimeAndNameTexts) {
    ASN1_TIME* time = ASN1_TIME_new();
    ASN1_TIME_set_string(time, "20260102030405Z");
    EXPECT_EQ(TPMSigner::asn1_time_to_string(time), "Jan  2 03:04:05 2026 GMT");
    ASN1_TIME_free(time);
    X509_ptr cert = CertificateWithKeyUsage(0, false);
    EXPECT_EQ(TPMSigner::x509_name_to_string(X509_get_subject_name(cert.get())),
              "CN=Usage\\, \\\"Test\\\"");
}

}  // namespace
