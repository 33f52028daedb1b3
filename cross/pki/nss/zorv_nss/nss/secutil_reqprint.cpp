// Printers of certificate requests and their attributes, lists of
// extensions, and the issuer-and-serial dump of a certificate.
#include <string.h>

#include <string>

#include <base64.h>
#include <cert.h>
#include <prprf.h>
#include <secasn1.h>
#include <secder.h>
#include <secerr.h>
#include <secoid.h>
#include <secport.h>

#include "secutil.h"

namespace {

bool is_empty(const SECItem* i) {
    return i == nullptr || i->data == nullptr || i->len == 0;
}

// The newline is added only when wrapping is off, so callers can print the next field without
// checking the mode.
void print_name_line(FILE* out, CERTName* name, const char* m, int level) {
    SECU_PrintName(out, name, m, level);
    if (!SECU_GetWrapEnabled())
        SECU_Newline(out);
}

// The Base64 text of the bytes; without wrapping on one line.
void print_base64(FILE* out, const SECItem* item, const char* m) {
    fprintf(out, "%s:\n", m);
    // BTOA_DataToAscii returns a heap string with line breaks in longer output. It is copied into
    // `line` and released at once, so the steps below have nothing left to free.
    char* text = BTOA_DataToAscii(item->data, item->len);
    // The heading is already out by now, so a failed conversion leaves an empty line in place of
    // the value.
    if (text == nullptr) {
        SECU_Newline(out);
        return;
    }
    std::string line = text;
    PORT_Free(text);
    if (!SECU_GetWrapEnabled()) {
        std::string joined;
        for (char c : line)
            if (c != '\r' && c != '\n')
                joined += c;
        line.swap(joined);
    }
    fprintf(out, "%s\n", line.c_str());
}

}  // namespace

// Walks a null-terminated array; a null array prints at most the heading. The statuses are ORed
// together and SECSuccess is 0, so the result is 0 only when each value decoded. A nonzero result
// says that something failed, not which value. Without a heading the values stay at `level`
// instead of moving one step in.
int SECU_PrintSetOfExtensions(FILE* out, SECItem** values, const char* m, int level) {
    if (m != nullptr && *m != '\0') {
        SECU_Indent(out, level);
        fprintf(out, "%s:\n", m);
        ++level;
    }
    int rv = 0;
    for (SECItem** v = values; v != nullptr && *v != nullptr; ++v)
        rv |= SECU_DecodeAndPrintExtensions(out, *v, "", level);
    return rv;
}

// Returns a SECStatus or, when no arena can be made, SEC_ERROR_NO_MEMORY, so callers have to test
// for nonzero rather than for SECFailure. The quick decoder leaves its results pointing into the
// bytes of `der`, which must therefore stay alive and unchanged until printing is done.
int SECU_DecodeAndPrintExtensions(FILE* out, SECItem* der, const char* m, int level) {
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (arena == nullptr) {
        PORT_SetError(SEC_ERROR_NO_MEMORY);
        return SEC_ERROR_NO_MEMORY;
    }
    CERTCertExtension** extensions = nullptr;
    const SECStatus rv = SEC_QuickDERDecodeItem(
        arena, &extensions, SEC_ASN1_GET(CERT_SequenceOfCertExtensionTemplate), der);
    // Bytes that do not parse as a sequence of extensions are still shown through the generic
    // printer, but the failure is returned all the same.
    if (rv == SECSuccess)
        SECU_PrintExtensions(out, extensions, m, level);
    else
        SECU_PrintAny(out, der, m, level);
    PORT_FreeArena(arena, PR_FALSE);
    return rv;
}

void SECU_PrintCertAttribute(FILE* out, CERTAttribute* attribute, const char* /*m*/, int level) {
    // This one call both prints the type and yields the tag that selects the branch below.
    const SECOidTag tag = SECU_PrintObjectID(out, &attribute->attrType, "Attribute Type", level);
    if (tag == SEC_OID_PKCS9_EXTENSION_REQUEST) {
        SECU_PrintSetOfExtensions(out, attribute->attrValue, "Extensions", level);
        return;
    }
    SECU_Indent(out, level);
    fprintf(out, "%s:\n", "Attribute Values");
    for (SECItem** v = attribute->attrValue; v != nullptr && *v != nullptr; ++v)
        if (!is_empty(*v))
            SECU_PrintAny(out, *v, "", level + 1);
}

