// The NSS tool library's CRL routines against openssl and crlutil: signing
// and encoding, copying, storing and importing, and finding the issuer.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <pk11pub.h>
#include <prio.h>
#include <secasn1.h>
#include <secerr.h>
#include <secitem.h>
#include <secoid.h>
#include <secport.h>

#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

using pki_test::Fixture;
using pki_test::Quote;

// Runs the SECU_ routines in child processes, with NSS opened by WithDb where a database is
// needed, and judges the results in the parent. A child's body gathers return codes and findings
// into one string, which is compared whole, so an early exit or a failed shutdown shows up as a
// mismatch. CopyOfFixtureCrl gives the bodies a CRL they may change or sign, and files written by
// a child are later compared with the fixture or read by openssl and crlutil. A body must release
// its NSS references before it returns, because NSS_Shutdown fails while some are held.
std::string Bytes(const std::string& path) {
    return zorv_test::read_file(path);
}

// The item only points into the string, so the string must outlive it and keep its size. The
// non-const reference keeps temporaries from being passed.
SECItem ItemOf(std::string& bytes) {
    return SECItem{siBuffer, reinterpret_cast<unsigned char*>(bytes.data()),
                   static_cast<unsigned int>(bytes.size())};
}

bool WriteItem(const std::string& path, const SECItem& item) {
    return zorv_test::write_file(path, std::string(reinterpret_cast<char*>(item.data), item.len));
}

// Runs `body` in a child with NSS open on `db` (read-only unless asked).
pki_test::ChildResult WithDb(const std::string& db, bool writable,
                             const std::function<std::string()>& body) {
    // NSS state belongs to the whole process, so a child lets each call choose its own database
    // and mode without affecting the test process.
    return pki_test::InChild([&] {
        // The lock is held from initialisation through shutdown. The body must not take this mutex
        // itself, as it is not recursive.
        std::lock_guard<std::mutex> lock(NssProcessMutex());
        NssInitNsprOnce();
        // The sql: prefix selects the SQLite form of the database, and a flag value of 0 opens it
        // for writing.
        if (NSS_Initialize(("sql:" + db).c_str(), "", "", "",
                           writable ? 0 : NSS_INIT_READONLY) != SECSuccess)
            return std::string("no NSS");
        std::string text = body();
        // The failure is added to the text instead of being dropped, so a leaked certificate or
        // slot reference breaks the caller's comparison.
        if (NSS_Shutdown() != SECSuccess)
            text += "shutdown failed";
        return text;
    });
}

// The fixture CRL, decoded, copied with SECU_CopyCRL into a new signed CRL
// of its own arena (the signed CRL owns the arena).
CERTSignedCrl* CopyOfFixtureCrl() {
    std::string der = Bytes(Fixture("crl.der"));
    SECItem item = ItemOf(der);
    CERTSignedCrl* decoded =
        CERT_DecodeDERCrlWithFlags(nullptr, &item, SEC_CRL_TYPE, CRL_DECODE_DEFAULT_OPTIONS);
    if (decoded == nullptr)
        return nullptr;
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    // The structure comes zeroed, so the members that the copy does not fill, such as derCrl,
    // start out null.
    CERTSignedCrl* copy = PORT_ArenaZNew(arena, CERTSignedCrl);
    // Callers release everything through copy->arena, so it has to be set by hand here.
    copy->arena = arena;
    const SECStatus rv = SECU_CopyCRL(arena, &copy->crl, &decoded->crl);
    // The source goes away on both paths before the copy is used, so a copy that still pointed
    // into the source's arena would be left with freed memory.
    SEC_DestroyCrl(decoded);
    if (rv != SECSuccess) {
        // The copy itself lives in this arena and goes with it.
        PORT_FreeArena(arena, PR_FALSE);
        return nullptr;
    }
    return copy;
}

