// TLS client identities and keys reached through OpenSSL's "pkcs11"
// provider: the environment from an NSS database (keys and certificates of
// the soft token over openssl-nss.cnf) or from a named token, the PKCS#11
// URI builder and key loader, chain checks over the same store, and the
// certificate printer with its two text functions, detached CMS signatures
// with token keys; beside the class, signing through the vendor's PKCS#11
// library with its loader and text-field helpers. Every member function is
// static; failures are std::runtime_error (openssl_smart_ptr.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <openssl/x509.h>

#include "openssl_helpers.h"

class TPMSigner {
public:
    // Trusted self-signed roots and, apart, the other CA certificates of a
    // store, all detached copies.
    using Roots = std::pair<Zorv::OSSL::X509_STORE_ptr, std::vector<Zorv::OSSL::X509_ptr>>;

    // Context with the configuration `configPath` and both providers, the
    // certificate from `der`, the store's key that signs for it, and the
    // chain the verification built (a failed verification is only logged).
    static Zorv::OSSL::Environment getTLSEnvNSS(const std::string& configPath,
                                                const unsigned char* der, size_t length);
    // The roots of the store; a context and providers not passed in are
    // made here and released again.
    static Roots getNSSRoots(const std::string& configPath, OSSL_LIB_CTX* libctx,
                             OSSL_PROVIDER* defaultProvider, OSSL_PROVIDER* pkcs11Provider);
    // The certificate from `der` and the key of the URI built from token,
    // object and PIN (again with the token name in lower case when the first
    // try finds none), in the default library context.
    static Zorv::OSSL::Environment getTLSEnv(const unsigned char* der, size_t length,
                                             const std::string& token, const std::string& object,
                                             const std::string& pin);
    // True when a SHA-256 signature by `key` verifies with `publicKey`.
    static bool sign_and_verify(EVP_PKEY* key, EVP_PKEY* publicKey);
    // "pkcs11:token=T[;object=O][;pin-value=P];type=private", each value
    // percent-encoded outside RFC 3986's unreserved set; empty without a
    // token name.
    static std::string create_pkcs11_uri(const char* token, const char* object, const char* pin);
    // The first object of the URI when it is a private key; else null, with
    // *failed set when the store reported an error or held something else.
    static EVP_PKEY* load_pkcs11_key(const char* uri, bool* failed = nullptr);
    // Verifies `certificate` with the untrusted `chain` against every
    // certificate of the store.
    static bool verifyChainNSS(const std::string& configPath, X509* certificate,
                               STACK_OF(X509) * chain);
    // The verified chain of the certificate in `der`, detached.
    static Zorv::OSSL::X509_chain_ptr getCertChainFromNSS(const std::string& configPath,
                                                          const unsigned char* der, size_t length);
    // A new store with the certificates of `store`; null on failure.
    static X509_STORE* duplicateStore(X509_STORE* store);
    // The certificates of `store`, each with a reference of its own.
    static std::vector<X509*> storeToVector(X509_STORE* store);

    // A detached SHA-256 CMS SignedData (DER) over the data, signed by `key`
    // with `certificate` included and no S/MIME capabilities; empty on any
    // failure (logged with OpenSSL's errors).
    static std::vector<uint8_t> create_cms(const void* data, size_t length, EVP_PKEY* key,
                                           X509* certificate);
    static std::vector<uint8_t> create_cms(const void* data, size_t length, EVP_PKEY* key,
                                           const unsigned char* der, size_t derLength);
    static std::vector<uint8_t> create_cms(const std::vector<uint8_t>& data, EVP_PKEY* key,
                                           const unsigned char* der, size_t derLength);
    static std::vector<uint8_t> create_cms(const std::vector<uint8_t>& data, EVP_PKEY* key,
                                           const std::vector<uint8_t>& der);
    // The same with the key of the token URI (token name, object label,
    // PIN), reached through the "pkcs11" provider. Form A takes no
    // certificate and so never yields a signature. Throws when the providers,
    // the key or (form C) the certificate cannot be had.
    static std::vector<uint8_t> create_cms_signature(const std::vector<uint8_t>& data,
                                                     const std::string& token,
                                                     const std::string& object,
                                                     const std::string& pin);
    static std::vector<uint8_t> create_cms_signature(const void* data, size_t length,
                                                     const std::string& token,
                                                     const std::string& object,
                                                     const std::string& pin, X509* certificate);
    static std::vector<uint8_t> create_cms_signature(const void* data, size_t length,
                                                     const std::string& token,
                                                     const std::string& object,
                                                     const std::string& pin,
                                                     const unsigned char* der, size_t derLength);

    // The certificate's facts as log lines (serial, names, dates, SHA-256
    // fingerprint, key usage).
    static void print_cert_info(X509* certificate);
    static std::string asn1_time_to_string(const ASN1_TIME* time);
    static std::string x509_name_to_string(const X509_NAME* name);
};

// Blank-padded PKCS#11 text fields: all `length` bytes blanks (false for a
// null field, true for length 0); `text` equals the field up to its length,
// the rest of the field being blanks (false for a null field or text).
bool pad_str_is_empty(const unsigned char* field, size_t length);
bool pad_str_match_str(const unsigned char* field, size_t length, const char* text);

// The dynamic loader: dlopen(RTLD_NOW) (null for a null path), dlclose
// (true when it succeeded), dlsym.
void* dl_load(const char* path);
bool dl_free(void* handle);
void* dl_get_proc_address(void* handle, const char* name);

// A detached CMS over `data`, signed on the token whose serial number is
// `serial` (pad_str_match_str) with the private key whose CKA_ID holds the
// bytes of `keyId`, by the vendor's PKCS#11 library libic_pkcs11.so. With
// 0, `*output` is a malloc'ed buffer of `*outputLength` bytes that the
// caller frees; with any other result it is null. Results: 1 the library
// does not load, 2 an entry point is missing, 3 a PKCS#11 call failed (also
// C_Initialize on an otherwise good run), 4 out of memory, 5 no token or
// none with that serial number, 7 no such key.
int TPP_CreateCMS(const std::string& serial, const std::string& pin, const std::string& keyId,
                  const char* data, unsigned long length, unsigned char** output,
                  unsigned long* outputLength);
