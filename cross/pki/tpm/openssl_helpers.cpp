/*
 * Deals with what OpenSSL leaves to its caller: turning the error queue into text, keeping a
 * provider loaded and releasing objects in a workable order. The detach functions copy by encoding
 * to DER and decoding again, so a copy shares no reference with its source. Environment moves its
 * raw pointers by nulling the source, and its destructor and move assignment share release, which
 * copes with null members.
 */
#include "openssl_helpers.h"

#include <mutex>
#include <utility>

#include <openssl/bio.h>
#include <openssl/err.h>

namespace Zorv::OSSL {

void throwOSSL(const std::string& message) {
    std::string text = message;
    // Only the earliest error is taken from the queue; later ones stay there.
    const unsigned long code = ERR_get_error();
    if (code != 0)
        text += std::string(": ") + ERR_error_string(code, nullptr);
    throw std::runtime_error(text);
}

std::string getOpenSSLErrors() {
    BIO_ptr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return "BIO_new failed";
    ERR_print_errors(bio.get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO, so it is copied before the BIO is freed.
    std::string text = length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
    return text.empty() ? "Not OSSL error" : text;
}

void keepDefaultProvider() {
    static std::once_flag once;
    // The reference is never released; held here it stays reachable.
    [[maybe_unused]] static OSSL_PROVIDER* kept = nullptr;
    std::call_once(once, [] { kept = OSSL_PROVIDER_load(nullptr, "default"); });
}

X509_ptr detachX509(X509* certificate) {
    if (certificate == nullptr)
        return {};
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return {};
    // d2i_X509 advances the pointer it is given; `der` keeps the start for OPENSSL_free.
    const unsigned char* cursor = der;
    X509_ptr copy(d2i_X509(nullptr, &cursor, length));
    OPENSSL_free(der);
    return copy;
}

X509_chain_ptr detachX509Chain(const STACK_OF(X509) * chain) {
    if (chain == nullptr)
        return {};
    X509_chain_ptr copies(sk_X509_new_null());
    if (!copies)
        return {};
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509_ptr copy = detachX509(sk_X509_value(chain, i));
        if (!copy || !sk_X509_push(copies.get(), copy.get()))
            return {};
        // The stack owns the copy only once the push has succeeded; releasing it earlier would
        // leak it on failure.
        copy.release();
    }
    return copies;
}

Environment::Environment(Environment&& other) noexcept {
    *this = std::move(other);
}

Environment& Environment::operator=(Environment&& other) noexcept {
    // Without this test a self-move would free the members and then take over nothing.
    if (this != &other) {
        release();
        libctx = std::exchange(other.libctx, nullptr);
        defaultProvider = std::exchange(other.defaultProvider, nullptr);
        pkcs11Provider = std::exchange(other.pkcs11Provider, nullptr);
        certificate = std::exchange(other.certificate, nullptr);
        privateKey = std::exchange(other.privateKey, nullptr);
        chain = std::exchange(other.chain, nullptr);
        trustStore = std::exchange(other.trustStore, nullptr);
        caCertificates = std::exchange(other.caCertificates, {});
    }
    return *this;
}

Environment::~Environment() {
    release();
}

bool Environment::empty() const {
    return libctx == nullptr && defaultProvider == nullptr && pkcs11Provider == nullptr &&
           certificate == nullptr && privateKey == nullptr && chain == nullptr &&
           trustStore == nullptr && caCertificates.empty();
}

// Certificates and keys go first, then the providers, then the library context, because an object
// may still need its provider while it is being freed. The pointers are nulled on the way, so a
// second call does nothing.
void Environment::release() {
    for (X509* ca : caCertificates)
        X509_free(ca);
    caCertificates.clear();
    X509_STORE_free(std::exchange(trustStore, nullptr));
    sk_X509_pop_free(std::exchange(chain, nullptr), X509_free);
    EVP_PKEY_free(std::exchange(privateKey, nullptr));
    X509_free(std::exchange(certificate, nullptr));
    for (OSSL_PROVIDER** provider : {&pkcs11Provider, &defaultProvider}) {
        if (*provider != nullptr)
            OSSL_PROVIDER_unload(std::exchange(*provider, nullptr));
    }
    OSSL_LIB_CTX_free(std::exchange(libctx, nullptr));
}

}  // namespace Zorv::OSSL
