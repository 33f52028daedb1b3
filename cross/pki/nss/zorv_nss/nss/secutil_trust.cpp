// Printers of trust: the flags of a trust record by name and as letters,
// one nickname line of a certificate list, and a certificate with its
// token attribute, trust and distrust dates.
#include <string.h>

#include <string>

#include <cert.h>
#include <certdb.h>
#include <pk11pub.h>
#include <secasn1.h>
#include <secder.h>
#include <secerr.h>
#include <secport.h>

#include "secutil.h"

namespace {

// The PKCS#11 attribute that marks a root of the built-in CA policy.
constexpr CK_ATTRIBUTE_TYPE kCaPolicyAttribute = 0xCE534372UL;

struct TrustBit {
    unsigned int bit;
    const char* name;
};

// The table order is the order in which printFlags lists the names.
const TrustBit kTrustBits[] = {
    {CERTDB_TERMINAL_RECORD, "Terminal Record"},
    {CERTDB_TRUSTED, "Trusted"},
    {CERTDB_SEND_WARN, "Warn When Sending"},
    {CERTDB_VALID_CA, "Valid CA"},
    {CERTDB_TRUSTED_CA, "Trusted CA"},
    {CERTDB_NS_TRUSTED_CA, "Netscape Trusted CA"},
    {CERTDB_USER, "User"},
    {CERTDB_TRUSTED_CLIENT_CA, "Trusted Client CA"},
    {CERTDB_GOVT_APPROVED_CA, "Step-up"},
};

void print_distrust_date(FILE* out, const SECItem* stored, const char* m, int level) {
    // Thirteen characters is the length of a UTCTime with seconds, YYMMDDHHMMSSZ. An item of
    // another length, such as an unset one, prints nothing.
    if (stored->len != 13)
        return;
    // Only the item header is copied, so the type can be set without changing the certificate's
    // record; the bytes are shared.
    SECItem time = *stored;
    time.type = siUTCTime;
    SECU_PrintUTCTime(out, &time, m, level);
}

// "true (attribute present)" when a token holding the certificate sets the
// CA-policy attribute, "false (attribute present)" when one answers that
// it is not set, else "false (attribute missing)".
const char* ca_policy(CERTCertificate* cert) {
    const char* answer = "false (attribute missing)";
    PK11SlotList* slots = PK11_GetAllSlotsForCert(cert, nullptr);
    if (slots == nullptr)
        return answer;
    for (PK11SlotListElement* e = slots->head; e != nullptr; e = e->next) {
        const CK_OBJECT_HANDLE handle = PK11_FindCertInSlot(e->slot, cert, nullptr);
        if (handle == CK_INVALID_HANDLE)
            continue;
        // PK11_HasAttributeSet returns false both for an attribute that is not set and for one it
        // cannot read. Clearing the error first lets the test below tell them apart: false with no
        // error means the token did answer.
        PORT_SetError(0);
        if (PK11_HasAttributeSet(e->slot, handle, kCaPolicyAttribute, PR_FALSE)) {
            answer = "true (attribute present)";
            // One positive token settles the answer. A negative one does not, so the loop goes on
            // after it, and a later token without the attribute leaves that negative answer
            // standing.
            break;
        }
        if (PORT_GetError() == 0)
            answer = "false (attribute present)";
    }
    PK11_FreeSlotList(slots);
    return answer;
}

}  // namespace

// Prints one line for each set bit that the table knows and nothing for other bits, so a zero
// value leaves its heading empty.
void printFlags(FILE* out, unsigned int flags, int level) {
    for (const TrustBit& t : kTrustBits) {
        if (flags & t.bit) {
            SECU_Indent(out, level);
            fprintf(out, "%s\n", t.name);
        }
    }
}

void SECU_PrintTrustFlags(FILE* out, CERTCertTrust* trust, const char* m, int level) {
    SECU_Indent(out, level);
    fprintf(out, "%s:\n", m);
    SECU_Indent(out, level + 1);
    fputs("SSL Flags:\n", out);
    printFlags(out, trust->sslFlags, level + 2);
    SECU_Indent(out, level + 1);
    fputs("Email Flags:\n", out);
    printFlags(out, trust->emailFlags, level + 2);
    SECU_Indent(out, level + 1);
    fputs("Object Signing Flags:\n", out);
    printFlags(out, trust->objectSigningFlags, level + 2);
}