// The three cases are one that signs and two that fail for different reasons. Since only the first
// succeeds, signed_path still holds its output when the parent reads it.
TEST(Crl, SignedAgainByItsCaEqualsOpensslsCrl) {
    zorv_test::TempDir dir;
    const std::string signed_path = dir.file("signed.der");
    const pki_test::ChildResult r = WithDb(Fixture("crldb"), false, [&] {
        std::string text;
        CERTCertDBHandle* db = CERT_GetDefaultCertDB();
        struct Case {
            const char* issuer;
            SECOidTag digest;
        };
        for (const Case& c : {Case{"crlca", SEC_OID_SHA256}, Case{"nokeyca", SEC_OID_SHA256},
                              Case{"crlca", SEC_OID_DES_CBC}}) {
            // Each case starts from a fresh copy, so nothing that one signing attempt leaves in
            // the CRL can reach the next.
            CERTSignedCrl* crl = CopyOfFixtureCrl();
            CERTCertificate* issuer = CERT_FindCertByNickname(db, c.issuer);
            if (crl == nullptr || issuer == nullptr)
                return std::string("no fixture");
            // The code starts at 0, which is what the success line prints.
            SignAndEncodeFuncExitStat code = static_cast<SignAndEncodeFuncExitStat>(0);
            const SECStatus rv = SECU_SignAndEncodeCRL(issuer, crl, c.digest, &code);
            text += std::string(c.issuer) + " " + std::to_string(rv) + " " + std::to_string(code) + "\n";
            // The encoded CRL is reached through crl, so it is written out before the arena is
            // freed below.
            if (rv == SECSuccess && !WriteItem(signed_path, *crl->derCrl))
                text += "not written\n";
            // The lookup returned a reference, which must be given back before NSS shuts down.
            CERT_DestroyCertificate(issuer);
            PORT_FreeArena(crl->arena, PR_FALSE);
        }
        return text;
    });
    // Codes: none for the CA with its key, 1 without a key, 2 without a
    // signature algorithm for an RSA key and DES.
    EXPECT_EQ(r.out, "crlca 0 0\nnokeyca -1 1\ncrlca -1 2\n") << r.err;
    // RSA PKCS #1 v1.5 signatures are deterministic: the same key signing
    // the same body gives openssl's CRL byte for byte.
    EXPECT_EQ(Bytes(signed_path), Bytes(Fixture("crl.der")));
    int status = -1;
    zorv_test::command_output("openssl crl -inform DER -in " + Quote(signed_path) + " -CAfile " +
                                  Quote(Fixture("crlca.pem")) + " -noout 2>/dev/null",
                              &status);
    EXPECT_EQ(status, 0);
    const std::string listed = zorv_test::command_output("crlutil -S -i " + Quote(signed_path));
    // Finding the second entry with its serial number shows that the list of revoked certificates
    // came through the copy, not only the header.
    EXPECT_NE(listed.find("Entry 2 (0x2):\n        Serial Number: 4097 (0x1001)"), std::string::npos)
        << listed;
}

TEST(Crl, CopyEncodesAsTheSource) {
    const pki_test::ChildResult r = WithDb(Fixture("crldb"), false, [] {
        CERTSignedCrl* copy = CopyOfFixtureCrl();
        if (copy == nullptr)
            return std::string("no copy");
        // This template covers the CRL body without the signature around it, so only the signed
        // part is compared.
        SECItem* body = SEC_ASN1EncodeItem(copy->arena, nullptr, &copy->crl,
                                           SEC_ASN1_GET(CERT_CrlTemplate));
        // The fixture's body: the first element inside the outer SEQUENCE.
        std::string der = Bytes(Fixture("crl.der"));
        // A signed CRL is a SEQUENCE of body, algorithm and signature. Stripping the outer tag and
        // length leaves these three, and the next step cuts off the first with its own tag and
        // length, the same form as the encoded body. If a step fails, the text stays "bad
        // fixture".
        SECItem outer = ItemOf(der), tbs;
        std::string text = "bad fixture";
        if (body != nullptr && SECU_StripTagAndLength(&outer) == SECSuccess &&
            SECU_ExtractBERAndStep(&outer, &tbs) == SECSuccess)
            text = SECITEM_ItemsAreEqual(body, &tbs) ? "equal" : "different";
        PORT_FreeArena(copy->arena, PR_FALSE);
        // Clearing the error first makes sure that the code read afterwards comes from this call.
        PORT_SetError(0);
        // The structure is never filled, so the call has to turn down the null arena before it
        // looks at either CRL.
        CERTCrl dest;
        if (SECU_CopyCRL(nullptr, &dest, &dest) != SECFailure || PORT_GetError() != SEC_ERROR_INVALID_ARGS)
            text += " null arena accepted";
        return text;
    });
    EXPECT_EQ(r.out, "equal") << r.err;
}

