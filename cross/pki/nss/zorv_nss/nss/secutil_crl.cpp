// CRL routines: storing, signing and encoding, copying, finding the issuer,
// and adding encoded extension values.
#include <string.h>

#include <base64.h>
#include <cert.h>
#include <certdb.h>
#include <cryptohi.h>
#include <keyhi.h>
#include <pk11pub.h>
#include <prprf.h>
#include <secasn1.h>
#include <secerr.h>
#include <secitem.h>
#include <secoid.h>
#include <secport.h>

#include "secutil.h"

namespace {

// Stores, signs, copies and extends certificate revocation lists through NSS, and finds the
// certificate that can sign one. Signing runs in stages that share the arena of the CRL: the inner
// list is encoded to DER, those bytes are signed, and the signed whole is encoded into derCrl,
// which is the form the storing routine takes. Argument checks share one helper that sets the
// error code and yields SECFailure, so a caller can return its result directly.
SECStatus invalid_args() {
    PORT_SetError(SEC_ERROR_INVALID_ARGS);
    return SECFailure;
}

}  // namespace

// At least one of slot and outFile must be given; with both, the file is written first, so a
// failed import leaves the written file behind.
SECStatus SECU_StoreCRL(PK11SlotInfo* slot, SECItem* derCrl, PRFileDesc* outFile, PRBool ascii,
                        char* url) {
    if (derCrl == nullptr || (slot == nullptr && outFile == nullptr))
        return invalid_args();
    if (outFile != nullptr) {
        if (ascii) {
            char* text = BTOA_DataToAscii(derCrl->data, derCrl->len);
            if (text == nullptr)
                return SECFailure;
            // PR_fprintf returns an unsigned count, so its failure value of -1 has to be compared
            // as a cast PRUint32.
            const PRUint32 written =
                PR_fprintf(outFile, "%s\n%s\n%s\n", "-----BEGIN CRL-----", text, "-----END CRL-----");
            PORT_Free(text);
            if (written == static_cast<PRUint32>(-1))
                return SECFailure;
        } else if (PR_Write(outFile, derCrl->data, static_cast<PRInt32>(derCrl->len)) !=
                   static_cast<PRInt32>(derCrl->len)) {
            return SECFailure;
        }
    }
    if (slot != nullptr) {
        CERTSignedCrl* imported =
            PK11_ImportCRL(slot, derCrl, url, SEC_CRL_TYPE, nullptr, 0, nullptr, 0);
        if (imported == nullptr)
            return SECFailure;
        // The import hands back a reference that is not needed here; dropping it leaves the stored
        // CRL in the slot.
        SEC_DestroyCrl(imported);
    }
    return SECSuccess;
}

// Fills sd with the data, the signature and its algorithm. The signature is first made in heap
// memory, then copied to the arena, so the heap copy is freed on both ways out after signing
// succeeds.
SECStatus SECU_DerSignDataCRL(PLArenaPool* arena, CERTSignedData* sd, unsigned char* buf, int len,
                              SECKEYPrivateKey* pk, SECOidTag algID) {
    SECItem signature = {siBuffer, nullptr, 0};
    SECStatus rv = SEC_SignData(&signature, buf, len, pk, algID);
    if (rv != SECSuccess)
        return rv;
    // Only the pointer is stored, so buf must live as long as sd; SECU_SignAndEncodeCRL passes
    // bytes from the same arena.
    sd->data.data = buf;
    sd->data.len = static_cast<unsigned int>(len);
    sd->signature.data = static_cast<unsigned char*>(PORT_ArenaAlloc(arena, signature.len));
    if (sd->signature.data == nullptr) {
        SECITEM_FreeItem(&signature, PR_FALSE);
        return SECFailure;
    }
    memcpy(sd->signature.data, signature.data, signature.len);
    // A 256-byte signature is stored as 256 << 3 = 2048 bits.
    sd->signature.len = signature.len << 3;  // a bit string's length in bits
    rv = SECOID_SetAlgorithmID(arena, &sd->signatureAlgorithm, algID, nullptr);
    SECITEM_FreeItem(&signature, PR_FALSE);
    return rv;
}

