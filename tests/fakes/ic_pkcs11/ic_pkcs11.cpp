// Stand-in for the vendor's PKCS#11 library libic_pkcs11.so, over the soft
// HSM. C_GetFunctionList hands out the soft HSM's function list with three
// entries wrapped for the knobs below. C_EX_GetFunctionListExtended hands
// out a table whose pointer at byte offset 24 is the vendor signer; every
// other pointer of the table is a trap that names its offset on standard
// error and aborts the process. The signer takes
//   (session, data, length, 0, output or null, output length, key, 0, 0, 5),
// refuses other fixed arguments and any key handle that is not a private
// key, answers the length query, gives CKR_BUFFER_TOO_SMALL for a short
// buffer and returns a detached SHA-256 CMS that OpenSSL builds from the
// key's values and the token's certificate with the same CKA_ID (the key
// must be readable: not sensitive).
//
// Knobs, read from the environment at each call:
//   IC_PKCS11_SIGNER=fail         the signer fails at once
//   IC_PKCS11_SIGNER=fail-second  it answers the length query, then fails
//   IC_PKCS11_FINALIZE=fail       C_Finalize finalises the soft HSM and
//                                 then reports a failure
//   IC_PKCS11_NO_TOKENS=1         no slot holds a token
//   IC_PKCS11_SHORT_SERIALS=1     each token's serial number is its first
//                                 four characters followed by 12 blanks
//   IC_PKCS11_TRACE=<file>        each signer call appends one line:
//     "sign length=<n> output=<null|buffer> capacity=<n> id=<hex> rv=<n>"
// Built with IC_PKCS11_NO_EXTENDED (the library in noext/), it lacks
// C_EX_GetFunctionListExtended.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include "rsa_key_attributes.h"

#define IC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char kSoftHsm[] = "/usr/lib/softhsm/libsofthsm2.so";
CK_FUNCTION_LIST* g_softhsm = nullptr;
CK_FUNCTION_LIST g_list;

bool Knob(const char* name, const char* value) {
    const char* set = getenv(name);
    return set != nullptr && strcmp(set, value) == 0;
}

// ---- the wrapped standard functions -------------------------------------------

CK_RV Finalize(CK_VOID_PTR reserved) {
    const CK_RV rv = g_softhsm->C_Finalize(reserved);
    return Knob("IC_PKCS11_FINALIZE", "fail") ? CKR_FUNCTION_FAILED : rv;
}

CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count) {
    if (tokenPresent == CK_TRUE && Knob("IC_PKCS11_NO_TOKENS", "1")) {
        if (count == nullptr)
            return CKR_ARGUMENTS_BAD;
        *count = 0;
        return CKR_OK;
    }
    return g_softhsm->C_GetSlotList(tokenPresent, slots, count);
}

CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    const CK_RV rv = g_softhsm->C_GetTokenInfo(slot, info);
    if (rv == CKR_OK && Knob("IC_PKCS11_SHORT_SERIALS", "1"))
        memset(info->serialNumber + 4, ' ', sizeof info->serialNumber - 4);
    return rv;
}

// ---- the signer ---------------------------------------------------------------
#ifndef IC_PKCS11_NO_EXTENDED

constexpr CK_ULONG kDetachedCms = 5;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// One attribute's value; empty when the token does not give it.
std::vector<unsigned char> Attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                     CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE attribute = {type, nullptr, 0};
    if (g_softhsm->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
        attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return {};
    std::vector<unsigned char> value(attribute.ulValueLen);
    attribute.pValue = value.data();
    if (g_softhsm->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK)
        return {};
    value.resize(attribute.ulValueLen);
    return value;
}

CK_ULONG UlongAttribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_TYPE type) {
    CK_ULONG value = ~CK_ULONG(0);
    CK_ATTRIBUTE attribute = {type, &value, sizeof value};
    g_softhsm->C_GetAttributeValue(session, object, &attribute, 1);
    return value;
}

// The RSA private key from its token values.
std::unique_ptr<EVP_PKEY, PkeyFree> ReadKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key) {
    if (UlongAttribute(session, key, CKA_KEY_TYPE) != CKK_RSA)
        return nullptr;
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    std::vector<BIGNUM*> numbers;
    bool complete = build != nullptr;
    for (const RsaKeyAttribute& part : kRsaKeyAttributes) {
        const std::vector<unsigned char> value = Attribute(session, key, part.type);
        BIGNUM* number = value.empty() ? nullptr
                                       : BN_bin2bn(value.data(), static_cast<int>(value.size()),
                                                   nullptr);
        if (number == nullptr) {
            complete = false;
            break;
        }
        numbers.push_back(number);
        complete = complete && OSSL_PARAM_BLD_push_BN(build, part.param, number) == 1;
    }
    OSSL_PARAM* params = complete ? OSSL_PARAM_BLD_to_param(build) : nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* made = nullptr;
    if (params != nullptr && context != nullptr && EVP_PKEY_fromdata_init(context) == 1)
        EVP_PKEY_fromdata(context, &made, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    for (BIGNUM* number : numbers)
        BN_clear_free(number);
    OSSL_PARAM_BLD_free(build);
    return std::unique_ptr<EVP_PKEY, PkeyFree>(made);
}

// The token's certificate whose CKA_ID is `id`.
std::unique_ptr<X509, X509Free> ReadCertificate(CK_SESSION_HANDLE session,
                                                std::vector<unsigned char> id) {
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                             {CKA_ID, id.data(), id.size()}};
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    if (g_softhsm->C_FindObjectsInit(session, search, 2) != CKR_OK)
        return nullptr;
    g_softhsm->C_FindObjects(session, &object, 1, &found);
    g_softhsm->C_FindObjectsFinal(session);
    if (found != 1)
        return nullptr;
    const std::vector<unsigned char> der = Attribute(session, object, CKA_VALUE);
    const unsigned char* cursor = der.data();
    return std::unique_ptr<X509, X509Free>(
        der.empty() ? nullptr : d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
}

std::vector<unsigned char> MakeCms(EVP_PKEY* key, X509* certificate, const void* data,
                                   CK_ULONG length) {
    constexpr unsigned kFlags = CMS_PARTIAL | CMS_BINARY | CMS_DETACHED;
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
        CMS_sign(nullptr, nullptr, nullptr, nullptr, kFlags));
    std::unique_ptr<BIO, BioFree> in(
        BIO_new_mem_buf(length > 0 ? data : "", static_cast<int>(length)));
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    if (!cms || !in || !out ||
        CMS_add1_signer(cms.get(), certificate, key, EVP_sha256(), 0) == nullptr ||
        CMS_final(cms.get(), in.get(), nullptr, kFlags) != 1 || i2d_CMS_bio(out.get(), cms.get()) != 1)
        return {};
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(out.get(), &bytes);
    return size > 0 ? std::vector<unsigned char>(bytes, bytes + size) : std::vector<unsigned char>();
}

