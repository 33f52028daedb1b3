/*
 * Finds private keys and certificates on PKCS#11 tokens through OpenSSL's store and provider
 * interfaces, and uses them for TLS identities, chain checks and detached CMS signatures. The NSS
 * methods build a library context from a configuration file, while those taking a token, object
 * and PIN load the providers into the default context, where load_pkcs11_key opens its store.
 * Providers have to be loaded before a store is opened and must outlive the keys taken from it,
 * which the declaration order of the smart pointers ensures. An Environment receives released raw
 * pointers, so its receiver owns them. Setup failures throw, whereas a failing CMS step is logged
 * and yields an empty vector.
 */
#include "tpm2_openssl_pkcs11.h"

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include <dlfcn.h>

#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "common/hex_text.h"
#include "common/zorv_log.h"
#include "pkcs11_uri.h"

using namespace Zorv::OSSL;

namespace {

// No attributes follow the scheme, and an absent attribute restricts nothing, so one store covers
// all tokens. It carries no PIN either.
constexpr const char kStoreUri[] = "pkcs11:";

void log_line(int line, const char* function, const std::string& text) {
    GetLog()->WriteToLogFL(__FILE__, line, function, text.c_str());
}
// This has to be a macro: __LINE__ must expand where the message is logged, not inside log_line.
#define LOG_TEXT(function, text) log_line(__LINE__, function, text)

// A library context with the configuration and both providers loaded;
// released in reverse order.
struct LoadedContext {
    // Declared first so that it is destroyed last: the providers below were loaded into this
    // context and must be unloaded while it still exists.
    OSSL_LIB_CTX_ptr libctx;
    OSSL_PROVIDER_ptr defaultProvider;
    OSSL_PROVIDER_ptr pkcs11Provider;
};

OSSL_LIB_CTX_ptr NewConfiguredContext(const std::string& configPath) {
    OSSL_LIB_CTX_ptr libctx(OSSL_LIB_CTX_new());
    if (!libctx)
        throw_error("OSSL_LIB_CTX_new failed");
    // The configuration goes in before LoadProvider runs, so that any provider settings it holds
    // are known when a provider is loaded by name.
    if (OSSL_LIB_CTX_load_config(libctx.get(), configPath.c_str()) != 1)
        throw std::runtime_error("OSSL_LIB_CTX_load_config error");
    return libctx;
}

// A null `libctx` means OpenSSL's default library context, which the token and PIN methods rely
// on.
OSSL_PROVIDER_ptr LoadProvider(OSSL_LIB_CTX* libctx, const char* name) {
    OSSL_PROVIDER_ptr provider(OSSL_PROVIDER_load(libctx, name));
    if (!provider)
        throw_error("OSSL_PROVIDER_load failed");
    return provider;
}

LoadedContext SetUpContext(const std::string& configPath) {
    LoadedContext context;
    context.libctx = NewConfiguredContext(configPath);
    // Loading a provider explicitly turns off OpenSSL's automatic fallback to the default one.
    // With "pkcs11" alone, the context could be left without the ordinary digests and decoders, so
    // both are loaded by name.
    context.defaultProvider = LoadProvider(context.libctx.get(), "default");
    context.pkcs11Provider = LoadProvider(context.libctx.get(), "pkcs11");
    return context;
}

// Walks every object of every token of the context's PKCS#11 module and
// hands those of `type` to `take` until it returns true, a load returns
// nothing or the store ends. `expectError`: the text thrown when the store
// refuses the type (null: go on without).
template <typename Take>
void WalkStore(OSSL_LIB_CTX* libctx, int type, const char* expectError, Take take) {
    OSSL_STORE_CTX_ptr store(OSSL_STORE_open_ex(kStoreUri, libctx, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr));
    if (!store)
        throw_error("OSSL_STORE_open_ex failed");
    // The expectation has to be set before the first load. It is only a hint to the loader, so the
    // loop still compares the type of each entry.
    if (OSSL_STORE_expect(store.get(), type) != 1 && expectError != nullptr)
        throw std::runtime_error(expectError);
    while (!OSSL_STORE_eof(store.get())) {
        // The entry is freed at the end of each pass. `take` may borrow from it with a get0 call,
        // but whatever it wants to keep needs a reference or copy of its own.
        OSSL_STORE_INFO_ptr info(OSSL_STORE_load(store.get()));
        if (!info)
            break;
        if (OSSL_STORE_INFO_get_type(info.get()) == type && take(info.get()))
            break;
    }
}

// Roots and intermediates go into the same store, so the chain builder finds issuers there even
// when the caller has no extra certificates to offer. X509_STORE_add_cert takes its own reference,
// which is why the borrowed certificate may vanish with its entry.
X509_STORE_ptr StoreOfAllCertificates(OSSL_LIB_CTX* libctx) {
    X509_STORE_ptr store(X509_STORE_new());
    if (!store)
        throw_error("X509_STORE_new failed");
    WalkStore(libctx, OSSL_STORE_INFO_CERT, nullptr, [&](OSSL_STORE_INFO* info) {
        // A certificate already in the store is not an error.
        X509_STORE_add_cert(store.get(), OSSL_STORE_INFO_get0_CERT(info));
        // Returning false keeps the walk going; true would stop after the first certificate.
        return false;
    });
    return store;
}

X509_ptr DecodeCertificate(const unsigned char* der, size_t length) {
    // d2i_X509 moves the pointer it is given past the bytes it read, so it gets a copy and `der`
    // stays put. A null `der` skips decoding and ends in the same exception as bad data.
    const unsigned char* cursor = der;
    X509_ptr certificate(der != nullptr ? d2i_X509(nullptr, &cursor, static_cast<long>(length))
                                        : nullptr);
    if (!certificate)
        throw std::runtime_error("Failed to construct certificate");
    return certificate;
}

// The verification context only borrows the store, the certificate and the chain, so the caller
// must keep all three alive longer than the result. Callers do this by declaring them first.
X509_STORE_CTX_ptr NewVerification(X509_STORE* store, X509* certificate, STACK_OF(X509) * chain) {
    X509_STORE_CTX_ptr verification(X509_STORE_CTX_new());
    if (!verification)
        throw_error("X509_STORE_CTX_new failed");
    if (X509_STORE_CTX_init(verification.get(), store, certificate, chain) != 1)
        throw std::runtime_error("X509_STORE_CTX_init error");
    return verification;
}

std::string FromBio(BIO* bio) {
    char* data = nullptr;
    // The bytes still belong to the BIO, so they are copied into a string before the caller frees
    // it.
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

std::string KeyUsageText(X509* certificate) {
    static const char* const kBits[] = {
        "digitalSignature", "nonRepudiation/contentCommitment", "keyEncipherment",
        "dataEncipherment", "keyAgreement",  "keyCertSign",
        "cRLSign",          "encipherOnly",  "decipherOnly"};
    // X509_get_ext_d2i returns null for an absent extension as well as for one it cannot decode.
    // Settling absence first means that a null below can be reported as an error.
    if (X509_get_ext_by_NID(certificate, NID_key_usage, -1) < 0)
        return "<absent>";
    int critical = 0;
    std::unique_ptr<ASN1_BIT_STRING, Deleter<ASN1_BIT_STRING, ASN1_BIT_STRING_free>> usage(
        static_cast<ASN1_BIT_STRING*>(
            X509_get_ext_d2i(certificate, NID_key_usage, &critical, nullptr)));
    if (!usage)
        throw_error("the key usage extension cannot be decoded");
    std::string text;
    // Bit 0 is the highest bit of the first byte. A usage byte of 0x06 therefore has bits 5 and 6
    // set and gives "keyCertSign, cRLSign"; bit 8, decipherOnly, lies in a second byte.
    for (int bit = 0; bit < 9; ++bit) {
        if (!ASN1_BIT_STRING_get_bit(usage.get(), bit))
            continue;
        if (!text.empty())
            text += ", ";
        text += kBits[bit];
    }
    // An extension that is present with no known bit set is told apart from "<absent>" above.
    return text.empty() ? "<empty>" : text;
}

}  // namespace

// Builds a TLS identity for a certificate when nothing says which token key belongs to it: each
// private key in the store is tried with sign_and_verify until one matches the certificate's
// public key. Throws when none does. The trust store is not filled here; GetOSSLEnv adds it from
// getNSSRoots.
Environment TPMSigner::getTLSEnvNSS(const std::string& configPath, const unsigned char* der,
                                    size_t length) {
    LOG_TEXT("getTLSEnvNSS", "loading modules");
    LoadedContext context = SetUpContext(configPath);
    X509_ptr certificate = DecodeCertificate(der, length);

    // Borrowed from the certificate and valid only as long as that lives. If it is null,
    // sign_and_verify rejects every candidate and the search ends in the exception below.
    EVP_PKEY* publicKey = X509_get0_pubkey(certificate.get());
    EVP_PKEY_ptr key;
    WalkStore(context.libctx.get(), OSSL_STORE_INFO_PKEY, "OSSL_STORE_expect error",
              [&](OSSL_STORE_INFO* info) {
                  // get1 adds a reference, so the chosen key outlives the store entry it came
                  // from.
                  EVP_PKEY_ptr candidate(OSSL_STORE_INFO_get1_PKEY(info));
                  if (!candidate || !sign_and_verify(candidate.get(), publicKey))
                      return false;
                  key = std::move(candidate);
                  return true;
              });
    if (!key)
        throw std::runtime_error("Private key has not been found!");

    X509_STORE_ptr store = StoreOfAllCertificates(context.libctx.get());
    X509_STORE_CTX_ptr verification = NewVerification(store.get(), certificate.get(), nullptr);
    // A failed verification is logged but does not stop the identity from being built; the chain
    // taken next then holds only what the builder had put together.
    if (X509_verify_cert(verification.get()) != 1)
        LOG_TEXT("getTLSEnvNSS", "WARNING!!! verifying cert error");
    // get1 returns a stack with its own references, because the verification context is freed on
    // return.
    STACK_OF(X509)* chain = X509_STORE_CTX_get1_chain(verification.get());

    Environment env;
    // Ownership moves only now, after the steps that can throw. Up to this point an exception lets
    // the smart pointers free everything, with the key going before its provider.
    env.libctx = context.libctx.release();
    env.defaultProvider = context.defaultProvider.release();
    env.pkcs11Provider = context.pkcs11Provider.release();
    env.certificate = certificate.release();
    env.privateKey = key.release();
    env.chain = chain;
    return env;
}

TPMSigner::Roots TPMSigner::getNSSRoots(const std::string& configPath, OSSL_LIB_CTX* libctx,
                                        OSSL_PROVIDER* defaultProvider,
                                        OSSL_PROVIDER* pkcs11Provider) {
    LOG_TEXT("getNSSRoots", "loading modules");
    // What is made here is released on return, in reverse order.
    LoadedContext own;
    // Arguments passed in stay the caller's and are not freed here; only what is missing is made
    // and kept in `own`. The context comes first because the providers are loaded into it.
    // GetOSSLEnv passes all three, so `own` then stays empty.
    if (libctx == nullptr) {
        own.libctx = NewConfiguredContext(configPath);
        libctx = own.libctx.get();
    }
    if (defaultProvider == nullptr)
        own.defaultProvider = LoadProvider(libctx, "default");
    if (pkcs11Provider == nullptr)
        own.pkcs11Provider = LoadProvider(libctx, "pkcs11");

    Roots roots;
    roots.first.reset(X509_STORE_new());
    if (!roots.first)
        throw_error("X509_STORE_new failed");
    WalkStore(libctx, OSSL_STORE_INFO_CERT, nullptr, [&](OSSL_STORE_INFO* info) {
        X509* certificate = OSSL_STORE_INFO_get0_CERT(info);
        // X509_check_ca has several non-zero answers, such as 3 for a self-signed version 1
        // certificate, so the test is against 0 rather than for 1.
        if (X509_check_ca(certificate) == 0)
            return false;
        EVP_PKEY* key = X509_get0_pubkey(certificate);
        // X509_check_issued compares names and extensions without proving the signature, so
        // X509_verify follows. A certificate whose subject equals its issuer but which another key
        // signed is therefore not a root and goes to the second list.
        const bool root = X509_check_issued(certificate, certificate) == X509_V_OK &&
                          key != nullptr && X509_verify(certificate, key) == 1;
        // `certificate` is borrowed from the store entry, which is gone after this callback, so
        // the results are filled from detachX509's return value instead.
        X509_ptr copy = detachX509(certificate);
        if (!copy)
            return false;
        // The store takes its own reference and `copy` drops its one at the end of the callback,
        // while the list takes over the reference itself.
        if (root)
            X509_STORE_add_cert(roots.first.get(), copy.get());
        else
            roots.second.push_back(std::move(copy));
        return false;
    });
    return roots;
}

// Builds a TLS identity from a key named by token, object and PIN. It works in the default library
// context and does not set the environment's context, chain or trust store. Unlike getTLSEnvNSS it
// does not test whether the key fits the certificate.
Environment TPMSigner::getTLSEnv(const unsigned char* der, size_t length, const std::string& token,
                                 const std::string& object, const std::string& pin) {
    const std::string uri = create_pkcs11_uri(token.c_str(), object.c_str(), pin.c_str());
    LOG_TEXT("getTLSEnv", "loading modules");
    keepDefaultProvider();
    OSSL_PROVIDER_ptr defaultProvider = LoadProvider(nullptr, "default");
    OSSL_PROVIDER_ptr pkcs11Provider = LoadProvider(nullptr, "pkcs11");

    EVP_PKEY_ptr key(load_pkcs11_key(uri.c_str()));
    if (!key) {
        // The second attempt lower-cases the token label only, so "MyToken" becomes "mytoken"
        // while object and PIN stay as given. It covers just a null result: a store that cannot be
        // opened has already thrown inside load_pkcs11_key.
        std::string lower = token;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        key.reset(load_pkcs11_key(create_pkcs11_uri(lower.c_str(), object.c_str(), pin.c_str()).c_str()));
        if (!key)
            throw std::runtime_error("Failed to load PKCS#11 key");
    }
    X509_ptr certificate = DecodeCertificate(der, length);

    Environment env;
    env.defaultProvider = defaultProvider.release();
    env.pkcs11Provider = pkcs11Provider.release();
    env.certificate = certificate.release();
    env.privateKey = key.release();
    return env;
}

// Tells whether two keys are a pair by signing with one and checking with the other, which needs
// no access to the private key's contents. A failing signature or check means false, so a search
// can move on to the next key; only a failed context allocation throws.
bool TPMSigner::sign_and_verify(EVP_PKEY* key, EVP_PKEY* publicKey) {
    // Any fixed 32 bytes serve.
    static const unsigned char kMessage[32] = "zorvlink key-pair check message";
    EVP_MD_CTX_ptr signing(EVP_MD_CTX_new());
    if (!signing)
        throw_error("EVP_MD_CTX_new failed");
    // The first EVP_DigestSign call, with a null buffer, only reports the largest size a signature
    // may have; the second one signs.
    size_t size = 0;
    if (key == nullptr || publicKey == nullptr ||
        EVP_DigestSignInit_ex(signing.get(), nullptr, "SHA256", nullptr, nullptr, key, nullptr) != 1 ||
        EVP_DigestSign(signing.get(), nullptr, &size, kMessage, sizeof kMessage) != 1)
        return false;
    std::vector<unsigned char> signature(size);
    if (EVP_DigestSign(signing.get(), signature.data(), &size, kMessage, sizeof kMessage) != 1)
        return false;
    // The second call stores the real length, which can be below the maximum. A P-256 ECDSA
    // signature, for instance, may reserve 72 bytes and use 70, and the unused tail would make
    // verification fail.
    signature.resize(size);

    EVP_MD_CTX_ptr verifying(EVP_MD_CTX_new());
    if (!verifying)
        throw_error("EVP_MD_CTX_new failed");
    return EVP_DigestVerifyInit_ex(verifying.get(), nullptr, "SHA256", nullptr, nullptr, publicKey,
                                   nullptr) == 1 &&
           EVP_DigestVerify(verifying.get(), signature.data(), signature.size(), kMessage,
                            sizeof kMessage) == 1;
}

// Token "My Token" with object "key1" and no PIN gives
// "pkcs11:token=My%20Token;object=key1;type=private". Null or empty object and PIN are left out,
// while a null or empty token gives an empty string.
std::string TPMSigner::create_pkcs11_uri(const char* token, const char* object, const char* pin) {
    if (token == nullptr || *token == '\0')
        return {};
    std::string uri = "pkcs11:token=" + zorv_p11::PercentEncode(token);
    if (object != nullptr && *object != '\0')
        uri += ";object=" + zorv_p11::PercentEncode(object);
    // Encoding turns a ";" inside the PIN into "%3B", so the value cannot start another attribute,
    // and WithoutPin can take the next ";" as its end.
    if (pin != nullptr && *pin != '\0')
        uri += ";pin-value=" + zorv_p11::PercentEncode(pin);
    return uri + ";type=private";
}

// Returns the first object of the URI as a key that the caller must free, or null. `failed`
// separates the two kinds of null: false means that nothing matched, true that loading went wrong
// or the object was not a private key. A store that does not open throws instead, with `failed`
// left false.
EVP_PKEY* TPMSigner::load_pkcs11_key(const char* uri, bool* failed) {
    if (failed != nullptr)
        *failed = false;
    OSSL_STORE_CTX_ptr store(OSSL_STORE_open_ex(uri != nullptr ? uri : "", nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr));
    if (!store) {
        // When the provider refuses the URI, OpenSSL's fallback loader queues
        // an error quoting it whole; the error log must not show a PIN.
        if (uri != nullptr && std::strstr(uri, "pin-value") != nullptr)
            ERR_clear_error();
        throw_error("OSSL_STORE_open_ex failed");
    }
    OSSL_STORE_INFO_ptr info(OSSL_STORE_load(store.get()));
    if (!info) {
        // An empty result is a clean "not found" only when the store is at its end and reports no
        // error.
        if (failed != nullptr && (OSSL_STORE_error(store.get()) || !OSSL_STORE_eof(store.get())))
            *failed = true;
        return nullptr;
    }
    EVP_PKEY* key = OSSL_STORE_INFO_get_type(info.get()) == OSSL_STORE_INFO_PKEY
                        ? OSSL_STORE_INFO_get1_PKEY(info.get())
                        : nullptr;
    if (key == nullptr && failed != nullptr)
        *failed = true;
    return key;
}

// Sets up a fresh context on each call and releases it on return. `chain` only helps to find
// issuers; trust comes from the certificates of the NSS store.
bool TPMSigner::verifyChainNSS(const std::string& configPath, X509* certificate,
                               STACK_OF(X509) * chain) {
    LoadedContext context = SetUpContext(configPath);
    X509_STORE_ptr store = StoreOfAllCertificates(context.libctx.get());
    X509_STORE_CTX_ptr verification = NewVerification(store.get(), certificate, chain);
    // X509_verify_cert may return a negative value on an internal error, so only an exact 1 counts
    // as success.
    if (X509_verify_cert(verification.get()) == 1)
        return true;
    const char* reason =
        X509_verify_cert_error_string(X509_STORE_CTX_get_error(verification.get()));
    LOG_TEXT("verifyChainNSS",
             std::string("X509_verify_cert error: ") + (reason != nullptr ? reason : "unknown"));
    return false;
}

// Returns the verified chain of a DER certificate, using the NSS store alone to find issuers. Here
// a failed verification throws, whereas getTLSEnvNSS only logs it.
X509_chain_ptr TPMSigner::getCertChainFromNSS(const std::string& configPath,
                                              const unsigned char* der, size_t length) {
    LoadedContext context = SetUpContext(configPath);
    X509_ptr certificate = DecodeCertificate(der, length);
    X509_STORE_ptr store = StoreOfAllCertificates(context.libctx.get());
    X509_STORE_CTX_ptr verification = NewVerification(store.get(), certificate.get(), nullptr);
    if (X509_verify_cert(verification.get()) != 1)
        throw std::runtime_error("verifying cert error");
    // This stack belongs to `verification`, so detachX509Chain has to run before that is destroyed
    // at the end of the method.
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(verification.get());
    if (chain == nullptr)
        throw std::runtime_error("Building chain error");
    return detachX509Chain(chain);
}

// Fills a new store with the certificates of `store`; CRLs and verification parameters are not
// carried over. The certificates are shared by reference rather than copied. The caller owns the
// result, which is null when `store` is null or a certificate cannot be added.
X509_STORE* TPMSigner::duplicateStore(X509_STORE* store) {
    X509_STORE_ptr copy(X509_STORE_new());
    if (!copy || store == nullptr)
        return nullptr;
    for (X509* certificate : storeToVector(store)) {
        // storeToVector hands over one reference per certificate. The new store takes another, so
        // this one is dropped at the end of each pass.
        X509_ptr held(certificate);
        if (X509_STORE_add_cert(copy.get(), certificate) == 1)
            continue;
        // Peeking leaves the error in the queue, so after a real failure the caller can still read
        // it. A certificate that is already in the store counts as added.
        const unsigned long error = ERR_peek_last_error();
        if (ERR_GET_LIB(error) == ERR_LIB_X509 &&
            ERR_GET_REASON(error) == X509_R_CERT_ALREADY_IN_HASH_TABLE) {
            ERR_get_error();
            continue;
        }
        return nullptr;
    }
    return copy.release();
}

// The caller must X509_free every certificate in the result. A null store gives an empty vector.
std::vector<X509*> TPMSigner::storeToVector(X509_STORE* store) {
    std::vector<X509*> certificates;
    STACK_OF(X509)* all = store != nullptr ? X509_STORE_get1_all_certs(store) : nullptr;
    for (int i = 0; all != nullptr && i < sk_X509_num(all); ++i) {
        if (X509* certificate = sk_X509_value(all, i))
            certificates.push_back(certificate);  // the stack's reference moves
    }
    // This frees only the stack. sk_X509_pop_free would also drop the references that the vector
    // now holds.
    sk_X509_free(all);
    certificates.shrink_to_fit();
    return certificates;
}

std::string TPMSigner::asn1_time_to_string(const ASN1_TIME* time) {
    BIO_ptr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return {};
    ASN1_TIME_print(bio.get(), time);
    return FromBio(bio.get());
}

// The RFC 2253 form prints the name back to front: one encoded as C=XX, O=Org, CN=Leaf comes out
// as "CN=Leaf,O=Org,C=XX".
std::string TPMSigner::x509_name_to_string(const X509_NAME* name) {
    BIO_ptr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return {};
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253);
    return FromBio(bio.get());
}

