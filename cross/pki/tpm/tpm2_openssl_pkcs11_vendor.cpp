// Signing through the vendor's PKCS#11 library: the token, session and key
// are found with the standard function list, the finished CMS comes from the
// signer of the vendor's extended list.
#include "tpm2_openssl_pkcs11.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>
#include <p11-kit/pkcs11.h>

namespace {

constexpr const char kVendorLibrary[] = "libic_pkcs11.so";
constexpr size_t kSerialLength = sizeof(CK_TOKEN_INFO{}.serialNumber);

// The vendor's extended list hands out a table of function pointers; the
// signer stands at byte offset 24. It is called with the session, the data,
// 0, the output buffer (null to learn the length), the output length, the
// key, 0, 0 and the mode 5 (a detached CMS).
using ExtendedListGetter = CK_RV (*)(void** list);
using VendorSigner = CK_RV (*)(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length,
                               CK_ULONG reserved, CK_BYTE_PTR output, CK_ULONG_PTR outputLength,
                               CK_OBJECT_HANDLE key, CK_ULONG reserved2, CK_ULONG reserved3,
                               CK_ULONG mode);
constexpr size_t kSignerOffset = 24;
constexpr CK_ULONG kDetachedCms = 5;

enum Result : int {
    kSigned = 0,
    kNoLibrary = 1,
    kNoEntryPoint = 2,
    kTokenError = 3,
    kNoMemory = 4,
    kNoToken = 5,
    kNoKey = 7,
};

// The slot of the first present token whose serial number matches; kSigned
// when one was found.
int FindSlot(CK_FUNCTION_LIST* p11, const std::string& serial, CK_SLOT_ID* slot) {
    CK_ULONG count = 0;
    if (p11->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK)
        return kTokenError;
    if (count == 0)
        return kNoToken;
    auto* slots = static_cast<CK_SLOT_ID*>(std::malloc(count * sizeof(CK_SLOT_ID)));
    if (slots == nullptr)
        return kNoMemory;
    int result = kNoToken;
    if (p11->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) {
        result = kTokenError;
    } else {
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_TOKEN_INFO info;
            if (p11->C_GetTokenInfo(slots[i], &info) != CKR_OK)
                continue;
            if (pad_str_match_str(info.serialNumber, kSerialLength, serial.c_str())) {
                *slot = slots[i];
                result = kSigned;
                break;
            }
        }
    }
    std::free(slots);
    return result;
}

int FindKey(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, const std::string& keyId,
            CK_OBJECT_HANDLE* key) {
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    std::vector<unsigned char> id(keyId.begin(), keyId.end());
    CK_ATTRIBUTE search[] = {
        {CKA_CLASS, &keyClass, sizeof keyClass},
        {CKA_ID, id.data(), id.size()},
    };
    if (p11->C_FindObjectsInit(session, search, 2) != CKR_OK)
        return kTokenError;
    CK_ULONG found = 0;
    const CK_RV rv = p11->C_FindObjects(session, key, 1, &found);
    if (p11->C_FindObjectsFinal(session) != CKR_OK || rv != CKR_OK)
        return kTokenError;
    return found == 1 ? kSigned : kNoKey;
}

// Steps on the chosen token in an open session.
int SignInSession(CK_FUNCTION_LIST* p11, VendorSigner sign, CK_SESSION_HANDLE session,
                  const std::string& pin, const std::string& keyId, const char* data,
                  unsigned long length, unsigned char** output, unsigned long* outputLength) {
    std::vector<CK_UTF8CHAR> pinCopy(pin.begin(), pin.end());
    const CK_RV login = p11->C_Login(session, CKU_USER, pinCopy.data(), pinCopy.size());
    OPENSSL_cleanse(pinCopy.data(), pinCopy.size());
    if (login != CKR_OK)
        return kTokenError;
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    if (const int result = FindKey(p11, session, keyId, &key); result != kSigned)
        return result;

    auto* bytes = reinterpret_cast<CK_BYTE_PTR>(const_cast<char*>(data));
    if (sign(session, bytes, length, 0, nullptr, outputLength, key, 0, 0, kDetachedCms) != CKR_OK)
        return kTokenError;
    *output = static_cast<unsigned char*>(std::malloc(*outputLength));
    if (*output == nullptr)
        return kNoMemory;
    if (sign(session, bytes, length, 0, *output, outputLength, key, 0, 0, kDetachedCms) != CKR_OK)
        return kTokenError;
    return kSigned;
}

// Everything after the library is loaded; the caller closes it.
int SignWithLibrary(void* library, const std::string& serial, const std::string& pin,
                    const std::string& keyId, const char* data, unsigned long length,
                    unsigned char** output, unsigned long* outputLength) {
    auto getList =
        reinterpret_cast<CK_C_GetFunctionList>(dl_get_proc_address(library, "C_GetFunctionList"));
    if (getList == nullptr)
        return kNoEntryPoint;
    CK_FUNCTION_LIST* p11 = nullptr;
    if (getList(&p11) != CKR_OK || p11 == nullptr)
        return kTokenError;
    auto getExtended = reinterpret_cast<ExtendedListGetter>(
        dl_get_proc_address(library, "C_EX_GetFunctionListExtended"));
    if (getExtended == nullptr)
        return kNoEntryPoint;
    void* extended = nullptr;
    if (getExtended(&extended) != CKR_OK || extended == nullptr)
        return kTokenError;
    VendorSigner sign = nullptr;
    std::memcpy(&sign, static_cast<const unsigned char*>(extended) + kSignerOffset, sizeof sign);
    if (sign == nullptr)
        return kTokenError;

    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    // A failed initialisation (the module may be in use already) is
    // reported only when nothing else goes wrong.
    const int pending = p11->C_Initialize(&args) == CKR_OK ? kSigned : kTokenError;

    CK_SLOT_ID slot = 0;
    int result = FindSlot(p11, serial, &slot);
    if (result == kSigned) {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        if (p11->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
            result = kTokenError;
        } else {
            result = SignInSession(p11, sign, session, pin, keyId, data, length, output,
                                   outputLength);
            p11->C_CloseSession(session);
        }
    }
    if (result == kSigned)
        result = pending;
    if (p11->C_Finalize(nullptr) != CKR_OK)
        result = kTokenError;
    return result;
}

}  // namespace

int TPP_CreateCMS(const std::string& serial, const std::string& pin, const std::string& keyId,
                  const char* data, unsigned long length, unsigned char** output,
                  unsigned long* outputLength) {
    *output = nullptr;
    *outputLength = 0;
    void* library = dl_load(kVendorLibrary);
    if (library == nullptr)
        return kNoLibrary;
    const int result =
        SignWithLibrary(library, serial, pin, keyId, data, length, output, outputLength);
    dl_free(library);
    // The buffer means something only with a signature: every failure,
    // including one after the signing, releases it.
    if (result != kSigned) {
        std::free(*output);
        *output = nullptr;
        *outputLength = 0;
    }
    return result;
}
