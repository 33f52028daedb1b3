// PKCS#7 signing and verification against openssl's and NSS's own tools,
// the results of CreatePKCS7, the aux-info of each signing against Python's
// reading of the certificate, and the NSS 3.87 limits.
#include <gtest/gtest.h>

#include <secerr.h>
#include <secport.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "auxinfo_reader.h"
#include "certauxinfo.h"
#include "certificate_module.h"
#include "nss/zorv_nss/nss/p7sign.h"
#include "nss/zorv_nss/nss/p7sign_seam.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

using pki_test::Fixture;
using pki_test::Quote;

// The passwordless fixture database. The Pkcs7 fixture, the cmsutil commands and the calls that
// take a database path all use this one, so a nickname such as "rsa" means the same certificate
// and key everywhere.
std::string Db() {
    return Fixture("db");
}

// Points the once-computed database at `db` and lists it into g_CERTIFICATES.
void UseDatabase(const std::string& db) {
    // Only the first call in a process sets the path. Using up onceFlag here also keeps any later
    // call_once on the same flag from running, so a second call with another path changes nothing.
    std::call_once(onceFlag, [&] {
        snprintf(NSS_CERTSTORE_PATH, sizeof NSS_CERTSTORE_PATH, "%s", db.c_str());
        NSS_LOAD_RESULT = 0;
    });
    // Fills g_CERTIFICATES anew on each call. A fatal failure here leaves only this helper, but
    // gtest then skips the test body because it was raised during SetUp.
    ASSERT_EQ(GetCertificates(), 0);
}

// Finds the first listed certificate with this nickname and returns a copy of its 32-byte id,
// which stays valid when the list is refilled or cleared. An unlisted nickname records a failure
// and gives an empty id, so the test continues and CreatePKCS7 gets an id of the wrong length.
std::vector<uint8_t> IdOf(const std::string& nickname) {
    std::lock_guard<std::mutex> lock(g_mx_Certificates);
    for (const CERTIFICATE& c : g_CERTIFICATES)
        if (c.nickname == nickname)
            return std::vector<uint8_t>(c.id, c.id + 32);
    ADD_FAILURE() << nickname << " is not listed";
    return {};
}

// Repeatable binary data: byte i is seed + 7 * i, cut to 8 bits. Seed 3 gives 3, 10, 17 and so on,
// so the data can hold line feeds. Two different small seeds give data that differs at every
// position.
std::string Bytes(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 7);
    return s;
}

// The outcome of one Sign call. sig and aux stay empty unless rc is 0.
struct Signed {
    int rc = -999;
    std::string sig;
    std::vector<uint8_t> aux;
};

// Signs through CreatePKCS7 with buffers of its own; a detached value of 0 embeds the data in the
// signature. The data is taken by value, so the caller's string cannot change.
Signed Sign(unsigned detached, const std::string& nickname, std::string data,
            unsigned capacity = 16384) {
    Signed s;
    std::vector<char> out(capacity);
    // Goes in as the buffer's capacity and comes back as the signature's length.
    unsigned outLen = capacity;
    std::vector<uint8_t> auxBuffer(1024);
    // The 1024 here must match the size of auxBuffer.
    TCertAUXInfoStream_t aux = {1024, nullptr, auxBuffer.data()};
    int auxLen = -5;
    s.rc = CreatePKCS7(detached, IdOf(nickname), data.data(), static_cast<unsigned>(data.size()),
                       out.data(), &outLen, &aux, &auxLen);
    // The lengths describe real output only after success; on an error outLen still holds the
    // capacity.
    if (s.rc == 0) {
        s.sig.assign(out.data(), outLen);
        s.aux.assign(auxBuffer.begin(), auxBuffer.begin() + auxLen);
    }
    return s;
}

// Runs a shell command and returns its status, with its output in `out` if wanted. Callers must
// quote paths themselves and add 2>&1 when they want the error messages too. The status starts at
// -1, so it does not read as success unless it is set.
int Shell(const std::string& cmd, std::string* out = nullptr) {
    int status = -1;
    const std::string text = zorv_test::command_output(cmd, &status);
    if (out)
        *out = text;
    return status;
}