void TPMSigner::print_cert_info(X509* certificate) {
    constexpr const char* kFunction = "print_cert_info";
    if (certificate == nullptr) {
        LOG_TEXT(kFunction, "cert = NULL");
        return;
    }
    std::string serial;
    // If either conversion fails, `serial` stays empty and the line is still logged. BN_bn2hex
    // writes whole bytes, so serial number 10 appears as "0A"; its buffer needs OPENSSL_free.
    if (BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr)) {
        if (char* hex = BN_bn2hex(number)) {
            serial = hex;
            OPENSSL_free(hex);
        }
        BN_free(number);
    }
    LOG_TEXT(kFunction, "Serial : " + serial);
    LOG_TEXT(kFunction, "Issuer : " + x509_name_to_string(X509_get_issuer_name(certificate)));
    LOG_TEXT(kFunction, "NotBefore : " + asn1_time_to_string(X509_get0_notBefore(certificate)));
    LOG_TEXT(kFunction, "NotAfter : " + asn1_time_to_string(X509_get0_notAfter(certificate)));
    LOG_TEXT(kFunction, "Subject: " + x509_name_to_string(X509_get_subject_name(certificate)));

    // The fingerprint and the key usage each have their own try block, so a failure in one is
    // logged and does not suppress the other.
    try {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (X509_digest(certificate, EVP_sha256(), digest, &size) == 1) {
            LOG_TEXT(kFunction, "SHA256 fingerprint: ");
            LOG_TEXT(kFunction, Zorv::Hex::Text(digest, size, Zorv::Hex::Case::Upper, ':'));
        } else {
            LOG_TEXT(kFunction, "Failed to compute fingerprint");
        }
    } catch (const std::exception& e) {
        LOG_TEXT(kFunction, std::string("Failed to compute fingerprint: ") + e.what());
    }

    try {
        // KeyUsageText throws on an extension it cannot decode; the text then goes to the log
        // instead of reaching the caller.
        LOG_TEXT(kFunction, "key usage: " + KeyUsageText(certificate));
    } catch (const std::exception& e) {
        LOG_TEXT(kFunction, std::string("Failed to get key usage: ") + e.what());
    }
}

