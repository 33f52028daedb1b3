// Printers of PKCS#7 content: content infos of every type, signer and
// recipient infos and their attributes. PKCS#12 files reach the data type
// through their authenticated safe and safe contents.
#include <string.h>

#include <string>

#include <cert.h>
#include <secder.h>
#include <secerr.h>
#include <secoid.h>
#include <secpkcs7.h>
#include <secport.h>

#include "secutil.h"

namespace {

// A missing item, a null buffer and a zero length all count as empty, so after a false result
// data[0] can be read without another check.
bool is_empty(const SECItem* i) {
    return i == nullptr || i->data == nullptr || i->len == 0;
}

// What belongs under a heading is printed at a deeper level than the heading itself, and callers
// have to add that step themselves.
void heading(FILE* out, const char* m, int level) {
    SECU_Indent(out, level);
    fprintf(out, "%s:\n", m);
}

// The issuer and serial number a signer or recipient is named by, when present.
void print_issuer_and_serial(FILE* out, CERTIssuerAndSN* id, int level) {
    if (id != nullptr) {
        SECU_PrintName(out, &id->issuer, "Issuer", level);
        SECU_PrintInteger(out, &id->serialNumber, "Serial Number", level);
    }
}

// `format` must hold exactly one conversion for an int. The text is cut at 63 characters, which is
// more than the labels used here need. The conversion decides how the number looks: the tenth item
// is "Certificate (a)" with %x but "Safe 10" with %d.
std::string counted(const char* format, int n) {
    char label[64];
    snprintf(label, sizeof label, format, n);
    return label;
}

// The text belongs to NSS's OID table or is a literal, so callers do not free it. An identifier
// that NSS does not know still yields a printable word, never null.
const char* description_of(const SECItem* oid) {
    const SECOidData* data = SECOID_FindOID(oid);
    return data != nullptr ? data->desc : "Unknown";
}

// A heading and each item of a null-terminated list one level deeper,
// labelled by `format` with its number from 1; nothing for a missing list.
template <typename Item, typename Print>
void print_list(FILE* out, Item** items, const char* heading_text, const char* format, int level,
                Print print) {
    if (items == nullptr)
        return;
    // An empty list, unlike a missing one, still gets its heading, because the first entry is
    // tested only in the loop below.
    heading(out, heading_text, level);
    int n = 1;
    // The label is a temporary string that lives until the call to `print` returns, so a printer
    // must not keep the pointer.
    for (Item** i = items; *i != nullptr; ++i, ++n)
        print(out, *i, counted(format, n).c_str(), level + 1);
}

void print_digest_algorithms(FILE* out, SECAlgorithmID** algs, int level) {
    print_list(out, algs, "Digest Algorithm List", "Digest Algorithm (%x)", level,
               SECU_PrintAlgorithmID);
}

// Each certificate signed data printed a level below its own heading; the
// first that fails ends the list with its status.
int print_certificates(FILE* out, SECItem** certs, int level) {
    // A missing list counts as success, so that print_signed_parts goes on to the CRLs and
    // signers.
    if (certs == nullptr)
        return 0;
    heading(out, "Certificate List", level);
    int n = 1;
    for (SECItem** c = certs; *c != nullptr; ++c, ++n) {
        // SECU_PrintSignedData gets a null heading, so the numbered line here takes its place.
        // With level 1 the list heading stands at 1, "Certificate (1)" at 2, and the certificate
        // is printed with level 3.
        heading(out, counted("Certificate (%x)", n).c_str(), level + 1);
        const int rv = SECU_PrintSignedData(out, *c, nullptr, level + 2, SECU_PrintCertificate);
        if (rv != 0)
            return rv;
    }
    return 0;
}

void print_crls(FILE* out, CERTSignedCrl** crls, int level) {
    if (crls == nullptr)
        return;
    heading(out, "Signed Revocation Lists", level);
    int n = 1;
    for (CERTSignedCrl** c = crls; *c != nullptr; ++c, ++n) {
        heading(out, counted("Signed Revocation List (%x)", n).c_str(), level + 1);
        SECU_PrintAlgorithmID(out, &(*c)->signatureWrap.signatureAlgorithm, "Signature Algorithm",
                              level + 2);
        // The length of a decoded BIT STRING counts bits, and DER_ConvertBitString turns it into
        // bytes: 2048 becomes 256. It works on a copy of the item so that the length in the CRL
        // keeps its meaning; the copy shares the CRL's bytes and owns nothing.
        SECItem signature = (*c)->signatureWrap.signature;
        DER_ConvertBitString(&signature);
        SECU_PrintAsHex(out, &signature, "Signature", level + 2);
        SECU_PrintCRLInfo(out, &(*c)->crl, "Certificate Revocation List", level + 2);
    }
}

void print_signers(FILE* out, SEC_PKCS7SignerInfo** signers, int level) {
    print_list(out, signers, "Signer Information List", "Signer Information (%x)", level,
               secu_PrintSignerInfo);
}

void print_recipients(FILE* out, SEC_PKCS7RecipientInfo** recipients, int level) {
    print_list(out, recipients, "Recipient Information List", "Recipient Information (%x)", level,
               secu_PrintRecipientInfo);
}

// The certificates, CRLs and signers of signed data; a certificate that does
// not print ends the print with its status.
int print_signed_parts(FILE* out, SECItem** certs, CERTSignedCrl** crls,
                       SEC_PKCS7SignerInfo** signers, int level) {
    // Certificates are the only part here that reports a status. A failure returns before the CRLs
    // and signers, so the output up to that point stands beside a nonzero result.
    const int rv = print_certificates(out, certs, level);
    if (rv != 0)
        return rv;
    print_crls(out, crls, level);
    print_signers(out, signers, level);
    return 0;
}

// Shared by the enveloped, signed-and-enveloped and encrypted types. Nothing is decrypted: the
// content type is the one declared inside the encrypted content info, and the bytes are dumped as
// they are stored.
void print_encrypted_content(FILE* out, SEC_PKCS7EncryptedContentInfo* info, int level) {
    heading(out, "Encrypted Content Information", level);
    SECU_Indent(out, level + 1);
    fprintf(out, "Content Type: %s\n", description_of(&info->contentType));
    SECU_PrintAlgorithmID(out, &info->contentEncAlg, "Content Encryption Algorithm", level + 1);
    SECU_PrintAsHex(out, &info->encContent, "Encrypted Content", level + 1);
}

void print_attributes(FILE* out, SEC_PKCS7Attribute** attributes, const char* heading_text,
                      const char* format, int level) {
    print_list(out, attributes, heading_text, format, level, secu_PrintAttribute);
}

// The elements of a SEQUENCE held by `data`, each passed to `print` with
// its number from 1. -1 (and SEC_ERROR_BAD_DER for a malformed sequence)
// when one could not be printed.
template <typename Print>
int for_each_element(const SECItem* data, Print print) {
    // A sequence starts with byte 0x30, tag number 0x10 plus the constructed bit 0x20. The test
    // for an empty item must come first because data[0] is read right after it.
    if (is_empty(data) || data->data[0] != (SEC_ASN1_SEQUENCE | SEC_ASN1_CONSTRUCTED)) {
        PORT_SetError(SEC_ERROR_BAD_DER);
        return -1;
    }
    // Stripping and stepping change the pointer and length of the item they work on, so they get a
    // copy and the caller's item stays whole.
    SECItem rest = *data;
    if (SECU_StripTagAndLength(&rest) != SECSuccess) {
        PORT_SetError(SEC_ERROR_BAD_DER);
        return -1;
    }
    // Each step cuts one element off the front of `rest`, until nothing is left. The empty
    // sequence 30 00 has no content after its header, so the loop does not run and the result is
    // 0.
    for (int n = 1; rest.len > 0; ++n) {
        SECItem element;
        if (SECU_ExtractBERAndStep(&rest, &element) != SECSuccess) {
            PORT_SetError(SEC_ERROR_BAD_DER);
            return -1;
        }
        // The first element that fails stops the walk. No error code is set here, so whatever the
        // callback's own calls have set is not overwritten.
        if (print(&element, n) != 0)
            return -1;
    }
    return 0;
}

// `state` says how deep in a PKCS#12 file the data lies, since the data type alone cannot tell.
// State 1 leads to state 2 for each safe, and state 2 leads to bags; other values give a plain hex
// dump. `desc` is used only for the dump.
int print_data(FILE* out, SEC_PKCS7ContentInfo* info, int state, const char* desc, int level) {
    SECItem* data = info->content.data;
    switch (state) {
    case 1:  // the authenticated safe of a PKCS#12 file: content infos
        return for_each_element(data, [&](SECItem* element, int n) {
            // All callbacks are null, so no password or key is supplied for the nested safe. An
            // element that does not decode ends the walk with -1.
            SEC_PKCS7ContentInfo* safe =
                SEC_PKCS7DecodeItem(element, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
            if (safe == nullptr)
                return -1;
            const int rv =
                secu_PrintPKCS7ContentInfo(out, safe, 2, counted("Safe %d", n).c_str(), level);
            // The decoded safe is owned here and is released after printing whether or not that
            // succeeded, which is why the status is held in `rv` first.
            SEC_PKCS7DestroyContentInfo(safe);
            return rv;
        });
    case 2:  // safe contents: bags
        return for_each_element(data, [&](SECItem* element, int n) {
            return secu_PrintPKCS12Bag(out, element, counted("Bag %d", n).c_str(), level);
        });
    default:
        SECU_PrintAsHex(out, data, desc, level);
        return 0;
    }
}

}  // namespace

void secu_PrintAttribute(FILE* out, SEC_PKCS7Attribute* attr, const char* m, int level) {
    if (m != nullptr)
        heading(out, m, level);
    // The type is printed at level + 1 even when `m` is null and no heading was written.
    SECU_PrintObjectID(out, &attr->type, "Type", level + 1);
    if (attr->values == nullptr)
        return;
    // The tag stored in the attribute is preferred, and the OID table is searched only when there
    // is none. The result may still be null, which the loop handles.
    const SECOidData* type = attr->typeTag != nullptr ? attr->typeTag : SECOID_FindOID(&attr->type);
    int n = 1;
    for (SECItem** v = attr->values; *v != nullptr; ++v, ++n) {
        char label[64];
        snprintf(label, sizeof label, "Value (%d)%s", n, attr->encoded ? " (encoded)" : "");
        // An encoded value still carries its own tag, so SECU_PrintAny can choose the format from
        // it. Values of an unknown type take the same path, as there is no OID to choose by. Empty
        // ones are skipped but still use up a number.
        if (attr->encoded || type == nullptr) {
            if (!is_empty(*v))
                SECU_PrintAny(out, *v, label, level + 1);
            continue;
        }
        // From here the values are decoded, without tag and length, so the attribute type has to
        // select the printer.
        switch (type->offset) {
        case SEC_OID_PKCS9_CONTENT_TYPE:
            SECU_PrintObjectID(out, *v, label, level + 1);
            break;
        case SEC_OID_PKCS9_SIGNING_TIME:
            // SECU_PrintTimeChoice goes by the item's `type` field and prints nothing unless it is
            // siUTCTime or siGeneralizedTime.
            SECU_PrintTimeChoice(out, *v, label, level + 1);
            break;
        default:
            SECU_PrintAsHex(out, *v, label, level + 1);
            break;
        }
    }
}

// The signature is only displayed, not verified. Either attribute list may be missing, in which
// case print_list leaves out its heading too.
void secu_PrintSignerInfo(FILE* out, SEC_PKCS7SignerInfo* info, const char* m, int level) {
    heading(out, m, level);
    ++level;
    SECU_PrintInteger(out, &info->version, "Version", level);
    print_issuer_and_serial(out, info->issuerAndSN, level);
    SECU_PrintAlgorithmID(out, &info->digestAlg, "Digest Algorithm", level);
    print_attributes(out, info->authAttr, "Authenticated Attributes", "Attribute (%d)", level);
    SECU_PrintAlgorithmID(out, &info->digestEncAlg, "Digest Encryption Algorithm", level);
    SECU_PrintAsHex(out, &info->encDigest, "Encrypted Digest", level);
    print_attributes(out, info->unAuthAttr, "Unauthenticated Attributes", "Attribute (%x)", level);
}

void secu_PrintRecipientInfo(FILE* out, SEC_PKCS7RecipientInfo* info, const char* m, int level) {
    heading(out, m, level);
    ++level;
    SECU_PrintInteger(out, &info->version, "Version", level);
    print_issuer_and_serial(out, info->issuerAndSN, level);
    SECU_PrintAlgorithmID(out, &info->keyEncAlg, "Key Encryption Algorithm", level);
    SECU_PrintAsHex(out, &info->encKey, "Encrypted Key", level);
}

// Recurses for the content inside signed and digested data and, through print_data, for each safe
// of an authenticated safe. Returns 0 on success; a nonzero status comes from the elements of a
// PKCS#12 data item or from a certificate.
int secu_PrintPKCS7ContentInfo(FILE* out, SEC_PKCS7ContentInfo* info, int state, const char* m,
                               int level) {
    heading(out, m, level);
    ++level;
    const SECOidData* type = SECOID_FindOID(&info->contentType);
    const char* desc = type != nullptr ? type->desc : "Unknown";
    const SECOidTag tag = type != nullptr ? type->offset : SEC_OID_UNKNOWN;
    // `content` is a union of pointers, so testing `data` covers every type. The check must
    // precede the switch, whose cases dereference the pointer unchecked. Absent content is legal,
    // as in a detached signature, hence the result 0.
    if (info->content.data == nullptr) {
        heading(out, desc, level);
        SECU_Indent(out, level + 1);
        fputs("<no content>\n", out);
        return 0;
    }
    switch (tag) {
    case SEC_OID_PKCS7_DATA:
        return print_data(out, info, state, desc, level);
    case SEC_OID_PKCS7_SIGNED_DATA: {
        SEC_PKCS7SignedData* sd = info->content.signedData;
        heading(out, desc, level);
        SECU_PrintInteger(out, &sd->version, "Version", level + 1);
        print_digest_algorithms(out, sd->digestAlgorithms, level + 1);
        // The same `state` is handed down, so an authenticated safe wrapped in signed data is
        // still opened as one. The status returned comes from the certificates below, not from
        // this call.
        secu_PrintPKCS7ContentInfo(out, &sd->contentInfo, state, "Content Information", level + 1);
        return print_signed_parts(out, sd->rawCerts, sd->crls, sd->signerInfos, level + 1);
    }
    case SEC_OID_PKCS7_ENVELOPED_DATA: {
        SEC_PKCS7EnvelopedData* ed = info->content.envelopedData;
        heading(out, desc, level);
        SECU_PrintInteger(out, &ed->version, "Version", level + 1);
        print_recipients(out, ed->recipientInfos, level + 1);
        print_encrypted_content(out, &ed->encContentInfo, level + 1);
        return 0;
    }
    case SEC_OID_PKCS7_SIGNED_ENVELOPED_DATA: {
        SEC_PKCS7SignedAndEnvelopedData* sed = info->content.signedAndEnvelopedData;
        heading(out, desc, level);
        SECU_PrintInteger(out, &sed->version, "Version", level + 1);
        print_recipients(out, sed->recipientInfos, level + 1);
        print_digest_algorithms(out, sed->digestAlgorithms, level + 1);
        print_encrypted_content(out, &sed->encContentInfo, level + 1);
        return print_signed_parts(out, sed->rawCerts, sed->crls, sed->signerInfos, level + 1);
    }
    case SEC_OID_PKCS7_DIGESTED_DATA: {
        SEC_PKCS7DigestedData* dd = info->content.digestedData;
        heading(out, desc, level);
        SECU_PrintInteger(out, &dd->version, "Version", level + 1);
        SECU_PrintAlgorithmID(out, &dd->digestAlg, "Digest Algorithm", level + 1);
        secu_PrintPKCS7ContentInfo(out, &dd->contentInfo, state, "Content Information", level + 1);
        SECU_PrintAsHex(out, &dd->digest, "Digest", level + 1);
        return 0;
    }
    case SEC_OID_PKCS7_ENCRYPTED_DATA: {
        SEC_PKCS7EncryptedData* ed = info->content.encryptedData;
        heading(out, desc, level);
        SECU_PrintInteger(out, &ed->version, "Version", level + 1);
        print_encrypted_content(out, &ed->encContentInfo, level + 1);
        return 0;
    }
    default:
        SECU_PrintAsHex(out, info->content.data, desc, level);
        return 0;
    }
}

// Decodes and prints with state 0, so plain data comes out as hex instead of being searched for
// safes or bags. Input that does not decode gives -1 and no output.
int SECU_PrintPKCS7ContentInfo(FILE* out, SECItem* der, const char* m, int level) {
    SEC_PKCS7ContentInfo* info =
        SEC_PKCS7DecodeItem(der, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (info == nullptr)
        return -1;
    const int rv = secu_PrintPKCS7ContentInfo(out, info, 0, m, level);
    SEC_PKCS7DestroyContentInfo(info);
    return rv;
}
