// Printers of certificate structures: general names, algorithm ids, public
// keys, certificates and their extensions, signed data and fingerprints.
#include <string.h>

#include <string>

#include <cert.h>
#include <certdb.h>
#include <keyhi.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secasn1.h>
#include <secder.h>
#include <secerr.h>
#include <secitem.h>
#include <secoid.h>
#include <secpkcs5.h>
#include <secport.h>

#include "secutil.h"

namespace {

// Key-usage names from the top bit (0x8000) down to 0x0080.
const char* const usageBits[] = {
    "Digital Signature", "Non-Repudiation", "Key Encipherment",
    "Data Encipherment", "Key Agreement",   "Certificate Signing",
    "CRL Signing",       "Encipher Only",   "Decipher Only",
};

// Certificate-type names for the bits 0x80 down to 0x01.
const char* const nsTypeBits[] = {
    "SSL Client", "SSL Server", "S/MIME",    "Object Signing",
    "Reserved",   "SSL CA",     "S/MIME CA", "ObjectSigning CA",
};

// Owns one memory pool for the length of a scope, so each early return in the printers below still
// frees what was decoded. The pool may be null when allocation fails, so users test `pool` before
// decoding. Results that live in the pool die with it and must be printed before the scope ends. A
// copy of this struct would free the same pool twice.
struct Arena {
    PLArenaPool* pool = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    ~Arena() {
        if (pool != nullptr)
            PORT_FreeArena(pool, PR_FALSE);
    }
};

// Treats a null item, an item without data and a zero length alike as "field absent". The printers
// call it before they touch optional fields of decoded structures.
bool is_empty(const SECItem* i) {
    return i == nullptr || i->data == nullptr || i->len == 0;
}

// Fallback for an extension whose value could not be decoded: an error line, then the undecoded
// bytes under `raw_label`, so the content still reaches the reader.
void print_extension_error(FILE* out, const SECItem* value, const char* raw_label, int level) {
    SECU_PrintErrMsg(out, level, "Error", "Parsing extension");
    SECU_PrintAny(out, value, raw_label, level);
}

// X.509 encodes versions from zero, so the printed number is one higher than the stored one: a
// stored 2 gives "Version: 3 (0x2)". An absent field leaves v at 0 and prints as version 1, which
// is the DER default.
void print_version(FILE* out, const SECItem* version, int level) {
    unsigned long v = 0;
    if (!is_empty(version))
        v = static_cast<unsigned long>(DER_GetInteger(version));
    SECU_Indent(out, level);
    fprintf(out, "%s: %d (0x%x)\n", "Version", static_cast<int>(v + 1), static_cast<unsigned>(v));
}

// Ends the name with a newline of its own only while wrapping is off; the caller can then start
// the next field without caring about the mode.
void print_name_line(FILE* out, CERTName* name, const char* m, int level) {
    SECU_PrintName(out, name, m, level);
    if (!SECU_GetWrapEnabled())
        SECU_Newline(out);
}

// A bit string given as its bits: the bytes in hex and the unused-bit count
// one level deeper when the length is not a whole number of bytes.
void print_bit_string_bits(FILE* out, const SECItem* bits, const char* m, int level) {
    // Works on a copy because the length is about to change from bits to bytes, and the caller's
    // item must keep its bit count. For 9 bits the dump takes (9 + 7) / 8 = 2 bytes, and the note
    // below reports 8 - 1 = 7 unused bits.
    SECItem bytes = *bits;
    bytes.len = (bits->len + 7) / 8;
    SECU_PrintAsHex(out, &bytes, m, level);
    if (bits->len % 8 != 0) {
        SECU_Indent(out, level + 1);
        fprintf(out, "(%d least significant bits unused)\n", static_cast<int>(8 - bits->len % 8));
    }
}

// Prints the public point and, when the parameters name a curve by object identifier, the curve as
// well. Parameters in another form get no curve line.
void print_ec_public_key(FILE* out, SECKEYPublicKey* pk, const char* m, int level) {
    SECU_Indent(out, level);
    fprintf(out, "%s:\n", m);
    SECU_PrintAsHex(out, &pk->u.ec.publicValue, "PublicValue", level + 1);
    const SECItem& params = pk->u.ec.DEREncodedParams;
    // At least three bytes are needed: the tag, the length byte and one byte of content. This also
    // makes the reads of data[0] and data[1] valid.
    if (params.len >= 3 && params.data[0] == SEC_ASN1_OBJECT_ID) {
        SECItem curve = {siBuffer, params.data + 2, params.data[1]};
        // The length byte comes from the certificate, so it is cut to the bytes that follow the
        // two header bytes. With 10 bytes of parameters and a length byte of 8 nothing is cut; a
        // length byte of 50 would become 8.
        if (curve.len > params.len - 2)
            curve.len = params.len - 2;
        SECU_PrintObjectID(out, &curve, "Curve", level + 1);
    }
}

// Takes both dates in their encoded form and leaves the choice between the time types to
// SECU_PrintTimeChoice.
void print_validity(FILE* out, CERTValidity* validity, int level) {
    SECU_Indent(out, level);
    fprintf(out, "%s:\n", "Validity");
    SECU_PrintTimeChoice(out, &validity->notBefore, "Not Before", level + 1);
    SECU_PrintTimeChoice(out, &validity->notAfter, "Not After ", level + 1);
}

// The content of a DER element (header stripped) as a quoted raw string.
void print_string_extension(FILE* out, const SECItem* value, const char* m, int level) {
    // SECU_StripTagAndLength moves the data pointer and shortens the length in place, so it gets a
    // copy and the extension's own value stays whole. An element that is malformed or has no
    // content prints nothing.
    SECItem content = *value;
    if (SECU_StripTagAndLength(&content) == SECSuccess && content.len > 0)
        secu_PrintRawStringQuotesOptional(out, &content, m, level, PR_TRUE);
}

// Looks at the tag byte before a value goes to the bit printers. SECU_StripTagAndLength does not
// check the tag, so without this test another type would be read as flags.
bool is_bit_string(const SECItem* value) {
    return !is_empty(value) && value->data[0] == SEC_ASN1_BIT_STRING;
}

// Prints the flags as a list in angle brackets, or "none" when no bit is set or the value is too
// short. For the value 03 02 05 A0 the stripped content is 05 A0: five unused bits give the mask
// E0, A0 survives it, and the line reads "Data: <SSL Client,S/MIME>".
void print_ns_cert_type(FILE* out, const SECItem* value, int level) {
    SECItem content = *value;
    unsigned char bits = 0;
    if (SECU_StripTagAndLength(&content) == SECSuccess && content.len >= 2) {
        // The first content byte of a bit string is the count of unused bits, so the flags start
        // at the second.
        bits = content.data[1];
        // Unused bits exist only in the last byte of a bit string. The mask therefore applies to
        // the first flag byte only when no other byte follows it.
        if (content.len == 2)
            bits &= static_cast<unsigned char>(0xFF << (content.data[0] & 0x0F));
    }
    SECU_Indent(out, level);
    fprintf(out, "%s: ", "Data");
    bool any = false;
    for (int i = 0; i < 8; ++i) {
        if (bits & (0x80 >> i)) {
            // The first name found opens the bracket and later ones are set off by a comma; `any`
            // tells the two cases apart and also picks the line ending below.
            fprintf(out, "%c%s", any ? ',' : '<', nsTypeBits[i]);
            any = true;
        }
    }
    fputs(any ? ">\n" : "none\n", out);
}

// Collects up to nine usage bits into a 16-bit value with the first flag byte on top, then prints
// one name per line. For 03 02 01 06 the content is 01 06, the mask is FE and usage becomes
// 0x0600, which prints "Certificate Signing" and "CRL Signing".
void print_key_usage(FILE* out, const SECItem* value, int level) {
    SECItem content = *value;
    unsigned int usage = 0;
    if (SECU_StripTagAndLength(&content) == SECSuccess && content.len >= 2) {
        // Clears the unused low bits of the last flag byte: a count of 7 gives 0x80, and a count
        // of 8 or more gives 0, which drops that byte altogether.
        const unsigned char mask = static_cast<unsigned char>(0xFF << (content.data[0] & 0x0F));
        if (content.len == 2) {
            usage = static_cast<unsigned int>(content.data[1] & mask) << 8;
        } else {
            // The ninth usage sits in the top bit of the second flag byte. The content 07 00 80
            // gives usage 0x0080 and so "Decipher Only". Bytes after the second flag byte are not
            // read.
            usage = static_cast<unsigned int>(content.data[1]) << 8 | (content.data[2] & mask);
        }
    }
    SECU_Indent(out, level);
    fputs("Usages: ", out);
    bool any = false;
    for (int i = 0; i < 9; ++i) {
        if (usage & (0x8000u >> i)) {
            // The first name shares the line with the "Usages: " label; later names start lines of
            // their own and need the indent.
            if (any)
                SECU_Indent(out, level + 2);
            fprintf(out, "%s\n", usageBits[i]);
            any = true;
        }
    }
    if (!any)
        fputs("(none)\n", out);
}

void print_basic_constraints(FILE* out, const SECItem* value, int level) {
    CERTBasicConstraints constraints;
    SECU_Indent(out, level);
    fprintf(out, "%s: ", "Data");
    // The decode status is tested first, so `constraints`, which starts out uninitialised, is read
    // only after a successful decode. A negative path length stands for no limit, while 0 is a
    // real limit and is printed as a number.
    if (CERT_DecodeBasicConstraintValue(&constraints, value) != SECSuccess || !constraints.isCA)
        fputs("Is not a CA.\n", out);
    else if (constraints.pathLenConstraint < 0)
        fputs("Is a CA with no maximum path length.\n", out);
    else
        fprintf(out, "Is a CA with a maximum path length of %d.\n", constraints.pathLenConstraint);
}

// Decodes the value into a list of names held by the arena and prints it before the arena goes.
// Subject and issuer alternative names share this printer.
void print_alt_names(FILE* out, const SECItem* value, int level) {
    Arena arena;
    CERTGeneralName* names = arena.pool != nullptr
                                 ? CERT_DecodeAltNameExtension(arena.pool, const_cast<SECItem*>(value))
                                 : nullptr;
    if (names == nullptr) {
        // The caller found the extension, so a "not found" error from the decoder would mislead in
        // the message that follows; it is turned into "invalid value" before the error is printed.
        if (PORT_GetError() == SEC_ERROR_EXTENSION_NOT_FOUND)
            PORT_SetError(SEC_ERROR_EXTENSION_VALUE_INVALID);
        print_extension_error(out, value, "Data", level);
        return;
    }
    secu_PrintGeneralNames(out, names, level);
}

void print_name_constraints(FILE* out, const SECItem* value, int level) {
    Arena arena;
    CERTNameConstraints* constraints =
        arena.pool != nullptr
            ? CERT_DecodeNameConstraintsExtension(arena.pool, const_cast<SECItem*>(value))
            : nullptr;
    if (constraints == nullptr) {
        print_extension_error(out, value, "Raw", level);
        return;
    }
    // The permitted and excluded lists are each optional, and secu_PrintNameConstraintSubtree
    // reads its first entry without a null check, so the tests here are required.
    if (constraints->permited != nullptr)
        secu_PrintNameConstraintSubtree(out, constraints->permited, "Permitted", level);
    if (constraints->excluded != nullptr)
        secu_PrintNameConstraintSubtree(out, constraints->excluded, "Excluded", level);
}

// Prints the points of a null-terminated array, each with its location, reasons and issuer where
// present. The whole value is dumped when it does not decode or when the list is empty.
void print_crl_distribution_points(FILE* out, const SECItem* value, int level) {
    Arena arena;
    CERTCrlDistributionPoints* points =
        arena.pool != nullptr ? CERT_DecodeCRLDistributionPoints(arena.pool, const_cast<SECItem*>(value))
                              : nullptr;
    if (points == nullptr || points->distPoints == nullptr || points->distPoints[0] == nullptr) {
        print_extension_error(out, value, "Data", level);
        return;
    }
    for (CRLDistributionPoint** p = points->distPoints; *p != nullptr; ++p) {
        CRLDistributionPoint* point = *p;
        SECU_Indent(out, level);
        fputs("Distribution point:\n", out);
        // A point is given either as a list of full names or as a name relative to the issuer.
        // When neither decoded form is there, the raw DER of the point is shown instead.
        if (point->distPointType == generalName && point->distPoint.fullName != nullptr)
            secu_PrintGeneralNames(out, point->distPoint.fullName, level + 1);
        else if (point->distPointType == relativeDistinguishedName &&
                 point->distPoint.relativeName.avas != nullptr)
            SECU_PrintRDN(out, &point->distPoint.relativeName, "RDN", level + 1);
        else if (!is_empty(&point->derDistPoint))
            SECU_PrintAny(out, &point->derDistPoint, "Point", level + 1);
        // The length of the reasons field counts bits, so it goes to the bit-string printer and
        // not straight to the hex dump.
        if (!is_empty(&point->bitsmap))
            print_bit_string_bits(out, &point->bitsmap, "Reasons", level + 1);
        if (point->crlIssuer != nullptr)
            secu_PrintGeneralName(out, point->crlIssuer, "CRL issuer", level + 1);
    }
}

// The key id, the issuer and the serial number are independent optional parts. Each is tested on
// its own, and a value with none of them prints nothing.
void print_authority_key_id(FILE* out, const SECItem* value, int level) {
    Arena arena;
    CERTAuthKeyID* aki =
        arena.pool != nullptr ? CERT_DecodeAuthKeyID(arena.pool, const_cast<SECItem*>(value)) : nullptr;
    if (aki == nullptr) {
        print_extension_error(out, value, "Data", level);
        return;
    }
    if (!is_empty(&aki->keyID))
        SECU_PrintAsHex(out, &aki->keyID, "Key ID", level);
    if (aki->authCertIssuer != nullptr)
        secu_PrintGeneralName(out, aki->authCertIssuer, "Issuer", level);
    if (!is_empty(&aki->authCertSerialNumber))
        SECU_PrintInteger(out, &aki->authCertSerialNumber, "Serial Number", level);
}

// Prints the purposes as object identifiers without a label, one level deeper than the extension's
// other lines. The decoded sequence is not in an arena, so it has to be destroyed here after the
// loop; a value that does not decode prints nothing.
void print_extended_key_usage(FILE* out, const SECItem* value, int level) {
    CERTOidSequence* oids = CERT_DecodeOidSequence(value);
    if (oids == nullptr)
        return;
    for (SECItem** oid = oids->oids; oid != nullptr && *oid != nullptr; ++oid)
        SECU_PrintObjectID(out, *oid, nullptr, level + 1);
    CERT_DestroyOidSequence(oids);
}

void print_authority_info_access(FILE* out, const SECItem* value, int level) {
    Arena arena;
    CERTAuthInfoAccess** access =
        arena.pool != nullptr
            ? CERT_DecodeAuthInfoAccessExtension(arena.pool, const_cast<SECItem*>(value))
            : nullptr;
    if (access == nullptr) {
        print_extension_error(out, value, "Raw", level);
        return;
    }
    // The array ends with a null entry. A missing method is reported in place and the loop goes
    // on, so the location of that entry is still printed.
    for (; *access != nullptr; ++access) {
        CERTAuthInfoAccess* a = *access;
        if (!is_empty(&a->method)) {
            SECU_PrintObjectID(out, &a->method, "Method", level);
        } else {
            SECU_Indent(out, level);
            fputs("Error: missing method\n", out);
        }
        // The decoded name is preferred; the raw DER serves when the location could not be turned
        // into a general name.
        if (a->location != nullptr)
            secu_PrintGeneralName(out, a->location, "Location", level);
        else if (!is_empty(&a->derLocation))
            SECU_PrintAny(out, &a->derLocation, "Location", level);
    }
}

// Strips the element header and reads the content as a GeneralizedTime. A failure in any step
// prints nothing, because the label is written only once the text exists.
void print_date_extension(FILE* out, const SECItem* value, int level) {
    SECItem content = *value;
    PRTime time;
    if (SECU_StripTagAndLength(&content) != SECSuccess ||
        DER_GeneralizedTimeToTime(&time, &content) != SECSuccess)
        return;
    char* text = CERT_GenTime2FormattedAscii(time, const_cast<char*>("%a %b %d %H:%M:%S %Y"));
    if (text == nullptr)
        return;
    SECU_Indent(out, level + 1);
    fprintf(out, "%s: %s\n", "Date", text);
    // The formatted text is allocated for the caller and must be released here.
    PORT_Free(text);
}

// The to-be-signed certificate decoded in `arena`, or null.
CERTCertificate* decode_certificate(PLArenaPool* arena, const SECItem* der) {
    // The structure is zero-filled, so optional fields that the decoder does not meet read as
    // absent in is_empty. It lives in the caller's arena and is released with it, never on its
    // own.
    CERTCertificate* c = PORT_ArenaZNew(arena, CERTCertificate);
    if (c == nullptr)
        return nullptr;
    c->arena = arena;
    if (SEC_ASN1DecodeItem(arena, c, SEC_ASN1_GET(CERT_CertificateTemplate), der) != SECSuccess)
        return nullptr;
    return c;
}

// Opens the signed envelope, hands the still encoded inner part to `inner`, then prints the
// signature if asked and the fingerprints. The result is that of `inner`, so a failed inner print
// does not stop the later sections, and the status of SECU_PrintFingerprints is not passed on.
int print_signed(FILE* out, SECItem* der, const char* m, int level, SECU_PPFunc inner,
                 bool with_signature) {
    Arena arena;
    if (arena.pool == nullptr) {
        PORT_SetError(SEC_ERROR_NO_MEMORY);
        return SECFailure;
    }
    CERTSignedData* sd = PORT_ArenaZNew(arena.pool, CERTSignedData);
    if (sd == nullptr)
        return SECFailure;
    const SECStatus decoded =
        SEC_ASN1DecodeItem(arena.pool, sd, SEC_ASN1_GET(CERT_SignedDataTemplate), der);
    if (decoded != SECSuccess)
        return decoded;
    // With a heading the body moves one level in; without one it stays at the caller's level.
    if (m != nullptr) {
        SECU_Indent(out, level);
        fprintf(out, "%s:\n", m);
        ++level;
    }
    const int rv = inner(out, &sd->data, "Data", level);
    if (with_signature) {
        SECU_PrintAlgorithmID(out, &sd->signatureAlgorithm, "Signature Algorithm", level);
        // DER_ConvertBitString rewrites the length in place from bits to bytes, so it is given a
        // copy. A 2048-bit signature then dumps as 256 bytes.
        SECItem signature = sd->signature;
        DER_ConvertBitString(&signature);
        SECU_PrintAsHex(out, &signature, "Signature", level);
    }
    // The fingerprints cover the whole signed encoding in `der`, not just the inner data.
    SECU_PrintFingerprints(out, der, "Fingerprint", level);
    return rv;
}

}  // namespace