// openssl's verdict on a detached signature of a client certificate.
bool OpensslVerifiesDetached(const std::string& sig, const std::string& content) {
    // -binary stops openssl from converting line ends, which would alter data such as Bytes(64,
    // 3), whose second byte is a line feed. -purpose sslclient replaces openssl's default check
    // for S/MIME signing, as the signers are client certificates.
    return Shell("openssl cms -verify -binary -inform DER -in " + Quote(sig) + " -content " +
                 Quote(content) + " -CAfile " + Quote(Fixture("ca.pem")) +
                 " -purpose sslclient -out /dev/null 2>&1") == 0;
}

// Lists the database again before each test, so a test may empty g_CERTIFICATES, as CreateResults
// does, without affecting the next one.
class Pkcs7 : public ::testing::Test {
protected:
    void SetUp() override { UseDatabase(Db()); }
    zorv_test::TempDir dir_;
    // Writes the content and returns the full path for use in a command. A name used twice in one
    // test refers to the newer content.
    std::string File(const std::string& name, const std::string& content) {
        zorv_test::write_file(dir_.file(name), content);
        return dir_.file(name);
    }
};

TEST_F(Pkcs7, DetachedVerifiesWithOpensslAndCmsutil) {
    const std::string data = Bytes(64, 3);
    const Signed s = Sign(1, "rsa", data);
    ASSERT_EQ(s.rc, 0);
    const std::string sig = File("sig", s.sig), content = File("data", data);
    EXPECT_TRUE(OpensslVerifiesDetached(sig, content));
    // Usage 0 is NSS's SSL client usage, the counterpart of sslclient above; "sql:" selects the
    // SQLite form of the database.
    EXPECT_EQ(Shell("cmsutil -D -i " + Quote(sig) + " -c " + Quote(content) + " -d sql:" +
                    Quote(Db()) + " -u 0 >/dev/null 2>&1"),
              0);
    // Other data does not verify.
    const std::string other = File("other", Bytes(64, 4));
    // Shows that the success above depends on the content and not on a command that accepts
    // everything.
    EXPECT_FALSE(OpensslVerifiesDetached(sig, other));
}

TEST_F(Pkcs7, AttachedCarriesDataSha512AndTheChain) {
    const std::string data = Bytes(100, 9);
    const Signed s = Sign(0, "rsa", data);
    ASSERT_EQ(s.rc, 0);
    const std::string sig = File("sig", s.sig);
    std::string back;
    // No -content is given, so openssl has to take the data from the signature itself. Its
    // messages go to standard error, which is dropped so that `back` holds nothing but the
    // recovered bytes.
    ASSERT_EQ(Shell("openssl cms -verify -binary -inform DER -in " + Quote(sig) + " -CAfile " +
                        Quote(Fixture("ca.pem")) + " -purpose sslclient 2>/dev/null",
                    &back),
              0);
    EXPECT_EQ(back, data);
    std::string printed;
    ASSERT_EQ(Shell("openssl cms -cmsout -print -inform DER -in " + Quote(sig), &printed), 0);
    EXPECT_NE(printed.find("sha512"), std::string::npos);
    // NSS 3.87 includes the chain up to but without the root: for a user
    // issued by the root that is the signer's certificate alone.
    size_t certs = 0;
    // Counts the certificates by their "cert_info:" heading in the printout; each search starts
    // one character after the last hit, so no heading is counted twice.
    for (size_t at = printed.find("cert_info:"); at != std::string::npos;
         at = printed.find("cert_info:", at + 1))
        ++certs;
    EXPECT_EQ(certs, 1u) << printed;
    EXPECT_NE(printed.find("subject: DC=org, DC=example, OU=Staff, CN=Ivan Rsa"), std::string::npos);
}