// ---- CMS signing -------------------------------------------------------------

namespace {

// CMS_PARTIAL leaves the structure open so that a signer with a chosen digest can be added before
// CMS_final. CMS_BINARY signs the bytes without line-ending conversion, and CMS_DETACHED keeps the
// content out of the output.
constexpr unsigned kCmsFlags = CMS_PARTIAL | CMS_BINARY | CMS_DETACHED;

// Takes the line from the caller so that the log points to the step that failed. The empty vector
// is create_cms's failure result, so each step can return this call directly.
std::vector<uint8_t> CmsFailed(int line, const char* text) {
    log_line(line, "create_cms", text);
    log_line(line, "create_cms", getOpenSSLErrors());
    return {};
}

// The URI as the log may show it: without the PIN.
std::string WithoutPin(const std::string& uri) {
    // For example, "pkcs11:token=T;pin-value=1234;type=private" becomes
    // "pkcs11:token=T;type=private". This fits the layout of create_pkcs11_uri, where the token
    // comes first and the PIN therefore always follows a ";".
    const size_t at = uri.find(";pin-value=");
    if (at == std::string::npos)
        return uri;
    // The search starts one past `at`, as `at` itself is the ";" in front of the PIN.
    const size_t end = uri.find(';', at + 1);
    return uri.substr(0, at) + (end == std::string::npos ? std::string() : uri.substr(end));
}

// Both providers in the default library context for the life of a
// signing, unloaded on every way out.
struct DefaultContextProviders {
    // Members are destroyed in reverse, so "pkcs11" is unloaded before the default provider.
    OSSL_PROVIDER_ptr defaultProvider = LoadProvider(nullptr, "default");
    OSSL_PROVIDER_ptr pkcs11Provider = LoadProvider(nullptr, "pkcs11");
};

// Tries the label as given, then in lower case, as getTLSEnv does. It never returns null: a second
// miss throws. The providers must already be loaded into the default context.
EVP_PKEY_ptr LoadKeyTwice(const std::string& token, const std::string& object,
                          const std::string& pin, const char* function) {
    log_line(__LINE__, function, "loading key");
    EVP_PKEY_ptr key(TPMSigner::load_pkcs11_key(
        TPMSigner::create_pkcs11_uri(token.c_str(), object.c_str(), pin.c_str()).c_str()));
    if (!key) {
        std::string lower = token;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        key.reset(TPMSigner::load_pkcs11_key(
            TPMSigner::create_pkcs11_uri(lower.c_str(), object.c_str(), pin.c_str()).c_str()));
    }
    if (!key)
        throw std::runtime_error("Failed to load PKCS#11 key");
    return key;
}

}  // namespace