// Prints one general name by its type and does not follow the list it may belong to;
// secu_PrintGeneralNames does that. The type decides which union member is valid, so a new case
// must read the member that matches it. `name` must not be null.
void secu_PrintGeneralName(FILE* out, CERTGeneralName* name, const char* m, int level) {
    if (m != nullptr && *m != '\0') {
        SECU_Indent(out, level);
        fprintf(out, "%s: \n", m);
        ++level;
    }
    switch (name->type) {
    case certOtherName:
        if (!is_empty(&name->name.OthName.name))
            SECU_PrintAny(out, &name->name.OthName.name, "Other Name", level);
        // The identifier says how the value above it is to be read, so it is printed even when the
        // value is empty.
        SECU_PrintObjectID(out, &name->name.OthName.oid, "OID", level + 1);
        break;
    case certRFC822Name:
        secu_PrintRawStringQuotesOptional(out, &name->name.other, "RFC822 Name", level, PR_TRUE);
        break;
    case certDNSName:
        secu_PrintRawStringQuotesOptional(out, &name->name.other, "DNS name", level, PR_TRUE);
        break;
    case certX400Address:
        if (!is_empty(&name->name.other))
            SECU_PrintAny(out, &name->name.other, "X400 Address", level);
        break;
    case certDirectoryName:
        SECU_PrintName(out, &name->name.directoryName, "Directory Name", level);
        break;
    case certEDIPartyName:
        if (!is_empty(&name->name.other))
            SECU_PrintAny(out, &name->name.other, "EDI Party", level);
        break;
    case certURI:
        secu_PrintRawStringQuotesOptional(out, &name->name.other, "URI", level, PR_TRUE);
        break;
    case certIPAddress:
        secu_PrintIPAddress(out, &name->name.other, level);
        break;
    case certRegisterID:
        SECU_PrintObjectID(out, &name->name.other, "Registered ID", level);
        break;
    default: {
        // The enumeration starts at 1 while the tags in the encoding start at 0, hence the
        // subtraction: type 10 is shown as "unknown type [9]".
        const std::string label = "unknown type [" + std::to_string(name->type - 1) + "]";
        SECU_PrintAsHex(out, &name->name.other, label.c_str(), level);
        break;
    }
    }
}