TEST(Crl, StoredAsDerAndAsciiAndImported) {
    zorv_test::TempDir dir;
    const std::string db = dir.file("db");
    // The import writes to the database, so it works on a copy; the last check needs the fixture
    // without the CRL.
    ASSERT_EQ(system(("cp -r " + Quote(Fixture("crldb")) + " " + Quote(db)).c_str()), 0);
    const std::string der_path = dir.file("crl.der"), ascii_path = dir.file("crl.pem");
    const pki_test::ChildResult r = WithDb(db, true, [&] {
        std::string bytes = Bytes(Fixture("crl.der"));
        SECItem crl = ItemOf(bytes);
        std::string text;
        PRFileDesc* der_file = PR_Open(der_path.c_str(), PR_WRONLY | PR_CREATE_FILE, 0600);
        // Without a slot the CRL goes only to the file, here as plain DER.
        text += std::to_string(SECU_StoreCRL(nullptr, &crl, der_file, PR_FALSE, nullptr)) + " ";
        PR_Close(der_file);
        PRFileDesc* ascii_file = PR_Open(ascii_path.c_str(), PR_WRONLY | PR_CREATE_FILE, 0600);
        PK11SlotInfo* slot = PK11_GetInternalKeySlot();
        // With both a slot and a file, one call writes the ASCII form and also imports the CRL
        // into the database.
        text += std::to_string(SECU_StoreCRL(slot, &crl, ascii_file, PR_TRUE,
                                             const_cast<char*>("http://crl.example.org/ca.crl"))) +
                " ";
        PR_Close(ascii_file);
        PORT_SetError(0);
        // With neither slot nor file there is nowhere to store the CRL, so the call must fail with
        // the invalid-arguments error.
        const SECStatus neither = SECU_StoreCRL(nullptr, &crl, nullptr, PR_FALSE, nullptr);
        text += std::to_string(neither) + " " + std::to_string(PORT_GetError());
        // The slot is a counted reference too, and holding it would make the shutdown fail.
        PK11_FreeSlot(slot);
        return text;
    });
    EXPECT_EQ(r.out, "0 0 -1 " + std::to_string(SEC_ERROR_INVALID_ARGS)) << r.err;
    EXPECT_EQ(Bytes(der_path), Bytes(Fixture("crl.der")));
    // The ASCII file is labelled "CRL"; openssl's reader wants "X509 CRL",
    // so it reads the body once the labels are renamed.
    const std::string ascii = Bytes(ascii_path);
    EXPECT_EQ(ascii.rfind("-----BEGIN CRL-----\n", 0), 0u);
    EXPECT_NE(ascii.find("\n-----END CRL-----\n"), std::string::npos);
    // The pattern starts with a space, which Base64 text does not contain, so only the BEGIN and
    // END lines are changed.
    EXPECT_EQ(zorv_test::command_output("sed 's/ CRL-----/ X509 CRL-----/' " + Quote(ascii_path) +
                                        " | openssl crl -outform DER"),
              Bytes(Fixture("crl.der")));
    // Reading the file back needs no database, so this child does without WithDb.
    const pki_test::ChildResult read_back = pki_test::InChild([&] {
        PRFileDesc* fd = PR_Open(ascii_path.c_str(), PR_RDONLY, 0);
        SECItem der = {siBuffer, nullptr, 0};
        const SECStatus rv = SECU_ReadDERFromFile(&der, fd, PR_TRUE, PR_FALSE);
        PR_Close(fd);
        // The DER is handed to the parent as hex text, and a failed read gives an empty string,
        // which cannot equal the expected value.
        std::string text = rv == SECSuccess ? pki_test::Hex(der.data, der.len) : "";
        // PR_FALSE frees the data but not the SECItem, which is on the stack.
        SECITEM_FreeItem(&der, PR_FALSE);
        return text;
    });
    const std::string crl = Bytes(Fixture("crl.der"));
    EXPECT_EQ(read_back.out, pki_test::Hex(reinterpret_cast<const uint8_t*>(crl.data()), crl.size()));
    // The import: crlutil lists the CA's CRL by the CA's nickname.
    const std::string listed = zorv_test::command_output("crlutil -L -d sql:" + Quote(db));
    // The newline before and the space after tie the match to a whole nickname at the start of a
    // line.
    EXPECT_NE(listed.find("\ncrlca "), std::string::npos) << listed;
    // The fixture database must not list the CRL, which shows that the import above is what added
    // it.
    EXPECT_EQ(zorv_test::command_output("crlutil -L -d sql:" + Quote(Fixture("crldb"))).find("\ncrlca "),
              std::string::npos);
}