TEST_F(Pkcs7, CreateResults) {
    std::string data = Bytes(64, 1);
    std::vector<char> out(8192);
    unsigned outLen = 8192;
    // A marker that no length can equal: if it is still -5 after a failure, the call did not touch
    // it.
    int auxLen = -5;
    std::vector<uint8_t> auxBuffer(1024);
    TCertAUXInfoStream_t aux = {1024, nullptr, auxBuffer.data()};
    std::vector<uint8_t> id = IdOf("rsa");

    struct IdCase {
        std::vector<uint8_t> id;
        const char* what;
    };
    std::vector<uint8_t> unknown(32, 0x5A);
    // The first two ids differ from a listed one only by a missing or an extra byte, so a
    // comparison that ignored the length would wrongly match them. The third has the right length
    // but is not in the list.
    for (const IdCase& c : {IdCase{std::vector<uint8_t>(id.begin(), id.end() - 1), "31 bytes"},
                            IdCase{[&] { auto v = id; v.push_back(0); return v; }(), "33 bytes"},
                            IdCase{unknown, "unknown id"}}) {
        // Set again for each case, as the call may write to it.
        outLen = 8192;
        EXPECT_EQ(CreatePKCS7(1, c.id, data.data(), 64, out.data(), &outLen, &aux, &auxLen), 51)
            << c.what;
        EXPECT_EQ(outLen, 8192u);
        EXPECT_EQ(auxLen, -5);
    }
    // Nothing to sign.
    EXPECT_EQ(CreatePKCS7(1, id, data.data(), 0, out.data(), &outLen, &aux, &auxLen), -101);
    // Attached signing reports the same mistakes under its own codes: -201 where detached gives
    // -101, and -205 where detached gives -7.
    EXPECT_EQ(CreatePKCS7(0, id, data.data(), 0, out.data(), &outLen, &aux, &auxLen), -201);
    // Too small a buffer: outLen unchanged.
    outLen = 100;
    EXPECT_EQ(CreatePKCS7(1, id, data.data(), 64, out.data(), &outLen, &aux, &auxLen), -7);
    EXPECT_EQ(outLen, 100u);
    EXPECT_EQ(CreatePKCS7(0, id, data.data(), 64, out.data(), &outLen, &aux, &auxLen), -205);
    EXPECT_EQ(outLen, 100u);
    EXPECT_EQ(auxLen, -5);

    // An empty list: 51 before NSS is reached.
    {
        // The block ends the lock before CreatePKCS7 runs; a std::mutex must not be locked again
        // by the thread that holds it.
        std::lock_guard<std::mutex> lock(g_mx_Certificates);
        g_CERTIFICATES.clear();
    }
    // Back from 100 to the full size, so that the 51 below can come only from the empty list and
    // not from a small buffer.
    outLen = 8192;
    EXPECT_EQ(CreatePKCS7(1, id, data.data(), 64, out.data(), &outLen, &aux, &auxLen), 51);
}

// NSS made no signed data and set no error: a failure, never 0.
SEC_PKCS7ContentInfo* FailWithoutCode(CERTCertificate*, SECCertUsage, CERTCertDBHandle*,
                                      SECOidTag, SECItem*, SECKEYGetPasswordKey, void*) {
    // Clears any code left by earlier NSS calls; otherwise the caller would find that old error
    // and not the missing one.
    PORT_SetError(0);
    return nullptr;
}

// The counterpart with an error code set, which the caller must pass on unchanged in place of
// -104.
SEC_PKCS7ContentInfo* FailWithCode(CERTCertificate*, SECCertUsage, CERTCertDBHandle*, SECOidTag,
                                   SECItem*, SECKEYGetPasswordKey, void*) {
    PORT_SetError(SEC_ERROR_INADEQUATE_CERT_TYPE);
    return nullptr;
}

TEST_F(Pkcs7, SignedDataNotCreatedWithoutErrorCodeIsMinus104) {
    std::string data = Bytes(64, 2);
    std::vector<char> out(8192);
    unsigned outLen = 8192;
    // The replacement applies to the whole process until it is taken back, not just to the next
    // call.
    SetCreateSignedDataForTest(FailWithoutCode);
    EXPECT_EQ(CreateDetachedPKCS7(Db().c_str(), "rsa", data.data(), 64, out.data(), &outLen,
                                  nullptr),
              -104);
    SetCreateSignedDataForTest(FailWithCode);
    EXPECT_EQ(CreateDetachedPKCS7(Db().c_str(), "rsa", data.data(), 64, out.data(), &outLen,
                                  nullptr),
              SEC_ERROR_INADEQUATE_CERT_TYPE);
    // Puts the real function back, which the successful signing below confirms. The checks before
    // it are EXPECT and not ASSERT, so a failure there still reaches this line and later tests are
    // not left with the stub.
    SetCreateSignedDataForTest(nullptr);
    EXPECT_EQ(CreateDetachedPKCS7(Db().c_str(), "rsa", data.data(), 64, out.data(), &outLen,
                                  nullptr),
              0);
}