// The names form a ring, so the walk ends when it comes back to the first one; a plain null test
// would loop forever. The first name is printed before any test, so `names` must not be null.
void secu_PrintGeneralNames(FILE* out, CERTGeneralName* names, int level) {
    CERTGeneralName* name = names;
    do {
        secu_PrintGeneralName(out, name, nullptr, level);
        name = CERT_GetNextGeneralName(name);
    } while (name != nullptr && name != names);
}

void secu_PrintNameConstraintSubtree(FILE* out, CERTNameConstraint* value, const char* m,
                                     int level) {
    SECU_Indent(out, level);
    fprintf(out, "%s Subtree:\n", m);
    // Remembers the starting entry, because this list is a ring too and `value` moves along it.
    // The caller must pass a list with at least one entry.
    CERTNameConstraint* head = value;
    do {
        secu_PrintGeneralName(out, &value->name, nullptr, level + 1);
        if (!is_empty(&value->min))
            SECU_PrintInteger(out, &value->min, "Minimum", level + 2);
        if (!is_empty(&value->max))
            SECU_PrintInteger(out, &value->max, "Maximum", level + 2);
        value = CERT_GetNextNameConstraint(value);
    } while (value != nullptr && value != head);
}

// Prints the hash, the mask function with its hash, and the salt length. The standard lets each
// field be left out in favour of a default, and the output says "default" in that case, so a
// reader can tell an absent field from an explicit one.
void secu_PrintRSAPSSParams(FILE* out, SECItem* value, const char* m, int level) {
    SECU_Indent(out, level);
    fprintf(out, "%s:\n", m);
    ++level;
    Arena arena;
    SECKEYRSAPSSParams params;
    // Cleared first so that fields the encoding leaves out stay null or empty, which is what the
    // tests for the defaults below rely on.
    memset(&params, 0, sizeof params);
    if (arena.pool == nullptr ||
        SEC_QuickDERDecodeItem(arena.pool, &params, SEC_ASN1_GET(SECKEY_RSAPSSParamsTemplate),
                               value) != SECSuccess) {
        SECU_Indent(out, level);
        fputs("Invalid RSA-PSS parameters\n", out);
        return;
    }
    if (params.hashAlg != nullptr) {
        SECU_PrintObjectID(out, &params.hashAlg->algorithm, "Hash algorithm", level);
    } else {
        SECU_Indent(out, level);
        fputs("Hash algorithm: default, SHA-1\n", out);
    }
    if (params.maskAlg != nullptr) {
        SECU_PrintObjectID(out, &params.maskAlg->algorithm, "Mask algorithm", level);
        SECAlgorithmID mask_hash;
        // The parameters of the mask algorithm are themselves an algorithm identifier that names
        // the hash, so they need a second decode. If it fails, only this line turns into an error
        // and the salt length is still printed.
        memset(&mask_hash, 0, sizeof mask_hash);
        if (SEC_QuickDERDecodeItem(arena.pool, &mask_hash, SEC_ASN1_GET(SECOID_AlgorithmIDTemplate),
                                   &params.maskAlg->parameters) == SECSuccess) {
            SECU_PrintObjectID(out, &mask_hash.algorithm, "Mask hash algorithm", level);
        } else {
            SECU_Indent(out, level);
            fputs("Invalid mask generation algorithm parameters\n", out);
        }
    } else {
        SECU_Indent(out, level);
        fputs("Mask algorithm: default, MGF1\n", out);
        SECU_Indent(out, level);
        fputs("Mask hash algorithm: default, SHA-1\n", out);
    }
    if (!is_empty(&params.saltLength)) {
        SECU_PrintInteger(out, &params.saltLength, "Salt length", level);
    } else {
        SECU_Indent(out, level);
        // Prints "Salt length: default, 20 (0x14)", in decimal and in hex.
        fprintf(out, "Salt length: default, %i (0x%2X)\n", 20, 20);
    }
}

