// Printers of PKCS#12 files: the outer structure with its MAC data, and the
// bags of the safe contents. The files are walked element by element; the
// content infos inside are decoded as PKCS#7.
#include <string.h>

#include <string>

#include <cert.h>
#include <secasn1.h>
#include <secder.h>
#include <secerr.h>
#include <secoid.h>
#include <secpkcs7.h>
#include <secport.h>

#include "secutil.h"

namespace {

// Prints a PKCS#12 file as indented text by walking its DER elements. The outer printer goes
// through version, AuthSafe content and optional MAC data in file order, while the bag printer
// reads an identifier, its wrapped value and optional attributes, calling itself for nested bags.
// Small cursor helpers do the parsing: one opens an element, the other takes the next one and
// moves the remaining item forward. Printers return 0 on success and -1 on failure, and since
// output is written during the walk, a malformed file may already be partly printed.
constexpr unsigned char kSequence = SEC_ASN1_SEQUENCE | SEC_ASN1_CONSTRUCTED;
// With the constructed bit 0x20 set, a SEQUENCE tag is 0x30 and a SET tag is 0x31.
constexpr unsigned char kSet = SEC_ASN1_SET | SEC_ASN1_CONSTRUCTED;

// Has to pass before data[0] is read.
bool is_empty(const SECItem* i) {
    return i == nullptr || i->data == nullptr || i->len == 0;
}

// Returns -1 so that printers can set the error and leave in one statement.
int malformed() {
    PORT_SetError(SEC_ERROR_BAD_DER);
    return -1;
}

// The content of the element `der` when its tag is `tag`.
bool open_element(const SECItem* der, unsigned char tag, SECItem* content) {
    if (is_empty(der) || der->data[0] != tag)
        return false;
    *content = *der;
    // Only the item's pointer and length change, not the bytes: 30 03 02 01 05 opens to 02 01 05.
    // The source may be the same item as content.
    return SECU_StripTagAndLength(content) == SECSuccess;
}

// The next element of `rest` when there is one with tag `tag`.
bool next_element(SECItem* rest, unsigned char tag, SECItem* element) {
    if (is_empty(rest) || rest->data[0] != tag)
        return false;
    // The element keeps its tag and length. On a tag mismatch rest has not moved, which lets
    // callers probe for optional elements.
    return SECU_ExtractBERAndStep(rest, element) == SECSuccess;
}

// A null label falls back, so " ID" gives "Bag ID", while "Certificate Bag" gives "Certificate Bag
// ID".
std::string with_default(const char* m, const char* fallback, const char* suffix) {
    return std::string(m != nullptr ? m : fallback) + suffix;
}

// A certificate or CRL held in a bag: its signed data one level deeper.
void print_signed_bag_value(FILE* out, SECItem* value, const char* m, int level) {
    // The label chooses the printer, so this text must match the one print_bag passes for CRL
    // bags.
    const bool crl = m != nullptr && strcmp(m, "Crl Bag") == 0;
    SECU_PrintSignedData(out, value, nullptr, level + 1,
                         crl ? SECU_PrintCrl : SECU_PrintCertificate);
}

// The bag attributes: each attribute's type and its values.
int print_bag_attributes(FILE* out, SECItem* set, const char* m, int level) {
    SECItem attributes;
    if (!open_element(set, kSet, &attributes))
        return malformed();
    SECU_Indent(out, level);
    fprintf(out, "%s:\n", with_default(m, "Bag", " Attributes").c_str());
    while (attributes.len > 0) {
        SECItem attribute, content, oid, values;
        if (SECU_ExtractBERAndStep(&attributes, &attribute) != SECSuccess ||
            !open_element(&attribute, kSequence, &content) ||
            !next_element(&content, SEC_ASN1_OBJECT_ID, &oid))
            return malformed();
        SECU_PrintEncodedObjectID(out, &oid, "Attribute ID", level + 1);
        // An attribute with an identifier but no value set is accepted.
        if (content.len == 0)
            continue;
        SECItem set_of_values;
        if (!next_element(&content, kSet, &set_of_values) ||
            !open_element(&set_of_values, kSet, &values))
            return malformed();
        while (values.len > 0) {
            SECItem value;
            if (SECU_ExtractBERAndStep(&values, &value) != SECSuccess)
                return malformed();
            SECU_PrintAny(out, &value, nullptr, level + 2);
        }
    }
    return 0;
}

// Bags nest through certificate, CRL, secret and safe-contents bags; deeper
// nesting than this is taken for a malformed file rather than followed
// until the stack runs out.
constexpr int kMaxBagDepth = 32;

// Declared early because the public entry point stands before the definition, and that entry point
// starts the depth at 0.
int print_bag(FILE* out, SECItem* der, const char* m, int level, int depth);

}  // namespace