// Appends to the text already in `trusts`, which must be terminated and have room for the new
// letters; that is how SECU_PrintCertNickname builds its three words in one buffer. Lower-case c
// and p mark the weaker state and give way to the trusted one: valid CA alone gives "c", valid CA
// with trusted CA gives "C", and adding trusted client CA gives "CT".
void printflags(char* trusts, unsigned int flags) {
    char* p = trusts + strlen(trusts);
    if ((flags & CERTDB_VALID_CA) && !(flags & CERTDB_TRUSTED_CA) &&
        !(flags & CERTDB_TRUSTED_CLIENT_CA))
        *p++ = 'c';
    if ((flags & CERTDB_TERMINAL_RECORD) && !(flags & CERTDB_TRUSTED))
        *p++ = 'p';
    if (flags & CERTDB_TRUSTED_CA)
        *p++ = 'C';
    if (flags & CERTDB_TRUSTED_CLIENT_CA)
        *p++ = 'T';
    if (flags & CERTDB_TRUSTED)
        *p++ = 'P';
    if (flags & CERTDB_USER)
        *p++ = 'u';
    if (flags & CERTDB_SEND_WARN)
        *p++ = 'w';
    if (flags & CERTDB_INVISIBLE_CA)
        *p++ = 'I';
    if (flags & CERTDB_GOVT_APPROVED_CA)
        *p++ = 'G';
    *p = '\0';
}

// Has the form of a callback over certificate list nodes: `data` must be the FILE to write to, and
// the node's appData, if set, must be a C string. That string wins over the nickname, then the
// e-mail address.
SECStatus SECU_PrintCertNickname(CERTCertListNode* node, void* data) {
    FILE* out = static_cast<FILE*>(data);
    CERTCertificate* cert = node->cert;
    const char* name = static_cast<const char*>(node->appData);
    if (name == nullptr || *name == '\0')
        name = cert->nickname;
    if (name == nullptr || *name == '\0')
        name = cert->emailAddr;
    if (name == nullptr || *name == '\0')
        name = "(NULL)";
    // At most nine letters per word: 3 x 9 + 2 commas + the end.
    char trusts[30] = "";
    CERTCertTrust trust;
    if (CERT_GetCertTrust(cert, &trust) == SECSuccess) {
        printflags(trusts, trust.sslFlags);
        strcat(trusts, ",");
        printflags(trusts, trust.emailFlags);
        strcat(trusts, ",");
        printflags(trusts, trust.objectSigningFlags);
    } else {
        // Keeps the column in its three-part form when the certificate has no trust record.
        strcpy(trusts, ",,");
    }
    // The widths pad but do not cut, so a name beyond 60 characters pushes the trust column to the
    // right.
    fprintf(out, "%-60s %-5s\n", name, trusts);
    return SECSuccess;
}

// Returns 0 on success and -1 on failure. If SECU_PrintCertificate fails, the label and part of
// the certificate may already be on standard output.
int SEC_PrintCertificateAndTrust(CERTCertificate* cert, const char* label, CERTCertTrust* trust) {
    FILE* out = stdout;
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (arena == nullptr)
        return -1;
    // The outer signed structure is decoded here because the inner certificate data, the algorithm
    // and the signature are printed separately.
    CERTSignedData* sd = PORT_ArenaZNew(arena, CERTSignedData);
    if (sd == nullptr ||
        SEC_ASN1DecodeItem(arena, sd, SEC_ASN1_GET(CERT_SignedDataTemplate), &cert->derCert) !=
            SECSuccess) {
        PORT_FreeArena(arena, PR_FALSE);
        return -1;
    }
    int level = 0;
    if (label != nullptr && *label != '\0') {
        fprintf(out, "%s:\n", label);
        level = 1;
    }
    const int rv = SECU_PrintCertificate(out, &sd->data, "Data", level);
    if (rv != 0) {
        PORT_FreeArena(arena, PR_FALSE);
        return -1;
    }
    SECU_PrintAlgorithmID(out, &sd->signatureAlgorithm, "Signature Algorithm", level);
    // A decoded bit string carries its length in bits, and DER_ConvertBitString changes that to
    // bytes: 2048 becomes 256. Without it the hex printer would read past the end. Working on a
    // copy leaves the decoded structure as it was.
    SECItem signature = sd->signature;
    DER_ConvertBitString(&signature);
    SECU_PrintAsHex(out, &signature, "Signature", level);
    SECU_PrintFingerprints(out, &cert->derCert, "Fingerprint", level);
    PORT_FreeArena(arena, PR_FALSE);

    SECU_Indent(out, 1);
    fprintf(out, "%s: %s\n", "Mozilla-CA-Policy", ca_policy(cert));
    // Declared at function level because `trust` may point to it until the flags are printed. A
    // trust record passed by the caller takes precedence over the certificate's own.
    CERTCertTrust own;
    if (trust == nullptr && cert->trust != nullptr && CERT_GetCertTrust(cert, &own) == SECSuccess)
        trust = &own;
    if (trust != nullptr)
        SECU_PrintTrustFlags(out, trust, "Certificate Trust Flags", 1);
    if (cert->distrust != nullptr) {
        SECU_Newline(out);
        SECU_Indent(out, 1);
        fprintf(out, "%s:\n", "Certificate Distrust Dates");
        print_distrust_date(out, &cert->distrust->serverDistrustAfter, "Server Distrust After", 2);
        print_distrust_date(out, &cert->distrust->emailDistrustAfter, "E-mail Distrust After", 2);
    }
    fputc('\n', out);
    return rv;
}
