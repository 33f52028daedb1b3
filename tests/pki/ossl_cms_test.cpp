// CMS signatures with token keys through the provider: what openssl and
// NSS's cmsutil make of them, the three signing forms and their log, and
// the blank-padded PKCS#11 text fields.
#include <gtest/gtest.h>

#include <openssl/err.h>

#include "ossl_test_util.h"
#include "pki_test_util.h"
#include "tpm2_openssl_pkcs11.h"

namespace {

using namespace Zorv::OSSL;
using ossl_test::Shell;
using pki_test::Fixture;
using pki_test::Quote;

// The CR LF, zero and 0xFF bytes would not survive text conversion or C-string handling, so the
// data is passed with its length and openssl gets -binary.
const std::vector<uint8_t> kData = {'s', 'i', 'g', 'n', ' ', 'm', 'e', '\r', '\n', 0, 0xFF};

// Selects the key by token name alone, with neither object nor PIN in the URI. The returned
// pointer owns the key.
EVP_PKEY_ptr TokenKey(const char* token) {
    return EVP_PKEY_ptr(TPMSigner::load_pkcs11_key(
        TPMSigner::create_pkcs11_uri(token, nullptr, nullptr).c_str()));
}

// Status of `openssl cms -verify` and of cmsutil over the signature, and
// openssl's structure print.
struct Checked {
    // Both statuses start at -1, so one that is never filled in cannot pass for success, which is
    // 0.
    int openssl = -1;
    int cmsutil = -1;
    std::string print;
};

// The signature is detached, so it and kData go into separate files and both tools are told where
// the content is. The signature is treated as raw DER throughout. The CA comes from a PEM file for
// openssl and from the NSS database for cmsutil, which gives two independent verdicts on the same
// bytes.
Checked Check(const std::vector<uint8_t>& cms) {
    zorv_test::TempDir dir;
    zorv_test::write_file(dir.file("sig"), std::string(cms.begin(), cms.end()));
    zorv_test::write_file(dir.file("data"), std::string(kData.begin(), kData.end()));
    Checked c;
    // By default openssl demands a certificate fit for S/MIME signing; "-purpose any" lifts that
    // demand, while the chain to the CA is still checked.
    zorv_test::command_output("openssl cms -verify -binary -inform DER -in " + Quote(dir.file("sig")) +
                                  " -content " + Quote(dir.file("data")) + " -CAfile " +
                                  Quote(Fixture("ca.pem")) + " -purpose any -out /dev/null 2>&1",
                              &c.openssl);
    zorv_test::command_output("cmsutil -D -i " + Quote(dir.file("sig")) + " -c " +
                                  Quote(dir.file("data")) + " -d sql:" + Quote(Fixture("db")) +
                                  " -u 0 >/dev/null 2>&1",
                              &c.cmsutil);
    c.print = Shell("openssl cms -cmsout -print -inform DER -in " + Quote(dir.file("sig")));
    return c;
}

// Runs the four create_cms overloads over the same key, data and certificate: raw pointers or
// vectors for the data, and a parsed certificate or its DER for the signer. Each result has to
// satisfy both verifiers and show the same structure, so a change to one overload cannot drift
// away from the others unnoticed.
TEST(CmsSigning, SignatureVerifiesAndHasTheAgreedShape) {
    EVP_PKEY_ptr key = TokenKey("Anna File-vpn-token");
    ASSERT_TRUE(key);
    const std::vector<unsigned char> der = ossl_test::CertificateDer(Fixture("anna.pem"));
    X509_ptr cert = ossl_test::LoadX509(Fixture("anna.pem"));
    const std::vector<std::vector<uint8_t>> forms = {
        TPMSigner::create_cms(kData.data(), kData.size(), key.get(), cert.get()),
        TPMSigner::create_cms(kData.data(), kData.size(), key.get(), der.data(), der.size()),
        TPMSigner::create_cms(kData, key.get(), der.data(), der.size()),
        TPMSigner::create_cms(kData, key.get(), std::vector<uint8_t>(der.begin(), der.end())),
    };
    for (const std::vector<uint8_t>& cms : forms) {
        // create_cms reports failure as an empty vector, so stop here rather than hand the tools
        // an empty file.
        ASSERT_FALSE(cms.empty());
        const Checked c = Check(cms);
        EXPECT_EQ(c.openssl, 0);
        EXPECT_EQ(c.cmsutil, 0);
        EXPECT_NE(c.print.find("algorithm: sha256"), std::string::npos) << c.print;
        // Absent content is what makes the signature detached; Check depends on it when it
        // supplies the data separately.
        EXPECT_NE(c.print.find("eContent: <ABSENT>"), std::string::npos) << c.print;
        // The signer identifier carries no subject name, so finding it shows that the certificate
        // itself is embedded.
        EXPECT_NE(c.print.find("CN=Anna File"), std::string::npos) << c.print;
        EXPECT_EQ(c.print.find("SMIMECapabilities"), std::string::npos) << c.print;
    }
}

// A null X509 and an empty DER vector both end in an empty result instead of an exception. The log
// has to give the failed call first and the OpenSSL error queue after it.
TEST(CmsSigning, WithoutACertificateTheSignerIsNotAdded) {
    EVP_PKEY_ptr key = TokenKey("Anna File-vpn-token");
    ASSERT_TRUE(key);
    ossl_test::LogCapture log;
    EXPECT_TRUE(TPMSigner::create_cms(kData.data(), kData.size(), key.get(), static_cast<X509*>(nullptr)).empty());
    EXPECT_TRUE(TPMSigner::create_cms(kData, key.get(), std::vector<uint8_t>()).empty());
    const std::vector<std::string> lines = log.Messages("create_cms");
    // Two failing calls with a failure line and a queue line each make four; the indexing below
    // needs at least the first two.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "CMS_add1_signer failed");
    // "Not OSSL error" is the text for an empty queue, so its absence shows that the real reason
    // was still queued when it was logged.
    EXPECT_NE(lines[1], "Not OSSL error");
}

TEST(CmsSigning, TokenFormsSignAndLogWithoutThePin) {
    ossl_test::LogCapture log;
    // Form C with a PIN that needs escaping, form B with an upper-case token
    // name reachable only in lower case, form A without a certificate.
    const std::vector<unsigned char> odd = ossl_test::CertificateDer(Fixture("odd.pem"));
    const std::vector<uint8_t> c = TPMSigner::create_cms_signature(
        kData.data(), kData.size(), "Odd; 50%/x?\xd0\x96", "odd", "p;n%1", odd.data(), odd.size());
    EXPECT_EQ(Check(c).openssl, 0);
    X509_ptr rura = ossl_test::LoadX509(Fixture("rura.pem"));
    // Remembers how many lines form C logged, so that the count below covers form B alone.
    const size_t before = log.Messages("create_cms_signature").size();
    const std::vector<uint8_t> b = TPMSigner::create_cms_signature(
        kData.data(), kData.size(), "RURA.RORODE-vpn-token", "", "", rura.get());
    const Checked checked = Check(b);
    EXPECT_EQ(checked.openssl, 0);
    EXPECT_EQ(checked.cmsutil, 0);
    std::vector<std::string> lines = log.Messages("create_cms_signature");
    // Exactly one "loading key" is allowed, so the lookup under the lower-case name must not log
    // it again.
    EXPECT_EQ(std::count(lines.begin() + static_cast<long>(before), lines.end(), "loading key"), 1);
    // Leaving out the certificate gives an empty result, not an exception, and produces the
    // CMS_add1_signer line looked for at the end.
    EXPECT_TRUE(TPMSigner::create_cms_signature(kData, "Anna File-vpn-token", "", "").empty());

    // Fetched again because the earlier vector was taken before the last call. The expected URI
    // shows the token name percent-encoded (";" as %3B, "%" as %25) and has no pin-value
    // attribute.
    lines = log.Messages("create_cms_signature");
    // The log writes a message's ";" as ".".
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "uri: pkcs11:token=Odd%3B%2050%25%2Fx%3F%D0%96.object=odd.type=private"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "cms created"), lines.end());
    const std::string text = log.Text();
    EXPECT_EQ(text.find("p;n%1"), std::string::npos);
    // This is how the PIN would look inside a URI: ";" becomes %3B and "%" becomes %25.
    EXPECT_EQ(text.find("p%3Bn%251"), std::string::npos);
    EXPECT_EQ(text.find("OSSL_PROVIDER_load failed"), std::string::npos);
    EXPECT_NE(text.find("CMS_add1_signer failed"), std::string::npos);
}