// Prints the algorithm's name, then its parameters in the form that suits it. Password-based
// schemes go to their own printers and return early; RSA-PSS gets a structured form, and the rest
// are dumped as hex.
void SECU_PrintAlgorithmID(FILE* out, SECAlgorithmID* a, const char* m, int level) {
    SECU_PrintObjectID(out, &a->algorithm, m, level);
    const SECOidTag tag = SECOID_GetAlgorithmTag(a);
    if (SEC_PKCS5IsAlgorithmPBEAlgTag(tag)) {
        switch (tag) {
        case SEC_OID_PKCS5_PBKDF2:
            secu_PrintKDF2Params(out, &a->parameters, "Parameters", level + 1);
            break;
        case SEC_OID_PKCS5_PBES2:
            secu_PrintPKCS5V2Params(out, &a->parameters, "Encryption", level + 1);
            break;
        case SEC_OID_PKCS5_PBMAC1:
            secu_PrintPKCS5V2Params(out, &a->parameters, "MAC", level + 1);
            break;
        default:
            secu_PrintPBEParams(out, &a->parameters, "Parameters", level + 1);
            break;
        }
        return;
    }
    // Many algorithms carry no parameters or an explicit DER NULL, the two bytes 05 00. Both say
    // nothing of use, so no parameter line is printed. The test comes before the RSA-PSS case,
    // which therefore sees only real content.
    if (is_empty(&a->parameters) ||
        (a->parameters.len == 2 && memcmp(a->parameters.data, "\005\000", 2) == 0))
        return;
    if (tag == SEC_OID_PKCS1_RSA_PSS_SIGNATURE) {
        secu_PrintRSAPSSParams(out, &a->parameters, "Parameters", level + 1);
        return;
    }
    SECU_PrintAsHex(out, &a->parameters, "Args", level + 1);
}