// The other create_cms overloads end up here. Returns the DER bytes of a detached signature, or an
// empty vector after logging the failed step. The key and certificate stay the caller's, since
// CMS_add1_signer takes its own references.
std::vector<uint8_t> TPMSigner::create_cms(const void* data, size_t length, EVP_PKEY* key,
                                           X509* certificate) {
    CMS_ContentInfo_ptr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, kCmsFlags));
    if (!cms)
        return CmsFailed(__LINE__, "CMS_sign failed");
    // Names SHA256 explicitly rather than using the key's default digest. The certificate is
    // embedded too, as CMS_NOCERTS is not set; CMS_NOSMIMECAP leaves out the S/MIME capabilities
    // attribute.
    if (CMS_add1_signer(cms.get(), certificate, key, EVP_sha256(), CMS_NOSMIMECAP) == nullptr)
        return CmsFailed(__LINE__, "CMS_add1_signer failed");
    // The BIO reads straight from `data`, which must therefore stay valid until CMS_final is done.
    // BIO_new_mem_buf refuses a null buffer, so "" stands in for it, and `length` must then be 0.
    BIO_ptr in(BIO_new_mem_buf(data != nullptr ? data : "", static_cast<int>(length)));
    // The content is digested and the key signs here, so errors from the token surface at this
    // step.
    if (!in || CMS_final(cms.get(), in.get(), nullptr, kCmsFlags) != 1)
        return CmsFailed(__LINE__, "Error finalizing CMS");
    BIO_ptr out(BIO_new(BIO_s_mem()));
    if (!out)
        return CmsFailed(__LINE__, "Error creating output BIO");
    if (i2d_CMS_bio(out.get(), cms.get()) != 1)
        return CmsFailed(__LINE__, "Error writing CMS signature");
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(out.get(), &bytes);
    if (bytes == nullptr || size <= 0)
        return CmsFailed(__LINE__, "Error getting CMS data");
    return std::vector<uint8_t>(bytes, bytes + size);
}