// Prints one level deeper than SECU_PrintCertAttribute does and reports a status. Only extension
// requests contribute to that status; the values of other attributes are printed without a check.
int SECU_PrintCertAttributes(FILE* out, CERTAttribute** attributes, const char* /*m*/, int level) {
    int rv = 0;
    for (CERTAttribute** a = attributes; a != nullptr && *a != nullptr; ++a) {
        CERTAttribute* attribute = *a;
        // The type is shown in the best form available: the description of a known OID, else its
        // dotted string, else the raw bytes in hex. The dotted string is requested only for an
        // unknown OID and has to be released after the print.
        const SECOidData* type = SECOID_FindOID(&attribute->attrType);
        char* dotted = type == nullptr ? CERT_GetOidString(&attribute->attrType) : nullptr;
        if (type != nullptr || dotted != nullptr) {
            SECU_Indent(out, level + 1);
            fprintf(out, "%s: %s\n", "Attribute Type", type != nullptr ? type->desc : dotted);
        } else {
            SECU_PrintAsHex(out, &attribute->attrType, "Attribute Type", level + 1);
        }
        if (dotted != nullptr)
            PR_smprintf_free(dotted);
        if (type != nullptr && type->offset == SEC_OID_PKCS9_EXTENSION_REQUEST) {
            SECU_Indent(out, level + 1);
            fprintf(out, "%s:\n", "Extensions");
            for (SECItem** v = attribute->attrValue; v != nullptr && *v != nullptr; ++v)
                rv |= SECU_DecodeAndPrintExtensions(out, *v, "", level + 2);
            continue;
        }
        SECU_Indent(out, level + 1);
        fprintf(out, "%s:\n", "Attribute Values");
        for (SECItem** v = attribute->attrValue; v != nullptr && *v != nullptr; ++v)
            if (!is_empty(*v))
                SECU_PrintAny(out, *v, "", level + 2);
    }
    return rv;
}

// Expects the inner request without its signature wrapper, as the template has no signature field.
// If decoding fails, nothing is printed and only the status tells the caller.
int SECU_PrintCertificateRequest(FILE* out, const SECItem* der, const char* m, int level) {
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (arena == nullptr) {
        PORT_SetError(SEC_ERROR_NO_MEMORY);
        return SEC_ERROR_NO_MEMORY;
    }
    CERTCertificateRequest* request = PORT_ArenaZNew(arena, CERTCertificateRequest);
    // Stays SECFailure when the request structure cannot be allocated, so that case shares the
    // exit below.
    SECStatus rv = SECFailure;
    if (request != nullptr) {
        request->arena = arena;
        rv = SEC_ASN1DecodeItem(arena, request, SEC_ASN1_GET(CERT_CertificateRequestTemplate),
                                der);
    }
    if (rv == SECSuccess) {
        SECU_Indent(out, level);
        fprintf(out, "%s:\n", m);
        SECU_PrintInteger(out, &request->version, "Version", level + 1);
        print_name_line(out, &request->subject, "Subject", level + 1);
        secu_PrintSubjectPublicKeyInfo(out, arena, &request->subjectPublicKeyInfo,
                                       "Subject Public Key Info", level + 1);
        for (CERTAttribute** a = request->attributes; a != nullptr && *a != nullptr; ++a)
            SECU_PrintCertAttribute(out, *a, "Attributes", level + 2);
    }
    // The request itself lives in this arena, so this must come after the last use of its fields.
    PORT_FreeArena(arena, PR_FALSE);
    return rv;
}

int SECU_PrintDumpDerIssuerAndSerial(FILE* out, const SECItem* der, const char* /*m*/,
                                     int /*level*/) {
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (arena == nullptr) {
        PORT_SetError(SEC_ERROR_NO_MEMORY);
        return SEC_ERROR_NO_MEMORY;
    }
    CERTCertificate* c = PORT_ArenaZNew(arena, CERTCertificate);
    SECStatus rv = SECFailure;
    if (c != nullptr) {
        // The certificate is only a decoding target inside the arena; freeing the arena releases
        // it, with no CERT_DestroyCertificate.
        c->arena = arena;
        rv = SEC_ASN1DecodeItem(arena, c, SEC_ASN1_GET(CERT_CertificateTemplate), der);
    }
    if (rv != SECSuccess) {
        SECU_PrintErrMsg(out, 0, "Error", "Parsing extension");
        PORT_FreeArena(arena, PR_FALSE);
        return rv;
    }
    print_name_line(out, &c->subject, "Subject", 0);
    print_name_line(out, &c->issuer, "Issuer", 0);
    SECU_PrintInteger(out, &c->serialNumber, "Serial Number", 0);
    print_base64(out, &c->derIssuer, "Issuer DER Base64");
    print_base64(out, &c->serialNumber, "Serial DER Base64");
    // The length is written separately because the serial may hold zero bytes, which would end a C
    // string early. The bytes 01 A0 come out as { 2, "\x01\xa0" }.
    fprintf(out, "Serial DER as C source: \n{ %d, \"", static_cast<int>(c->serialNumber.len));
    for (unsigned int i = 0; i < c->serialNumber.len; ++i)
        fprintf(out, "\\x%02x", c->serialNumber.data[i]);
    fputs("\" }\n", out);
    PORT_FreeArena(arena, PR_FALSE);
    return SECSuccess;
}