std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

void Trace(CK_ULONG length, CK_BYTE_PTR output, CK_ULONG capacity,
           const std::vector<unsigned char>& id, CK_RV rv) {
    const char* path = getenv("IC_PKCS11_TRACE");
    FILE* file = path != nullptr ? fopen(path, "a") : nullptr;
    if (file == nullptr)
        return;
    fprintf(file, "sign length=%lu output=%s capacity=%lu id=%s rv=%lu\n", length,
            output == nullptr ? "null" : "buffer", capacity, Hex(id).c_str(), rv);
    fclose(file);
}

CK_RV SignChecked(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length,
                  CK_BYTE_PTR output, CK_ULONG_PTR outputLength, CK_OBJECT_HANDLE key) {
    if (Knob("IC_PKCS11_SIGNER", "fail") ||
        (output != nullptr && Knob("IC_PKCS11_SIGNER", "fail-second")))
        return CKR_FUNCTION_FAILED;
    if (UlongAttribute(session, key, CKA_CLASS) != CKO_PRIVATE_KEY)
        return CKR_KEY_HANDLE_INVALID;
    std::unique_ptr<EVP_PKEY, PkeyFree> privateKey = ReadKey(session, key);
    std::unique_ptr<X509, X509Free> certificate =
        ReadCertificate(session, Attribute(session, key, CKA_ID));
    if (!privateKey || !certificate)
        return CKR_KEY_FUNCTION_NOT_PERMITTED;
    const std::vector<unsigned char> cms = MakeCms(privateKey.get(), certificate.get(), data, length);
    if (cms.empty())
        return CKR_FUNCTION_FAILED;
    const CK_ULONG capacity = *outputLength;
    *outputLength = cms.size();
    if (output == nullptr)
        return CKR_OK;
    if (capacity < cms.size())
        return CKR_BUFFER_TOO_SMALL;
    memcpy(output, cms.data(), cms.size());
    return CKR_OK;
}

CK_RV Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_ULONG reserved,
           CK_BYTE_PTR output, CK_ULONG_PTR outputLength, CK_OBJECT_HANDLE key,
           CK_ULONG reserved2, CK_ULONG reserved3, CK_ULONG mode) {
    const CK_ULONG capacity = outputLength != nullptr ? *outputLength : 0;
    CK_RV rv = CKR_ARGUMENTS_BAD;
    if (reserved == 0 && reserved2 == 0 && reserved3 == 0 && mode == kDetachedCms &&
        outputLength != nullptr && (data != nullptr || length == 0))
        rv = SignChecked(session, data, length, output, outputLength, key);
    Trace(length, output, output == nullptr ? 0 : capacity, Attribute(session, key, CKA_ID), rv);
    return rv;
}

template <size_t Offset>
void Trap() {
    fprintf(stderr, "ic_pkcs11: the extended list's pointer at offset %zu was called\n", Offset);
    abort();
}

void* g_extended[6] = {
    reinterpret_cast<void*>(&Trap<0>),  reinterpret_cast<void*>(&Trap<8>),
    reinterpret_cast<void*>(&Trap<16>), reinterpret_cast<void*>(&Sign),
    reinterpret_cast<void*>(&Trap<32>), reinterpret_cast<void*>(&Trap<40>),
};
#endif

}  // namespace

IC_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (list == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (g_softhsm == nullptr) {
        // Kept loaded for the life of the process: the soft HSM does not
        // expect to be unloaded.
        void* module = dlopen(kSoftHsm, RTLD_NOW | RTLD_NODELETE);
        auto get = module != nullptr ? reinterpret_cast<CK_C_GetFunctionList>(
                                           dlsym(module, "C_GetFunctionList"))
                                     : nullptr;
        CK_FUNCTION_LIST* softhsm = nullptr;
        if (get == nullptr || get(&softhsm) != CKR_OK || softhsm == nullptr)
            return CKR_GENERAL_ERROR;
        g_softhsm = softhsm;
        g_list = *softhsm;
        g_list.C_Finalize = &Finalize;
        g_list.C_GetSlotList = &GetSlotList;
        g_list.C_GetTokenInfo = &GetTokenInfo;
    }
    *list = &g_list;
    return CKR_OK;
}

#ifndef IC_PKCS11_NO_EXTENDED
IC_EXPORT CK_RV C_EX_GetFunctionListExtended(void** list) {
    if (list == nullptr)
        return CKR_ARGUMENTS_BAD;
    *list = g_extended;
    return CKR_OK;
}
#endif