std::vector<uint8_t> TPMSigner::create_cms(const void* data, size_t length, EVP_PKEY* key,
                                           const unsigned char* der, size_t derLength) {
    X509_ptr certificate;
    if (der != nullptr) {
        const unsigned char* cursor = der;
        certificate.reset(d2i_X509(nullptr, &cursor, static_cast<long>(derLength)));
    }
    return create_cms(data, length, key, certificate.get());
}

std::vector<uint8_t> TPMSigner::create_cms(const std::vector<uint8_t>& data, EVP_PKEY* key,
                                           const unsigned char* der, size_t derLength) {
    return create_cms(data.data(), data.size(), key, der, derLength);
}

std::vector<uint8_t> TPMSigner::create_cms(const std::vector<uint8_t>& data, EVP_PKEY* key,
                                           const std::vector<uint8_t>& der) {
    // An empty vector is passed as null, because its data() need not be null and the overload
    // above decides by the pointer alone.
    return create_cms(data.data(), data.size(), key, der.empty() ? nullptr : der.data(),
                      der.size());
}

namespace {

// Forms A (no certificate) and B share their steps; they differ in two log
// texts and in form A's "creating cms" line.
std::vector<uint8_t> SignWithTokenKey(const void* data, size_t length, const std::string& token,
                                      const std::string& object, const std::string& pin,
                                      X509* certificate, bool formA) {
    constexpr const char* kFunction = "create_cms_signature";
    log_line(__LINE__, kFunction, "loading modules");
    // Declared before the key so that it is destroyed after it, also when LoadKeyTwice throws: a
    // key must not outlive the provider behind it.
    DefaultContextProviders providers;
    log_line(__LINE__, kFunction, formA ? "creating uri" : "creating tpm2 tocken uri");
    log_line(__LINE__, kFunction,
             "uri: " + WithoutPin(TPMSigner::create_pkcs11_uri(token.c_str(), object.c_str(),
                                                               pin.c_str())));
    EVP_PKEY_ptr key = LoadKeyTwice(token, object, pin, kFunction);
    if (formA)
        log_line(__LINE__, kFunction, "creating cms");
    std::vector<uint8_t> cms = TPMSigner::create_cms(data, length, key.get(), certificate);
    // The key goes as soon as the signature exists, while its provider is still loaded.
    key.reset();
    log_line(__LINE__, kFunction, formA ? "cms created" : "CMS created");
    return cms;
}

}  // namespace