// A URI the provider refuses makes OpenSSL's fallback loader queue an error
// that quotes it; the error queue the signing code logs later holds no PIN.
TEST(CmsSigning, ARefusedUriLeavesNoPinInTheLoggedErrors) {
    EVP_PKEY_ptr key = TokenKey("Anna File-vpn-token");
    ASSERT_TRUE(key);
    ossl_test::LogCapture log;
    // Starts from an empty queue, so whatever is logged later stems from the refused URI or the
    // signing call.
    ERR_clear_error();
    // The repeated token attribute makes the URI malformed, so it is refused although it carries a
    // PIN.
    EXPECT_THROW(TPMSigner::load_pkcs11_key("pkcs11:token=a;token=b;pin-value=Sec7retPin"),
                 std::runtime_error);
    // Signing without a certificate is a simple way to make the signing code log the error queue,
    // including anything the refused URI left there.
    EXPECT_TRUE(TPMSigner::create_cms(kData.data(), kData.size(), key.get(),
                                      static_cast<X509*>(nullptr)).empty());
    const std::string text = log.Text();
    // These two lines prove that both failures reached the log; without them the missing PIN would
    // prove nothing.
    EXPECT_NE(text.find("OSSL_STORE_open_ex failed"), std::string::npos) << text;
    EXPECT_NE(text.find("CMS_add1_signer failed"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sec7retPin"), std::string::npos) << text;
    ERR_clear_error();
}

// Unlike create_cms, which returns an empty vector, create_cms_signature throws when the token key
// cannot be found or the DER certificate is absent or unreadable. Each call has one thing wrong,
// so the exception can be traced to it.
TEST(CmsSigning, MissingKeyOrCertificateThrows) {
    X509_ptr anna = ossl_test::LoadX509(Fixture("anna.pem"));
    EXPECT_THROW(TPMSigner::create_cms_signature(kData.data(), kData.size(), "No Such-vpn-token", "",
                                                 "", anna.get()),
                 std::runtime_error);
    EXPECT_THROW(TPMSigner::create_cms_signature(kData.data(), kData.size(), "Anna File-vpn-token",
                                                 "", "", nullptr, 0),
                 std::runtime_error);
    // Truncated DER: the SEQUENCE announces three content bytes but only two follow.
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01};
    EXPECT_THROW(TPMSigner::create_cms_signature(kData.data(), kData.size(), "Anna File-vpn-token",
                                                 "", "", junk, sizeof junk),
                 std::runtime_error);
}

// The fields have a fixed length, are filled up with blanks and have no terminator, so the
// functions under test must stay within the length they are given.
TEST(PaddedFields, MatchAndEmptyTable) {
    const std::string four = "AB12" + std::string(12, ' ');
    const std::string five = "AB12X" + std::string(11, ' ');
    const std::string sixteen = "0123456789ABCDEF";
    const std::string blanks(16, ' ');
    struct Case {
        const std::string* field;
        size_t length;
        const char* text;
        bool match;
    };
    // "AB12" matches when blanks fill the rest, but not when an "X" follows. A text longer than
    // the field is compared over the field's length only, so 20 characters can match 16. Empty
    // text matches an all-blank field, length 0 matches whatever the text is, and a null on either
    // side never matches.
    const Case cases[] = {
        {&four, 16, "AB12", true},
        {&five, 16, "AB12", false},
        {&sixteen, 16, "0123456789ABCDEFGHIJ", true},
        {&sixteen, 16, "0123456789ABCDEX", false},
        {&blanks, 16, "", true},
        {&four, 16, "", false},
        {&four, 0, "anything", true},
        {nullptr, 16, "AB12", false},
        {&four, 16, nullptr, false},
    };
    for (const Case& c : cases) {
        const auto* field = c.field ? reinterpret_cast<const unsigned char*>(c.field->data()) : nullptr;
        EXPECT_EQ(pad_str_match_str(field, c.length, c.text), c.match)
            << (c.field ? *c.field : "null") << " / " << (c.text ? c.text : "null");
    }
    const std::string thirtyTwo(32, ' ');
    EXPECT_TRUE(pad_str_is_empty(reinterpret_cast<const unsigned char*>(thirtyTwo.data()), 32));
    EXPECT_FALSE(pad_str_is_empty(reinterpret_cast<const unsigned char*>(four.data()), 16));
    EXPECT_TRUE(pad_str_is_empty(reinterpret_cast<const unsigned char*>(four.data()), 0));
    // Null is not an empty field even at length 0, whereas a real pointer with length 0 is.
    EXPECT_FALSE(pad_str_is_empty(nullptr, 0));
}

// A null name, an unknown library and an unknown symbol each give a null pointer, so callers have
// to test the result before using it.
TEST(DynamicLoader, LoadsLooksUpAndFrees) {
    EXPECT_EQ(dl_load(nullptr), nullptr);
    EXPECT_EQ(dl_load("libno-such-library.so"), nullptr);
    void* library = dl_load("/usr/lib/softhsm/libsofthsm2.so");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(dl_get_proc_address(library, "C_GetFunctionList"), nullptr);
    EXPECT_EQ(dl_get_proc_address(library, "C_EX_GetFunctionListExtended"), nullptr);
    EXPECT_TRUE(dl_free(library));
}

}  // namespace