// Signatures of the gateway made by openssl.
std::string OpensslSign(const std::string& signer, const std::string& data, bool attached,
                        const zorv_test::TempDir& dir, const std::string& options = "") {
    // Each call overwrites "in" and, for the same signer and mode, the output file (gw.det or
    // gw.att). That does no harm because the bytes are read back before returning.
    zorv_test::write_file(dir.file("in"), data);
    const std::string out = dir.file(signer + (attached ? ".att" : ".det"));
    // openssl signs detached unless -nodetach is given. `options` goes in unquoted so that it can
    // carry several arguments.
    const std::string cmd = "openssl cms -sign -md sha256 -binary " +
                            std::string(attached ? "-nodetach " : "") + "-outform DER -in " +
                            Quote(dir.file("in")) + " -signer " + Quote(Fixture(signer + ".pem")) +
                            " -inkey " + Quote(Fixture(signer + ".key")) + " " + options + " -out " + Quote(out);
    // Not an ASSERT, which gtest allows only in functions returning void; the command is shown to
    // explain a failure.
    EXPECT_EQ(Shell(cmd + " 2>&1"), 0) << cmd;
    return zorv_test::read_file(out);
}

TEST_F(Pkcs7, VerifiesGatewaySignaturesMadeByOpenssl) {
    const std::string data = Bytes(64, 5);
    std::string det = OpensslSign("gw", data, false, dir_);
    std::string att = OpensslSign("gw", data, true, dir_);
    std::string copy = data;
    EXPECT_EQ(VerifyDetachedPKCS7(copy.data(), 64, det.data(), static_cast<unsigned>(det.size())),
              0);
    // Exactly as large as the content, the smallest buffer that must work. VerificationFailures
    // covers the other side with 63.
    std::vector<char> out(64);
    unsigned outLen = 64;
    EXPECT_EQ(VerifyAttachedPKCS7(att.data(), static_cast<unsigned>(att.size()), out.data(),
                                  &outLen),
              0);
    EXPECT_EQ(std::string(out.data(), outLen), data);
}

// NSS 3.87 refuses gateway signatures that openssl accepts: an ECDSA signer
// whose key usage adds keyAgreement, RSA-PSS, and a serial longer than 20
// bytes. A case that fails here means a later NSS accepts it: update the
// README's list of what the client does not do.
TEST_F(Pkcs7, SignaturesThatNssRefusesAndOpensslAccepts) {
    const std::string data = Bytes(64, 13);
    struct Case {
        const char* what;
        const char* signer;
        const char* options;
    };
    const Case cases[] = {
        {"ECDSA signer with keyAgreement", "gwecka", ""},
        {"RSA-PSS", "gw", "-keyopt rsa_padding_mode:pss"},
        {"21-byte serial", "gwlongserial", ""},
    };
    const std::string content = File("data", data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string p7 = OpensslSign(c.signer, data, false, dir_, c.options);
        const std::string sig = File("sig", p7);
        // Proves first that the signature is good, with the server purpose that fits a gateway, so
        // the -1 below is a refusal by NSS and not the result of a broken input.
        EXPECT_EQ(Shell("openssl cms -verify -binary -inform DER -in " + Quote(sig) + " -content " +
                        Quote(content) + " -CAfile " + Quote(Fixture("ca.pem")) +
                        " -purpose sslserver -out /dev/null 2>&1"),
                  0);
        std::string copy = data;
        EXPECT_EQ(VerifyDetachedPKCS7(copy.data(), 64, p7.data(), static_cast<unsigned>(p7.size())),
                  -1);
    }
}