std::vector<uint8_t> TPMSigner::create_cms_signature(const std::vector<uint8_t>& data,
                                                     const std::string& token,
                                                     const std::string& object,
                                                     const std::string& pin) {
    return SignWithTokenKey(data.data(), data.size(), token, object, pin, nullptr, true);
}

std::vector<uint8_t> TPMSigner::create_cms_signature(const void* data, size_t length,
                                                     const std::string& token,
                                                     const std::string& object,
                                                     const std::string& pin, X509* certificate) {
    return SignWithTokenKey(data, length, token, object, pin, certificate, false);
}

std::vector<uint8_t> TPMSigner::create_cms_signature(const void* data, size_t length,
                                                     const std::string& token,
                                                     const std::string& object,
                                                     const std::string& pin,
                                                     const unsigned char* der, size_t derLength) {
    log_line(__LINE__, "create_cms_signature", "creating certificate");
    if (der == nullptr)
        throw std::runtime_error("Failed to construct certificate");
    // Provider loads are counted, so when SignWithTokenKey loads and later releases "default"
    // itself, this load stays in force until the method returns.
    OSSL_PROVIDER_ptr defaultProvider = LoadProvider(nullptr, "default");
    X509_ptr certificate = DecodeCertificate(der, derLength);
    return create_cms_signature(data, length, token, object, pin, certificate.get());
}