int secu_PrintPKCS12Bag(FILE* out, SECItem* der, const char* m, int level) {
    return print_bag(out, der, m, level, 0);
}

namespace {

int print_bag(FILE* out, SECItem* der, const char* m, int level, int depth) {
    SECItem bag, oid, wrapper, value;
    // Depths 0 to 32 are followed; a bag at depth 33 is rejected before it is parsed.
    if (depth > kMaxBagDepth || !open_element(der, kSequence, &bag) ||
        !next_element(&bag, SEC_ASN1_OBJECT_ID, &oid))
        return malformed();
    SECItem oid_content = oid;
    if (SECU_StripTagAndLength(&oid_content) != SECSuccess)
        return malformed();
    // Prints the identifier and also returns its tag, which selects how the value is read below.
    const SECOidTag type =
        SECU_PrintObjectID(out, &oid_content, with_default(m, "Bag", " ID").c_str(), level);
    // The value behind its explicit context tag.
    if (is_empty(&bag) || (bag.data[0] != 0x80 && bag.data[0] != 0xA0) ||
        SECU_ExtractBERAndStep(&bag, &wrapper) != SECSuccess)
        return malformed();
    value = wrapper;
    if (SECU_StripTagAndLength(&value) != SECSuccess)
        return malformed();
    switch (type) {
    case SEC_OID_PKCS12_V1_KEY_BAG_ID:
        SECU_PrintAny(out, &value, "Private Key", level);
        break;
    case SEC_OID_PKCS12_V1_PKCS8_SHROUDED_KEY_BAG_ID:
        SECU_PrintPrivateKey(out, &value, "Encrypted Private Key", level);
        break;
    // The value of a certificate bag is again an identifier with a wrapped value, so the same
    // function reads it one level deeper, and the inner identifier then picks the certificate
    // case.
    case SEC_OID_PKCS12_V1_CERT_BAG_ID:
        if (print_bag(out, &value, "Certificate Bag", level + 1, depth + 1) != 0)
            return -1;
        break;
    case SEC_OID_PKCS12_V1_CRL_BAG_ID:
        if (print_bag(out, &value, "Crl Bag", level + 1, depth + 1) != 0)
            return -1;
        break;
    case SEC_OID_PKCS12_V1_SECRET_BAG_ID:
        if (print_bag(out, &value, "Secret Bag", level + 1, depth + 1) != 0)
            return -1;
        break;
    case SEC_OID_PKCS12_V1_SAFE_CONTENTS_BAG_ID: {
        SECItem nested;
        if (!open_element(&value, kSequence, &nested))
            return malformed();
        // Each step consumes one bag from nested, and labels count from "Nested Bag 1".
        for (int n = 1; nested.len > 0; ++n) {
            SECItem element;
            if (SECU_ExtractBERAndStep(&nested, &element) != SECSuccess)
                return malformed();
            const std::string label = "Nested Bag " + std::to_string(n);
            if (print_bag(out, &element, label.c_str(), level + 1, depth + 1) != 0)
                return -1;
        }
        break;
    }
    case SEC_OID_PKCS9_X509_CERT:
    case SEC_OID_PKCS9_SDSI_CERT:
    case SEC_OID_PKCS9_X509_CRL:
        // The certificate or CRL is wrapped in one more string.
        if (SECU_StripTagAndLength(&value) != SECSuccess)
            return malformed();
        print_signed_bag_value(out, &value, m, level);
        break;
    case SEC_OID_PKCS12_X509_CERT_CRL_BAG:
    case SEC_OID_PKCS12_SDSI_CERT_BAG:
    case SEC_OID_PKCS12_CERT_AND_CRL_BAG_ID:
        print_signed_bag_value(out, &value, m, level);
        break;
    default:
        SECU_PrintAny(out, &value, with_default(m, "Bag", " Value").c_str(), level);
        break;
    }
    // Attributes are optional; bag now holds what followed the value, and only a SET there is
    // printed.
    if (!is_empty(&bag) && bag.data[0] == kSet) {
        SECItem set;
        if (SECU_ExtractBERAndStep(&bag, &set) != SECSuccess)
            return malformed();
        return print_bag_attributes(out, &set, m, level);
    }
    return 0;
}

}  // namespace