void SECU_PrintRSAPublicKey(FILE* out, SECKEYPublicKey* pk, const char* m, int level) {
    SECU_Indent(out, level);
    fprintf(out, "%s:\n", m);
    SECU_PrintInteger(out, &pk->u.rsa.modulus, "Modulus", level + 1);
    SECU_PrintInteger(out, &pk->u.rsa.publicExponent, "Exponent", level + 1);
    // Raising to the power 1 leaves the message unchanged, so a key with this exponent gives no
    // protection and is flagged. The length test comes first and keeps data[0] from being read on
    // an empty item.
    if (pk->u.rsa.publicExponent.len == 1 && pk->u.rsa.publicExponent.data[0] == 1) {
        SECU_Indent(out, level + 1);
        fputs("Error: INVALID RSA KEY!\n", out);
    }
}

// Prints the three domain parameters before the public value. It reads the DSA member of the key's
// union, so the caller must have checked the key type.
void SECU_PrintDSAPublicKey(FILE* out, SECKEYPublicKey* pk, const char* m, int level) {
    SECU_Indent(out, level);
    fprintf(out, "%s:\n", m);
    SECU_PrintInteger(out, &pk->u.dsa.params.prime, "Prime", level + 1);
    SECU_PrintInteger(out, &pk->u.dsa.params.subPrime, "Subprime", level + 1);
    SECU_PrintInteger(out, &pk->u.dsa.params.base, "Base", level + 1);
    SECU_PrintInteger(out, &pk->u.dsa.publicValue, "PublicValue", level + 1);
}