// Check the return value before resCode, which is written on failures after the argument check but
// left untouched on success.
SECStatus SECU_SignAndEncodeCRL(CERTCertificate* issuer, CERTSignedCrl* signCrl,
                                SECOidTag hashAlgTag, SignAndEncodeFuncExitStat* resCode) {
    if (issuer == nullptr || signCrl == nullptr)
        return invalid_args();
    SignAndEncodeFuncExitStat unused;
    if (resCode == nullptr)
        resCode = &unused;
    SECKEYPrivateKey* key = PK11_FindKeyByAnyCert(issuer, nullptr);
    if (key == nullptr) {
        *resCode = noKeyFound;
        return SECFailure;
    }
    // Everything built below lives in the CRL's own arena, so failure paths free only the key; a
    // late failure can leave signCrl partly updated.
    PLArenaPool* arena = signCrl->arena;
    SECStatus rv = SECFailure;
    // The key type and hash together select the signature algorithm; a pair without a match gives
    // SEC_OID_UNKNOWN.
    const SECOidTag algID = SEC_GetSignatureAlgorithmOidTag(key->keyType, hashAlgTag);
    SECItem* encoded = nullptr;
    // The order of this chain matters: the inner signatureAlg is part of the signed bytes, so it
    // is set before encoding, and the outer encoding needs signatureWrap already filled.
    if (algID == SEC_OID_UNKNOWN) {
        *resCode = noSignatureMatch;
    } else if (signCrl->crl.signatureAlg.parameters.data == nullptr &&
               SECOID_SetAlgorithmID(arena, &signCrl->crl.signatureAlg, algID, nullptr) !=
                   SECSuccess) {
        *resCode = failToEncode;
    } else if ((encoded = SEC_ASN1EncodeItem(arena, nullptr, &signCrl->crl,
                                             SEC_ASN1_GET(CERT_CrlTemplate))) == nullptr) {
        *resCode = failToEncode;
    } else if (SECU_DerSignDataCRL(arena, &signCrl->signatureWrap, encoded->data,
                                   static_cast<int>(encoded->len), key, algID) != SECSuccess) {
        *resCode = failToSign;
    } else if ((signCrl->derCrl = PORT_ArenaZNew(arena, SECItem)) == nullptr) {
        *resCode = noMem;
        PORT_SetError(SEC_ERROR_NO_MEMORY);
    } else if (SEC_ASN1EncodeItem(arena, signCrl->derCrl, signCrl,
                                  SEC_ASN1_GET(CERT_SignedCrlTemplate)) == nullptr) {
        *resCode = failToEncode;
    } else {
        rv = SECSuccess;
    }
    SECKEY_DestroyPrivateKey(key);
    return rv;
}

// Makes a deep copy by encoding the source and decoding the result.
SECStatus SECU_CopyCRL(PLArenaPool* destArena, CERTCrl* destCrl, CERTCrl* srcCrl) {
    if (destArena == nullptr || destCrl == nullptr || srcCrl == nullptr)
        return invalid_args();
    // The encoding goes into destArena because the quick decoder leaves the decoded items pointing
    // into it.
    SECItem* der = SEC_ASN1EncodeItem(destArena, nullptr, srcCrl, SEC_ASN1_GET(CERT_CrlTemplate));
    if (der == nullptr)
        return SECFailure;
    PORT_Memset(destCrl, 0, sizeof *destCrl);
    if (SEC_QuickDERDecodeItem(destArena, destCrl, SEC_ASN1_GET(CERT_CrlTemplate), der) !=
        SECSuccess)
        return SECFailure;
    // Set after the decode, since the memset above cleared this field.
    destCrl->arena = destArena;
    return SECSuccess;
}

// Returns a reference the caller must release, or null when no certificate qualifies.
CERTCertificate* SECU_FindCrlIssuer(CERTCertDBHandle* dbhandle, SECItem* subject,
                                    CERTAuthKeyID* /*authorityKeyID*/, PRTime validTime) {
    if (subject == nullptr) {
        PORT_SetError(SEC_ERROR_INVALID_ARGS);
        return nullptr;
    }
    CERTCertList* list = CERT_CreateSubjectCertList(nullptr, dbhandle, subject, validTime, PR_TRUE);
    if (list == nullptr)
        return nullptr;
    CERTCertificate* issuer = nullptr;
    for (CERTCertListNode* node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list);
         node = CERT_LIST_NEXT(node)) {
        CERTCertificate* cert = node->cert;
        // Takes the first certificate that has trust data, may sign CRLs and is a user
        // certificate, meaning its private key should be at hand.
        if (cert->trust != nullptr && CERT_CheckCertUsage(cert, KU_CRL_SIGN) == SECSuccess &&
            CERT_IsUserCert(cert)) {
            // The extra reference keeps the certificate alive once the list is destroyed.
            issuer = CERT_DupCertificate(cert);
            break;
        }
    }
    CERT_DestroyCertList(list);
    return issuer;
}

SECStatus SECU_EncodeAndAddExtensionValue(PLArenaPool* arena, void* extHandle, void* value,
                                          PRBool criticality, int extenType,
                                          EXTEN_EXT_VALUE_ENCODER EncodeValueFn) {
    SECItem encoded = {siBuffer, nullptr, 0};
    const SECStatus rv = EncodeValueFn(arena, value, &encoded);
    if (rv != SECSuccess)
        return rv;
    // The last PR_TRUE asks for the value to be copied, as encoded is a local item.
    return CERT_AddExtension(extHandle, extenType, &encoded, criticality, PR_TRUE);
}