// The lookup gets only a subject name and the current time. Of the three subjects just one may
// give an issuer; the other two must come back as none although their certificates decode.
TEST(Crl, IssuerIsTheTrustedCaWithKeyThatMaySignCrls) {
    const pki_test::ChildResult r = WithDb(Fixture("crldb"), false, [] {
        std::string text;
        for (const char* name : {"crlca", "nokeyca", "nocrlsign"}) {
            std::string der = Bytes(Fixture(std::string(name) + ".der"));
            SECItem item = ItemOf(der);
            CERTCertificate* cert = CERT_DecodeCertFromPackage(reinterpret_cast<char*>(item.data),
                                                               static_cast<int>(item.len));
            if (cert == nullptr)
                return std::string("no fixture");
            // The subject comes from the decoded file, while the nickname printed below is that of
            // the certificate the lookup found.
            CERTCertificate* issuer = SECU_FindCrlIssuer(CERT_GetDefaultCertDB(), &cert->derSubject,
                                                         nullptr, PR_Now());
            text += std::string(name) + ":" + (issuer != nullptr ? issuer->nickname : "none") + "\n";
            if (issuer != nullptr)
                CERT_DestroyCertificate(issuer);
            CERT_DestroyCertificate(cert);
        }
        PORT_SetError(0);
        // If the lookup returned something for a null subject, the error number would be absent
        // from the text and the comparison would fail.
        if (SECU_FindCrlIssuer(CERT_GetDefaultCertDB(), nullptr, nullptr, PR_Now()) == nullptr)
            text += std::to_string(PORT_GetError()) + "\n";
        return text;
    });
    EXPECT_EQ(r.out, "crlca:crlca\nnokeyca:none\nnocrlsign:none\n" +
                         std::to_string(SEC_ERROR_INVALID_ARGS) + "\n")
        << r.err;
}

// Encodes the value (an int) as a DER INTEGER of one byte; fails for -1.
SECStatus EncodeSmallInteger(PLArenaPool* arena, void* value, SECItem* encoded) {
    const int n = *static_cast<int*>(value);
    if (n < 0)
        return SECFailure;
    // The three bytes are tag, length and content. They come from the caller's arena, so they
    // outlive this call and need no separate release.
    encoded->data = static_cast<unsigned char*>(PORT_ArenaAlloc(arena, 3));
    encoded->len = 3;
    encoded->data[0] = 0x02;
    encoded->data[1] = 0x01;
    // A single content byte holds 0 to 127; from 128 on the top bit would make DER read it as
    // negative. The 7 used below gives 02 01 07.
    encoded->data[2] = static_cast<unsigned char>(n);
    return SECSuccess;
}

TEST(Crl, ExtensionValuesAreEncodedAndAdded) {
    const pki_test::ChildResult r = WithDb(Fixture("crldb"), false, [] {
        CERTSignedCrl* crl = CopyOfFixtureCrl();
        if (crl == nullptr)
            return std::string("no copy");
        // Dropping the extensions copied from the fixture makes the count below cover only those
        // added here.
        crl->crl.extensions = nullptr;
        void* handle = CERT_StartCRLExtensions(&crl->crl);
        // The first value encodes, and the second makes the callback fail, which the adding
        // routine has to pass on.
        int number = 7, bad = -1;
        std::string text;
        text += std::to_string(SECU_EncodeAndAddExtensionValue(crl->arena, handle, &number, PR_FALSE,
                                                               SEC_OID_X509_CRL_NUMBER,
                                                               EncodeSmallInteger));
        text += " " + std::to_string(SECU_EncodeAndAddExtensionValue(crl->arena, handle, &bad, PR_TRUE,
                                                                     SEC_OID_X509_DELTA_CRL_INDICATOR,
                                                                     EncodeSmallInteger));
        // The extensions reach the CRL only here, when the handle's list is turned into a
        // null-terminated array. The handle must not be used afterwards.
        CERT_FinishExtensions(handle);
        int count = 0;
        // The first null test covers a CRL with no extension array at all, the second finds the
        // end of the array.
        for (CERTCertExtension** e = crl->crl.extensions; e != nullptr && *e != nullptr; ++e, ++count)
            text += " " + pki_test::Hex((*e)->value.data, (*e)->value.len);
        text += " " + std::to_string(count);
        PORT_FreeArena(crl->arena, PR_FALSE);
        return text;
    });
    // The first add succeeds and the second returns -1 and leaves nothing behind, so one extension
    // remains, with the value 020107.
    EXPECT_EQ(r.out, "0 -1 020107 1") << r.err;
}

}  // namespace