void secu_PrintSubjectPublicKeyInfo(FILE* out, PLArenaPool* /*arena*/, CERTSubjectPublicKeyInfo* i,
                                    const char* m, int level) {
    SECU_Indent(out, level);
    fprintf(out, "%s:\n", m);
    SECU_PrintAlgorithmID(out, &i->algorithm, "Public Key Algorithm", level + 1);
    // Yields a separate key object that belongs to this function and is destroyed after the
    // switch. Null means the key could not be decoded.
    SECKEYPublicKey* pk = SECKEY_ExtractPublicKey(i);
    // Stays true unless one of the structured printers handles the key, so keys that are unknown,
    // unsupported or undecodable still end in a dump of their bytes.
    bool raw = true;
    if (pk != nullptr) {
        switch (pk->keyType) {
        case rsaKey:
            SECU_PrintRSAPublicKey(out, pk, "RSA Public Key", level + 1);
            raw = false;
            break;
        case dsaKey:
            SECU_PrintDSAPublicKey(out, pk, "DSA Public Key", level + 1);
            raw = false;
            break;
        case ecKey:
            print_ec_public_key(out, pk, "EC Public Key", level + 1);
            raw = false;
            break;
        case fortezzaKey:
        case dhKey:
        case keaKey:
            SECU_Indent(out, level);
            fputs("unable to format this SPKI algorithm type\n", out);
            break;
        default:
            SECU_Indent(out, level);
            fputs("unknown SPKI algorithm type\n", out);
            break;
        }
        SECKEY_DestroyPublicKey(pk);
    } else {
        SECU_PrintErrMsg(out, level, "Error", "Parsing public key");
    }
    if (raw && i->subjectPublicKey.data != nullptr) {
        // The key is a bit string: its length counts bits, the dump takes
        // the bytes that hold them and no more.
        SECItem bits = i->subjectPublicKey;
        bits.len = (bits.len + 7) / 8;
        SECU_PrintAny(out, &bits, "Raw", level);
    }
}

