// Algorithm names and parameters: digest names for signatures, and the DER
// parameters of NSS's elliptic curves by number.
#include <string.h>

#include <iterator>

#include <secerr.h>
#include <secitem.h>
#include <secoid.h>
#include <secport.h>

#include "secutil.h"

namespace {

struct NamedDigest {
    const char* name;
    SECOidTag tag;
};

const NamedDigest kDigests[] = {
    {"MD2", SEC_OID_MD2},       {"MD4", SEC_OID_MD4},       {"MD5", SEC_OID_MD5},
    {"SHA1", SEC_OID_SHA1},     {"SHA224", SEC_OID_SHA224}, {"SHA256", SEC_OID_SHA256},
    {"SHA384", SEC_OID_SHA384}, {"SHA512", SEC_OID_SHA512},
};

// NSS OID tags by NSS's elliptic-curve name number (0 where no curve has
// that number).
const int ecCurve_oid_map[60] = {
    0,   202, 218, 208, 220, 221, 246, 247, 251, 252, 254, 255, 256, 257, 258,
    259, 203, 204, 205, 206, 207, 222, 223, 224, 225, 226, 227, 228, 231, 232,
    233, 234, 237, 238, 239, 240, 241, 209, 210, 211, 212, 213, 214, 215, 216,
    217, 219, 242, 243, 244, 245, 247, 249, 250, 253, 0,   0,   0,   355, 0,
};

}  // namespace

SECOidTag SECU_StringToSignatureAlgTag(const char* alg) {
    if (alg == nullptr)
        return SEC_OID_UNKNOWN;
    for (const NamedDigest& d : kDigests) {
        if (strcmp(alg, d.name) == 0)
            return d.tag;
    }
    return SEC_OID_UNKNOWN;
}

SECStatus SECU_ecName2params(int curve, SECItem* params) {
    const SECOidData* oid = nullptr;
    // Tag 0 names no curve: NSS's entry for it has no OID.
    if (curve >= 0 && curve < static_cast<int>(std::size(ecCurve_oid_map)) &&
        ecCurve_oid_map[curve] != 0)
        oid = SECOID_FindOIDByTag(static_cast<SECOidTag>(ecCurve_oid_map[curve]));
    if (oid == nullptr || params == nullptr || oid->oid.len > 0x7F) {
        PORT_SetError(SEC_ERROR_UNSUPPORTED_ELLIPTIC_CURVE);
        return SECFailure;
    }
    if (SECITEM_AllocItem(nullptr, params, 2 + oid->oid.len) == nullptr)
        return SECFailure;
    params->data[0] = SEC_ASN1_OBJECT_ID;
    params->data[1] = static_cast<unsigned char>(oid->oid.len);
    memcpy(params->data + 2, oid->oid.data, oid->oid.len);
    return SECSuccess;
}