TEST_F(Pkcs7, VerificationFailures) {
    const std::string data = Bytes(64, 6);
    // outLen is the capacity announced for attached cases; detached cases do not use it and carry
    // 0.
    struct Case {
        const char* what;
        std::string pkcs7;
        bool attached;
        std::string data;
        unsigned outLen;
    };
    zorv_test::write_file(dir_.file("plain"), data);
    // Makes a well-formed CMS message that holds the data but no signature, for the "plain data"
    // case.
    ASSERT_EQ(Shell("openssl cms -data_create -binary -outform DER -in " +
                    Quote(dir_.file("plain")) + " -out " + Quote(dir_.file("plain.p7"))),
              0);
    const std::vector<Case> cases = {
        {"other data", OpensslSign("gw", data, false, dir_), false, Bytes(64, 7), 0},
        {"untrusted CA", OpensslSign("gwother", data, false, dir_), false, data, 0},
        {"clientAuth-only signer", OpensslSign("clientonly", data, false, dir_), false, data, 0},
        {"untrusted CA, attached", OpensslSign("gwother", data, true, dir_), true, data, 64},
        {"content larger than outLen", OpensslSign("gw", data, true, dir_), true, data, 63},
        {"plain data", zorv_test::read_file(dir_.file("plain.p7")), true, data, 64},
        {"garbage", "not a pkcs7 at all", false, data, 0},
    };
    // A copy of each case, because the verify calls are given pointers to writable data and the
    // list is const.
    for (Case c : cases) {
        if (c.attached) {
            // One byte more than is announced: with outLen 63 the buffer has 64 bytes, so even a
            // call that ignored the limit would not write past its end.
            std::vector<char> out(c.outLen + 1);
            unsigned outLen = c.outLen;
            EXPECT_EQ(VerifyAttachedPKCS7(c.pkcs7.data(), static_cast<unsigned>(c.pkcs7.size()),
                                          out.data(), &outLen),
                      -1)
                << c.what;
        } else {
            EXPECT_EQ(VerifyDetachedPKCS7(c.data.data(), static_cast<unsigned>(c.data.size()),
                                          c.pkcs7.data(), static_cast<unsigned>(c.pkcs7.size())),
                      -1)
                << c.what;
        }
    }
}

TEST_F(Pkcs7, PlainDataIsReportedOnStandardError) {
    zorv_test::write_file(dir_.file("plain"), "x");
    ASSERT_EQ(Shell("openssl cms -data_create -binary -outform DER -in " +
                    Quote(dir_.file("plain")) + " -out " + Quote(dir_.file("plain.p7"))),
              0);
    // Run in a child so that its standard error can be compared separately from the result, which
    // comes back as text in r.out.
    const pki_test::ChildResult r = pki_test::InChild([&] {
        std::string p7 = zorv_test::read_file(dir_.file("plain.p7"));
        char out[16];
        unsigned outLen = sizeof out;
        return std::to_string(VerifyAttachedPKCS7(Db().c_str(), p7.data(),
                                                  static_cast<unsigned>(p7.size()), out, &outLen));
    });
    EXPECT_EQ(r.out, "-1");
    // rfind with position 0 matches only at the start, so the message must come first but other
    // lines may follow.
    EXPECT_EQ(r.err.rfind("ZorvNSS lib: Signature is pkcs7 data, but not signed.\n", 0), 0u)
        << r.err;
}

// The aux-info of each signing, read with struct, against Python's reading
// of the signer's certificate.
TEST_F(Pkcs7, AuxInfoOfEachSigningMatchesTheCertificate) {
    // `tags` lists the expected items in their exact order, so it covers both which items are
    // present and how they are sorted.
    struct Case {
        std::string nickname;
        std::vector<int> tags;
    };
    const std::vector<Case> cases = {
        {"rsa", {1, 6, 5, 3}},       // key id only
        {"akiboth", {1, 6, 4, 3}},   // key id with issuer and serial: the issuer wins
        {"noski", {1, 6, 3}},        // no authority key identifier
        {"aki32", {1, 6, 3}},        // a 32-byte key id is not read
        {"user153", {1, 6, 5, 3}},   // 20-byte serial, 100-byte issuer: 153 bytes
    };
    for (const Case& c : cases) {
        const Signed s = Sign(1, c.nickname, Bytes(64, 8));
        ASSERT_EQ(s.rc, 0) << c.nickname;
        zorv_test::write_file(dir_.file("aux"), std::string(s.aux.begin(), s.aux.end()));
        const nlohmann::json items =
            pki_test::PythonJson("read_auxinfo.py", Quote(dir_.file("aux")));
        // The script returns a list; [0] is the entry for the one certificate passed to it.
        const nlohmann::json f =
            pki_test::PythonJson("cert_fields.py", Quote(Fixture(c.nickname + ".der")))[0];
        std::vector<int> tags;
        for (const auto& item : items) {
            const int tag = item[0].get<int>();
            tags.push_back(tag);
            const std::string value = item[2];
            // Covers every tag that may occur, whether or not this certificate should have it; the
            // comparison of `tags` after the loop decides that.
            const std::map<int, std::string> expected = {
                {1, "02"},
                {6, f["serial"]},
                {4, f["authIssuerDer"]},
                {5, f["authKeyId"]},
                {3, f["issuerDer"]},
            };
            // Must stop the test, since at() below throws for a tag that is not in the map.
            ASSERT_EQ(expected.count(tag), 1u) << tag;
            EXPECT_EQ(value, expected.at(tag)) << c.nickname << " tag " << tag;
        }
        // The loop checks only items that are there; this catches a missing, extra or misplaced
        // one. For "akiboth" it demands tag 4 and rules out tag 5.
        EXPECT_EQ(tags, c.tags) << c.nickname;
        if (c.nickname == "user153") {
            EXPECT_EQ(s.aux.size(), 153u);
        }
    }
}

