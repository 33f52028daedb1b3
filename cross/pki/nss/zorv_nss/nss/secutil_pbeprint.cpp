// Printers of password-based encryption: PBE, PBKDF2 and PBES2 parameters
// and encrypted private keys.
#include <stddef.h>
#include <string.h>

#include <keythi.h>
#include <secasn1.h>
#include <secder.h>
#include <secerr.h>
#include <secoid.h>
#include <secport.h>

#include "secutil.h"

namespace {

// Both items are filled by offset from the template below, so a change to a field must be matched
// there.
struct PbeParams {
    SECItem salt;
    SECItem iterationCount;
};

// The first entry gives the size of the struct and the all-zero entry ends the list. The entries
// between must follow the order of the encoded fields, because the decoder matches them one after
// another.
const SEC_ASN1Template kPbeParamsTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(PbeParams)},
    {SEC_ASN1_OCTET_STRING, offsetof(PbeParams, salt), nullptr, 0},
    {SEC_ASN1_INTEGER, offsetof(PbeParams, iterationCount), nullptr, 0},
    {0, 0, nullptr, 0},
};

// PBKDF2-params: the key length is optional and the pseudo-random function
// defaults to HMAC SHA-1 when absent.
struct Kdf2Params {
    SECItem salt;
    SECItem iterationCount;
    // Optional; it stays zeroed when absent, and secu_PrintKDF2Params then leaves out its line.
    SECItem keyLength;
    // Null when the field is absent, which is how the printer tells a stated function from the
    // default. When present, the structure is allocated in the decoding arena.
    SECAlgorithmID* prf;
};

// The two optional entries cannot be confused, since one is an INTEGER and the other a SEQUENCE:
// parameters without a key length but with a function still decode. The salt must be an OCTET
// STRING; with another type the decoding fails.
const SEC_ASN1Template kKdf2ParamsTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(Kdf2Params)},
    {SEC_ASN1_OCTET_STRING, offsetof(Kdf2Params, salt), nullptr, 0},
    {SEC_ASN1_INTEGER, offsetof(Kdf2Params, iterationCount), nullptr, 0},
    {SEC_ASN1_INTEGER | SEC_ASN1_OPTIONAL, offsetof(Kdf2Params, keyLength), nullptr, 0},
    {SEC_ASN1_POINTER | SEC_ASN1_XTRN | SEC_ASN1_OPTIONAL, offsetof(Kdf2Params, prf),
     SEC_ASN1_SUB(SECOID_AlgorithmIDTemplate), 0},
    {0, 0, nullptr, 0},
};

struct Pkcs5V2Params {
    SECAlgorithmID keyDerivation;
    SECAlgorithmID cipher;
};

// INLINE places both algorithm identifiers inside the struct itself, unlike the POINTER used for
// `prf`, so neither needs a null check. XTRN goes with SEC_ASN1_SUB, as the template belongs to
// another library.
const SEC_ASN1Template kPkcs5V2ParamsTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(Pkcs5V2Params)},
    {SEC_ASN1_INLINE | SEC_ASN1_XTRN, offsetof(Pkcs5V2Params, keyDerivation),
     SEC_ASN1_SUB(SECOID_AlgorithmIDTemplate), 0},
    {SEC_ASN1_INLINE | SEC_ASN1_XTRN, offsetof(Pkcs5V2Params, cipher),
     SEC_ASN1_SUB(SECOID_AlgorithmIDTemplate), 0},
    {0, 0, nullptr, 0},
};

// Decodes into NSS's own struct, filling only the algorithm and the encrypted data; its other
// fields keep the zeros set by the caller.
const SEC_ASN1Template kEncryptedPrivateKeyInfoTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(SECKEYEncryptedPrivateKeyInfo)},
    {SEC_ASN1_INLINE | SEC_ASN1_XTRN, offsetof(SECKEYEncryptedPrivateKeyInfo, algorithm),
     SEC_ASN1_SUB(SECOID_AlgorithmIDTemplate), 0},
    {SEC_ASN1_OCTET_STRING, offsetof(SECKEYEncryptedPrivateKeyInfo, encryptedData), nullptr, 0},
    {0, 0, nullptr, 0},
};