// Decodes a standalone public key structure and prints it. The caller's heading is optional, but
// the inner heading is printed in either case, one level deeper than `level`. A decode failure
// returns before any output.
int SECU_PrintSubjectPublicKeyInfo(FILE* out, SECItem* der, const char* m, int level) {
    Arena arena;
    if (arena.pool == nullptr) {
        PORT_SetError(SEC_ERROR_NO_MEMORY);
        return SECFailure;
    }
    CERTSubjectPublicKeyInfo spki;
    memset(&spki, 0, sizeof spki);
    // The quick decoder leaves the decoded items pointing into the input, so `der` must stay valid
    // until printing is done.
    const SECStatus rv = SEC_QuickDERDecodeItem(
        arena.pool, &spki, SEC_ASN1_GET(CERT_SubjectPublicKeyInfoTemplate), der);
    if (rv != SECSuccess)
        return rv;
    if (m != nullptr && *m != '\0') {
        SECU_Indent(out, level);
        fprintf(out, "%s:\n", m);
    }
    secu_PrintSubjectPublicKeyInfo(out, arena.pool, &spki, "Subject Public Key Info", level + 1);
    return SECSuccess;
}

// Walks a null-terminated array and prints the name, the critical flag if present, and the value
// of each extension. The identifier picks the printer; one without a case of its own falls to the
// raw dump, so a new extension needs only a new case here.
void SECU_PrintExtensions(FILE* out, CERTCertExtension** extensions, const char* msg, int level) {
    if (extensions == nullptr)
        return;
    if (msg != nullptr && *msg != '\0') {
        SECU_Indent(out, level);
        fprintf(out, "%s:\n", msg);
        ++level;
    }
    for (; *extensions != nullptr; ++extensions) {
        CERTCertExtension* e = *extensions;
        SECU_PrintObjectID(out, &e->id, "Name", level);
        // Critical defaults to false and may be left out of the encoding. No line is printed then,
        // which sets it apart from an explicit "False".
        if (e->critical.data != nullptr) {
            SECU_Indent(out, level);
            fprintf(out, "%s: %s\n", "Critical",
                    e->critical.len > 0 && e->critical.data[0] != 0 ? "True" : "False");
        }
        const SECItem* value = &e->value;
        switch (SECOID_FindOIDTag(&e->id)) {
        case SEC_OID_NS_CERT_EXT_CERT_TYPE:
            // The break inside the test leaves the switch. A value with another tag goes on to the
            // raw dump instead of being read as flags.
            if (is_bit_string(value)) {
                print_ns_cert_type(out, value, level);
                break;
            }
            if (!is_empty(value))
                SECU_PrintAny(out, value, "Data", level);
            break;
        case SEC_OID_NS_CERT_EXT_BASE_URL:
        case SEC_OID_NS_CERT_EXT_REVOCATION_URL:
        case SEC_OID_NS_CERT_EXT_CA_REVOCATION_URL:
        case SEC_OID_NS_CERT_EXT_CA_CRL_URL:
        case SEC_OID_NS_CERT_EXT_CA_CERT_URL:
        case SEC_OID_NS_CERT_EXT_CERT_RENEWAL_URL:
        case SEC_OID_NS_CERT_EXT_CA_POLICY_URL:
        case SEC_OID_NS_CERT_EXT_HOMEPAGE_URL:
        case SEC_OID_NS_CERT_EXT_LOST_PASSWORD_URL:
        case SEC_OID_OCSP_RESPONDER:
            print_string_extension(out, value, "URL", level);
            break;
        case SEC_OID_NS_CERT_EXT_SSL_SERVER_NAME:
            print_string_extension(out, value, "ServerName", level);
            break;
        case SEC_OID_NS_CERT_EXT_COMMENT:
            print_string_extension(out, value, "Comment", level);
            break;
        case SEC_OID_NS_CERT_EXT_CERT_RENEWAL_TIME:
        case SEC_OID_X509_INVALID_DATE:
            print_date_extension(out, value, level);
            break;
        case SEC_OID_X509_KEY_USAGE:
            // The same guard as for the certificate type: only a real bit string reaches the usage
            // printer, and other non-empty values are dumped raw.
            if (is_bit_string(value)) {
                print_key_usage(out, value, level);
                break;
            }
            if (!is_empty(value))
                SECU_PrintAny(out, value, "Data", level);
            break;
        case SEC_OID_X509_SUBJECT_ALT_NAME:
        case SEC_OID_X509_ISSUER_ALT_NAME:
            print_alt_names(out, value, level);
            break;
        case SEC_OID_X509_BASIC_CONSTRAINTS:
            print_basic_constraints(out, value, level);
            break;
        case SEC_OID_X509_NAME_CONSTRAINTS:
            print_name_constraints(out, value, level);
            break;
        case SEC_OID_X509_CRL_DIST_POINTS:
            print_crl_distribution_points(out, value, level);
            break;
        case SEC_OID_X509_AUTH_KEY_ID:
            print_authority_key_id(out, value, level);
            break;
        case SEC_OID_X509_EXT_KEY_USAGE:
            print_extended_key_usage(out, value, level);
            break;
        case SEC_OID_X509_AUTH_INFO_ACCESS:
            print_authority_info_access(out, value, level);
            break;
        default:
            if (!is_empty(value))
                SECU_PrintAny(out, value, "Data", level);
            break;
        }
        SECU_Newline(out);
    }
}

