/*
 * Gets a private key out of a PKCS#11 token as an unencrypted PKCS#8 PrivateKeyInfo.
 * ExportPrivateKey picks between two ways by the key's attributes: FromAttributes reads the key's
 * numbers and encodes them with the small DER writers here, while ByWrapping lets the token
 * encrypt the key under a temporary AES key and decrypts the result in memory. Both give the same
 * form, because C_WrapKey encodes a private key as PrivateKeyInfo before encrypting it. A refused
 * or failed attempt is reported as text in the returned ExportedKey.
 */
#include "pkcs11_key_export.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "pkcs11_module.h"

namespace zorv_p11 {

namespace {

using Bytes = std::vector<uint8_t>;

// Lengths below 128 take one byte; longer ones take 0x80 plus the number of length bytes, then
// those bytes, highest first. 127 gives 7F, 128 gives 81 80 and 300 gives 82 01 2C. The digits are
// collected lowest first and written out backwards.
void PutLength(Bytes& out, size_t length) {
    if (length < 0x80) {
        out.push_back(static_cast<uint8_t>(length));
        return;
    }
    uint8_t digits[sizeof(size_t)];
    int count = 0;
    for (size_t rest = length; rest != 0; rest >>= 8)
        digits[count++] = static_cast<uint8_t>(rest);
    out.push_back(static_cast<uint8_t>(0x80 | count));
    while (count > 0)
        out.push_back(digits[--count]);
}

Bytes Tlv(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    PutLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A non-negative INTEGER from big-endian magnitude bytes.
Bytes UnsignedInteger(const Bytes& magnitude) {
    size_t start = 0;
    // DER wants the shortest form, and a set top bit would mean a negative number. 00 00 85 loses
    // its zeros and gets one back, giving 02 02 00 85; zero or empty input gives 02 01 00.
    while (start < magnitude.size() && magnitude[start] == 0)
        ++start;
    Bytes content;
    content.reserve(magnitude.size() - start + 1);
    if (start == magnitude.size() || (magnitude[start] & 0x80))
        content.push_back(0);
    content.insert(content.end(), magnitude.begin() + static_cast<long>(start), magnitude.end());
    return Tlv(0x02, content);
}

// `value` must be below 0x80, or it would read as negative; the calls here pass 0 and 1.
Bytes SmallInteger(uint8_t value) {
    return Tlv(0x02, Bytes{value});
}

// 1.2.840.113549.1.1.1 and 1.2.840.10045.2.1.
const Bytes kRsaEncryption = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const Bytes kEcPublicKey = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
// Like the two identifiers above, a complete element with tag and length, so it goes into Concat
// without Tlv.
const Bytes kNull = {0x05, 0x00};

void Wipe(Bytes& bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

ExportedKey Failed(std::string why) {
    ExportedKey result;
    result.error = std::move(why);
    return result;
}

ExportedKey FromAttributes(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session,
                           CK_OBJECT_HANDLE key) {
    const CK_ULONG type = GetUlong(p11, session, key, CKA_KEY_TYPE, ~0UL);
    ExportedKey result;
    if (type == CKK_RSA) {
        // RsaPrivateKeyInfo writes the numbers in the order it gets them, so this has to stay the
        // field order of an RSAPrivateKey: modulus, exponents, primes, then the CRT values.
        static const CK_ATTRIBUTE_TYPE kParts[] = {
            CKA_MODULUS,   CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
            CKA_PRIME_2,   CKA_EXPONENT_1,      CKA_EXPONENT_2,       CKA_COEFFICIENT};
        std::vector<Bytes> numbers;
        for (const CK_ATTRIBUTE_TYPE part : kParts) {
            numbers.push_back(GetAttribute(p11, session, key, part));
            if (numbers.back().empty()) {
                for (Bytes& n : numbers)
                    Wipe(n);
                return Failed("an RSA key attribute cannot be read");
            }
        }
        result.pkcs8 = RsaPrivateKeyInfo(numbers);
        for (Bytes& n : numbers)
            Wipe(n);
    } else if (type == CKK_EC) {
        const Bytes params = GetAttribute(p11, session, key, CKA_EC_PARAMS);
        Bytes value = GetAttribute(p11, session, key, CKA_VALUE);
        if (params.empty() || value.empty())
            return Failed("an EC key attribute cannot be read");
        result.pkcs8 = EcPrivateKeyInfo(params, value);
        Wipe(value);
    } else {
        return Failed("key type not supported");
    }
    result.ok = true;
    return result;
}

// Unwraps `wrapped` with the AES-256 key `kek`: RFC 5649 when `iv` is empty,
// else AES-CBC with PKCS#7 padding.
bool Unwrap(OSSL_LIB_CTX* libctx, const Bytes& kek, const Bytes& iv, const Bytes& wrapped,
            Bytes& plain) {
    // Key and IV are passed on as bare pointers: `kek` must hold 32 bytes and a non-empty `iv` 16,
    // which ByWrapping sees to.
    EVP_CIPHER* cipher =
        EVP_CIPHER_fetch(libctx, iv.empty() ? "AES-256-WRAP-PAD" : "AES-256-CBC", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = cipher != nullptr && ctx != nullptr;
    if (ok) {
        EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
        plain.assign(wrapped.size() + 32, 0);
        int length = 0, last = 0;
        ok = EVP_DecryptInit_ex2(ctx, cipher, kek.data(), iv.empty() ? nullptr : iv.data(),
                                 nullptr) == 1 &&
             EVP_DecryptUpdate(ctx, plain.data(), &length, wrapped.data(),
                               static_cast<int>(wrapped.size())) == 1 &&
             EVP_DecryptFinal_ex(ctx, plain.data() + length, &last) == 1;
        plain.resize(ok ? static_cast<size_t>(length + last) : 0);
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return ok;
}

ExportedKey ByWrapping(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                       OSSL_LIB_CTX* libctx) {
    // The session key is readable, so that the provider can unwrap in memory.
    CK_MECHANISM generate = {CKM_AES_KEY_GEN, nullptr, 0};
    CK_ULONG length = 32;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
    CK_KEY_TYPE aes = CKK_AES;
    // With CKA_TOKEN false this is a session object: it is not stored on the token and ends with
    // the session at the latest.
    CK_ATTRIBUTE templ[] = {
        {CKA_CLASS, &secret, sizeof secret},   {CKA_KEY_TYPE, &aes, sizeof aes},
        {CKA_VALUE_LEN, &length, sizeof length}, {CKA_TOKEN, &no, sizeof no},
        {CKA_PRIVATE, &no, sizeof no},         {CKA_SENSITIVE, &no, sizeof no},
        {CKA_EXTRACTABLE, &yes, sizeof yes},   {CKA_WRAP, &yes, sizeof yes},
        {CKA_ENCRYPT, &yes, sizeof yes},
    };
    CK_OBJECT_HANDLE kek = 0;
    CK_RV rv = p11->C_GenerateKey(session, &generate, templ, sizeof templ / sizeof templ[0], &kek);
    if (rv != CKR_OK)
        return Failed("no wrapping key (CK_RV " + std::to_string(rv) + ")");
    Bytes kekValue = GetAttribute(p11, session, kek, CKA_VALUE);

    ExportedKey result = Failed("the token wraps the key with neither AES key wrap nor AES-CBC");
    Bytes iv(16);
    const bool haveIv = RAND_bytes_ex(libctx, iv.data(), iv.size(), 0) == 1;
    struct Way {
        CK_MECHANISM mechanism;
        Bytes iv;
    };
    // An empty `iv` makes Unwrap choose AES-256-WRAP-PAD. The CBC mechanism points into the local
    // `iv`, which has to live until the loop ends; the copy beside it is the one Unwrap gets.
    const Way ways[] = {
        {{CKM_AES_KEY_WRAP_PAD, nullptr, 0}, {}},
        {{CKM_AES_CBC_PAD, iv.data(), iv.size()}, iv},
    };
    for (const Way& way : ways) {
        if (kekValue.size() != 32 || (!way.iv.empty() && !haveIv))
            break;
        CK_MECHANISM mechanism = way.mechanism;
        CK_ULONG size = 0;
        // Without a buffer C_WrapKey only reports the size needed. The second call may report
        // fewer bytes, hence the resize. A refusal of either call moves on to the next way.
        if (p11->C_WrapKey(session, &mechanism, kek, key, nullptr, &size) != CKR_OK)
            continue;
        Bytes wrapped(size);
        if (p11->C_WrapKey(session, &mechanism, kek, key, wrapped.data(), &size) != CKR_OK)
            continue;
        wrapped.resize(size);
        Bytes plain;
        if (Unwrap(libctx, kekValue, way.iv, wrapped, plain)) {
            result.ok = true;
            result.error.clear();
            result.pkcs8 = std::move(plain);
            break;
        }
        Wipe(plain);
    }
    Wipe(kekValue);
    p11->C_DestroyObject(session, kek);
    return result;
}

}  // namespace

std::vector<uint8_t> RsaPrivateKeyInfo(const std::vector<std::vector<uint8_t>>& numbers) {
    Bytes body = SmallInteger(0);
    for (const Bytes& n : numbers) {
        const Bytes item = UnsignedInteger(n);
        body.insert(body.end(), item.begin(), item.end());
    }
    Bytes rsaKey = Tlv(0x30, body);
    // The order is version, algorithm, then the RSAPrivateKey packed into an OCTET STRING. The
    // algorithm starts with 30 0D: 11 bytes of identifier and 2 of NULL.
    Bytes info = Tlv(0x30, Concat({SmallInteger(0), Tlv(0x30, Concat({kRsaEncryption, kNull})),
                                   Tlv(0x04, rsaKey)}));
    Wipe(body);
    Wipe(rsaKey);
    return info;
}

std::vector<uint8_t> EcPrivateKeyInfo(const std::vector<uint8_t>& ecParams,
                                      const std::vector<uint8_t>& privateValue) {
    // ECPrivateKey without the public point: the decoder computes it.
    Bytes ecKey = Tlv(0x30, Concat({SmallInteger(1), Tlv(0x04, privateValue)}));
    // CKA_EC_PARAMS is DER already, so `ecParams` goes in as it is. A 32-byte private value makes
    // `ecKey` 30 25 02 01 01 04 20 and then the value: 3 + 2 + 32 = 37 bytes of content, 0x25.
    Bytes info = Tlv(0x30, Concat({SmallInteger(0), Tlv(0x30, Concat({kEcPublicKey, ecParams})),
                                   Tlv(0x04, ecKey)}));
    Wipe(ecKey);
    return info;
}

ExportedKey ExportPrivateKey(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session,
                             CK_OBJECT_HANDLE key, OSSL_LIB_CTX* libctx) {
    const bool sensitive = GetBool(p11, session, key, CKA_SENSITIVE, true);
    const bool extractable = GetBool(p11, session, key, CKA_EXTRACTABLE, false);
    if (!sensitive) {
        ExportedKey result = FromAttributes(p11, session, key);
        // When the direct read fails, also for a key type FromAttributes does not know, an
        // extractable key still gets its chance by wrapping; otherwise the error text of the
        // direct read is returned.
        if (result.ok || !extractable)
            return result;
    }
    if (!extractable)
        return Failed("the key is sensitive and not extractable");
    return ByWrapping(p11, session, key, libctx);
}

}  // namespace zorv_p11