// NSS 3.87: its PKCS#7 encoder writes an ECDSA signature as raw r||s, which
// openssl refuses; the signing itself reports success.
TEST_F(Pkcs7, EcdsaSignatureIsNotAcceptedByOpenssl) {
    const std::string data = Bytes(64, 11);
    const Signed s = Sign(1, "ec", data);
    ASSERT_EQ(s.rc, 0);
    const std::string sig = File("sig", s.sig), content = File("data", data);
    // Records present behaviour: the test fails as soon as openssl accepts such a signature.
    EXPECT_FALSE(OpensslVerifiesDetached(sig, content));
}

// NSS 3.87: its CMS decoder does not find the signer of a 30-byte serial,
// which openssl verifies.
TEST_F(Pkcs7, LongSerialSignerIsNotFoundByCmsutil) {
    const std::string data = Bytes(64, 12);
    const Signed s = Sign(1, "serial30", data);
    ASSERT_EQ(s.rc, 0);
    const std::string sig = File("sig", s.sig), content = File("data", data);
    // Shows that the signature itself is good, so the failure below lies in how cmsutil looks up
    // the signer.
    EXPECT_TRUE(OpensslVerifiesDetached(sig, content));
    std::string said;
    EXPECT_NE(Shell("cmsutil -D -i " + Quote(sig) + " -c " + Quote(content) + " -d sql:" +
                        Quote(Db()) + " -u 0 2>&1",
                    &said),
              0);
    // Checks the reason too, as cmsutil could also fail for something unrelated, such as a wrong
    // path.
    EXPECT_NE(said.find("SigningCertNotFound"), std::string::npos) << said;
}

// The passworded database, each case in a child of its own (the NSS
// configuration directory is fixed per process).
TEST(Pkcs7Password, RightWrongAndNoPassword) {
    struct Case {
        const char* password;
        int rc;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"fixture-Pw1", 0, ""},
        {"wrong-Pw0", -106, "Incorrect password/PIN entered.\n"},
        {nullptr, -106, ""},
    };
    for (const Case& c : cases) {
        const pki_test::ChildResult r = pki_test::InChild([&] {
            // Sets the path inside the child. This is a plain TEST because the Pkcs7 fixture would
            // first use up onceFlag with the other database.
            std::call_once(onceFlag, [] {
                snprintf(NSS_CERTSTORE_PATH, sizeof NSS_CERTSTORE_PATH, "%s",
                         Fixture("pwdb").c_str());
                NSS_LOAD_RESULT = 0;
            });
            // Runs before the password is set, so listing has to work without one. The text
            // returned on failure cannot equal any expected code and shows up in the comparison of
            // r.out.
            if (GetCertificates() != 0)
                return std::string("listing failed");
            nss_psswd = c.password;
            std::string data = Bytes(64, 1);
            std::vector<char> out(8192);
            unsigned outLen = 8192;
            std::vector<uint8_t> auxBuffer(1024);
            TCertAUXInfoStream_t aux = {1024, nullptr, auxBuffer.data()};
            int auxLen = 0;
            return std::to_string(CreatePKCS7(1, IdOf("rsa"), data.data(), 64, out.data(),
                                              &outLen, &aux, &auxLen));
        });
        EXPECT_EQ(r.out, std::to_string(c.rc)) << (c.password ? c.password : "(none)");
        // A wrong and a missing password both give -106; only the message tells them apart, and
        // the missing one must stay silent.
        EXPECT_EQ(r.err, c.err) << (c.password ? c.password : "(none)");
    }
}

}  // namespace