namespace {

// The certificate printer; `full` adds the version, the key, the unique ids
// and the extensions to the basic information.
int print_certificate(FILE* out, const SECItem* der, const char* m, int level, bool full) {
    // Declared before the decode because the certificate and its fields live in this pool until
    // the function returns.
    Arena arena;
    if (arena.pool == nullptr) {
        PORT_SetError(SEC_ERROR_NO_MEMORY);
        return SECFailure;
    }
    CERTCertificate* c = decode_certificate(arena.pool, der);
    SECU_Indent(out, level);
    if (c == nullptr) {
        // The error code is read before anything is printed, since the printing calls may change
        // it. SECFailure stands in when no code is set, so the failure is never returned as 0.
        const int rv = PORT_GetError() != 0 ? PORT_GetError() : SECFailure;
        SECU_PrintErrMsg(out, level, "Error", "Parsing extension");
        SECU_PrintAny(out, der, "Raw", level);
        return rv;
    }
    fprintf(out, "%s:\n", m);
    ++level;
    if (full)
        print_version(out, &c->version, level);
    SECU_PrintInteger(out, &c->serialNumber, "Serial Number", level);
    SECU_PrintAlgorithmID(out, &c->signature, "Signature Algorithm", level);
    print_name_line(out, &c->issuer, "Issuer", level);
    print_validity(out, &c->validity, level);
    print_name_line(out, &c->subject, "Subject", level);
    // The basic form ends here, after the serial number, signature algorithm, issuer, validity and
    // subject.
    if (!full)
        return SECSuccess;
    secu_PrintSubjectPublicKeyInfo(out, arena.pool, &c->subjectPublicKeyInfo,
                                   "Subject Public Key Info", level);
    // The unique ids are bit strings with lengths in bits, hence the bit-string printer. They are
    // optional and skipped when absent.
    if (!is_empty(&c->issuerID))
        print_bit_string_bits(out, &c->issuerID, "Issuer Unique ID", level);
    if (!is_empty(&c->subjectID))
        print_bit_string_bits(out, &c->subjectID, "Subject Unique ID", level);
    SECU_PrintExtensions(out, c->extensions, "Signed Extensions", level);
    return SECSuccess;
}

}  // namespace

// `der` must be the to-be-signed part of a certificate, such as print_signed passes to its `inner`
// callback, and not the whole signed encoding, which has a different outer structure.
int SECU_PrintCertificate(FILE* out, const SECItem* der, const char* m, int level) {
    return print_certificate(out, der, m, level, true);
}

// Expects the same to-be-signed encoding as SECU_PrintCertificate.
int SECU_PrintCertificateBasicInfo(FILE* out, const SECItem* der, const char* m, int level) {
    return print_certificate(out, der, m, level, false);
}

int SECU_PrintSignedData(FILE* out, SECItem* der, const char* m, int level, SECU_PPFunc inner) {
    return print_signed(out, der, m, level, inner, true);
}

// Leaves out the signature algorithm and the signature bytes, but still prints the fingerprints of
// the whole encoding.
int SECU_PrintSignedContent(FILE* out, SECItem* der, const char* m, int level, SECU_PPFunc inner) {
    return print_signed(out, der, m, level, inner, false);
}

// Hashes the encoding with SHA-256 and SHA-1 and prints each digest in hex. An error that was
// already pending on entry survives the call and also makes it return SECFailure, even when both
// digests were printed.
SECStatus SECU_PrintFingerprints(FILE* out, SECItem* derCert, const char* m, int level) {
    // Saved and cleared so that the work below starts without an old error; it is put back before
    // the return.
    const PRErrorCode pending = PORT_GetError();
    PORT_SetError(0);
    struct Digest {
        SECOidTag tag;
        unsigned int length;
        const char* name;
    };
    const Digest digests[] = {{SEC_OID_SHA256, 32, "SHA-256"}, {SEC_OID_SHA1, 20, "SHA1"}};
    bool failed = false;
    for (const Digest& d : digests) {
        // Sized for the longest digest in the table, 32 bytes. A longer digest added to the table
        // needs a larger buffer here.
        unsigned char fingerprint[32];
        if (PK11_HashBuf(d.tag, fingerprint, derCert->data, static_cast<PRInt32>(derCert->len)) !=
            SECSuccess) {
            failed = true;
            // One digest that cannot be computed does not keep the other from being printed; the
            // failure is reported in the return value.
            continue;
        }
        // The length comes from the table because the buffer may be longer than the digest: SHA-1
        // fills 20 of the 32 bytes, and the rest must not be printed.
        SECItem item = {siBuffer, fingerprint, d.length};
        // The text is allocated by the call and freed at the end of the loop body. It may be null,
        // which prints as an empty value.
        char* text = CERT_Hexify(&item, 1);
        SECU_Indent(out, level);
        fprintf(out, "%s (%s):", m, d.name);
        if (SECU_GetWrapEnabled()) {
            SECU_Newline(out);
            SECU_Indent(out, level + 1);
        } else {
            fputc(' ', out);
        }
        fprintf(out, "%s\n", text != nullptr ? text : "");
        PORT_Free(text);
    }
    if (SECU_GetWrapEnabled())
        SECU_Newline(out);
    if (pending != 0)
        PORT_SetError(pending);
    return failed || pending != 0 ? SECFailure : SECSuccess;
}