// ---- PKCS#11 text fields and the loader ---------------------------------------

bool pad_str_is_empty(const unsigned char* field, size_t length) {
    // A null field is not an empty one, but a length of 0 is: the loop then finds nothing that
    // differs from a blank. Zero bytes do not count as padding here, unlike in TrimPadded.
    if (field == nullptr)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (field[i] != ' ')
            return false;
    }
    return true;
}

// Compares a blank-padded field, which has no terminator, with a C string. "abc" matches the six
// bytes "abc   ", as the rest is blank, but not "abcd  ", where a "d" is left over.
bool pad_str_match_str(const unsigned char* field, size_t length, const char* text) {
    if (field == nullptr || text == nullptr)
        return false;
    size_t i = 0;
    for (; i < length && text[i] != '\0'; ++i) {
        if (field[i] != static_cast<unsigned char>(text[i]))
            return false;
    }
    // When the loop has used the whole field there is no padding left to check, so a text that
    // fills it exactly matches.
    return i == length || pad_str_is_empty(field + i, length - i);
}

void* dl_load(const char* path) {
    // RTLD_NOW resolves undefined symbols at once, so a module with a missing function fails here
    // and not at its first call.
    return path != nullptr ? dlopen(path, RTLD_NOW) : nullptr;
}

bool dl_free(void* handle) {
    return handle != nullptr && dlclose(handle) == 0;
}

// The returned address is usable only until dl_free unloads the module.
void* dl_get_proc_address(void* handle, const char* name) {
    return dlsym(handle, name);
}