int SECU_PrintPKCS12(FILE* out, SECItem* der, const char* m, int level) {
    SECU_Indent(out, level);
    fprintf(out, "%s:\n", m);
    ++level;
    SECItem pfx;
    if (!open_element(der, kSequence, &pfx))
        return malformed();
    SECItem element;
    // The version is printed if an INTEGER comes first; otherwise pfx has not moved and the next
    // step reads the same element.
    if (next_element(&pfx, SEC_ASN1_INTEGER, &element))
        SECU_PrintEncodedInteger(out, &element, "Version", level);
    if (SECU_ExtractBERAndStep(&pfx, &element) != SECSuccess)
        return malformed();
    // The null arguments mean that no content, password or key callbacks are supplied.
    SEC_PKCS7ContentInfo* authSafe =
        SEC_PKCS7DecodeItem(&element, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (authSafe == nullptr)
        return malformed();
    const int rv = secu_PrintPKCS7ContentInfo(out, authSafe, 1, "AuthSafe", level);
    // Released before rv is checked, so both outcomes free it.
    SEC_PKCS7DestroyContentInfo(authSafe);
    if (rv != 0)
        return rv;
    // The MAC data is optional, and a file may end here.
    if (pfx.len == 0)
        return 0;

    // MacData ::= SEQUENCE { DigestInfo, macSalt OCTET STRING, iterations INTEGER }
    SECItem mac_data, mac, digest_info, alg, digest, salt;
    // Each step feeds the next. Afterwards digest_info is left at the digest behind the algorithm,
    // and mac at the salt behind the digest info.
    if (!next_element(&pfx, kSequence, &mac_data) || !open_element(&mac_data, kSequence, &mac) ||
        !next_element(&mac, kSequence, &digest_info) ||
        !open_element(&digest_info, kSequence, &digest_info) ||
        !next_element(&digest_info, kSequence, &alg))
        return malformed();
    SECU_Indent(out, level);
    fprintf(out, "%s: \n", "Mac Data");
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (arena == nullptr)
        return malformed();
    SECAlgorithmID algorithm;
    memset(&algorithm, 0, sizeof algorithm);
    // The outcome is kept in a flag so that the arena is freed once, after printing, before a
    // failure is returned.
    const bool decoded = SEC_QuickDERDecodeItem(arena, &algorithm,
                                                SEC_ASN1_GET(SECOID_AlgorithmIDTemplate),
                                                &alg) == SECSuccess;
    if (decoded)
        SECU_PrintAlgorithmID(out, &algorithm, "Mac Digest Algorithm ID", level + 1);
    PORT_FreeArena(arena, PR_FALSE);
    if (!decoded || !next_element(&digest_info, SEC_ASN1_OCTET_STRING, &digest) ||
        SECU_StripTagAndLength(&digest) != SECSuccess)
        return malformed();
    SECU_PrintAsHex(out, &digest, "Mac Digest", level + 1);
    if (!next_element(&mac, SEC_ASN1_OCTET_STRING, &salt) ||
        SECU_StripTagAndLength(&salt) != SECSuccess)
        return malformed();
    SECU_PrintAsHex(out, &salt, "Mac Salt", level + 1);
    SECItem iterations;
    // The iteration count may be absent, in which case nothing is printed for it.
    if (next_element(&mac, SEC_ASN1_INTEGER, &iterations))
        SECU_PrintEncodedInteger(out, &iterations, "Iterations", level + 1);
    // Bytes left after the MAC data are reported but do not make the result a failure.
    if (pfx.len > 0) {
        SECU_Indent(out, level - 1);
        fputs("Unknown extra data found \n", out);
    }
    return 0;
}