// "<label>:" and, when `value` decodes with the template, `print` of the
// decoded parameters; "Out of memory" when no arena can be made.
template <typename Params, typename Print>
void print_params(FILE* out, SECItem* value, const char* m, int level,
                  const SEC_ASN1Template* params_template, Print print) {
    // The heading is written before decoding, so parameters that do not decode leave a heading
    // with nothing under it and no error for the caller.
    if (m != nullptr) {
        SECU_Indent(out, level);
        fprintf(out, "%s:\n", m);
    }
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (arena == nullptr) {
        SECU_Indent(out, level);
        fputs("Out of memory\n", out);
        return;
    }
    Params params;
    // The decoder does not write optional fields that are absent. Without this, `keyLength` and
    // `prf` would hold stack garbage and pass the null checks of the KDF2 printer.
    memset(&params, 0, sizeof params);
    // `print` has to run before the arena is freed. The decoded items point into the bytes of
    // `value`, which must stay valid until then.
    if (SEC_QuickDERDecodeItem(arena, &params, params_template, value) == SECSuccess)
        print(params);
    PORT_FreeArena(arena, PR_FALSE);
}

}  // namespace

void secu_PrintPBEParams(FILE* out, SECItem* value, const char* m, int level) {
    print_params<PbeParams>(out, value, m, level, kPbeParamsTemplate, [&](PbeParams& params) {
        SECU_PrintAsHex(out, &params.salt, "Salt", level + 1);
        SECU_PrintInteger(out, &params.iterationCount, "Iteration Count", level + 1);
    });
}

void secu_PrintKDF2Params(FILE* out, SECItem* value, const char* m, int level) {
    print_params<Kdf2Params>(out, value, m, level, kKdf2ParamsTemplate, [&](Kdf2Params& params) {
        SECU_PrintAsHex(out, &params.salt, "Salt", level + 1);
        SECU_PrintInteger(out, &params.iterationCount, "Iteration Count", level + 1);
        // Checked first because SECU_PrintInteger would write "(null)" for an absent length.
        if (params.keyLength.data != nullptr && params.keyLength.len > 0)
            SECU_PrintInteger(out, &params.keyLength, "Key Length", level + 1);
        if (params.prf != nullptr)
            SECU_PrintAlgorithmID(out, params.prf, "KDF algorithm", level + 1);
    });
}

void secu_PrintPKCS5V2Params(FILE* out, SECItem* value, const char* m, int level) {
    print_params<Pkcs5V2Params>(out, value, m, level, kPkcs5V2ParamsTemplate,
                                [&](Pkcs5V2Params& params) {
                                    SECU_PrintAlgorithmID(out, &params.keyDerivation, "KDF", level + 1);
                                    SECU_PrintAlgorithmID(out, &params.cipher, "Cipher", level + 1);
                                });
}

// Returns 0 when the key was decoded and printed, and a nonzero value otherwise. The key is not
// decrypted, so no password is needed.
int SECU_PrintPrivateKey(FILE* out, SECItem* der, const char* m, int level) {
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (arena == nullptr) {
        PORT_SetError(SEC_ERROR_NO_MEMORY);
        return SEC_ERROR_NO_MEMORY;
    }
    SECKEYEncryptedPrivateKeyInfo key;
    memset(&key, 0, sizeof key);
    const SECStatus rv =
        SEC_QuickDERDecodeItem(arena, &key, kEncryptedPrivateKeyInfoTemplate, der);
    // Unlike print_params, the heading waits for a successful decode, so a caller can try this
    // printer on unknown input without stray output.
    if (rv == SECSuccess) {
        SECU_Indent(out, level);
        fprintf(out, "%s:\n", m);
        SECU_PrintAlgorithmID(out, &key.algorithm, "Encryption Algorithm", level + 1);
        SECU_PrintAsHex(out, &key.encryptedData, "Encrypted Data", level + 1);
    }
    // The key material stays in the arena: zero it on the way out.
    PORT_FreeArena(arena, PR_TRUE);
    return rv;
}
