// Owning handles of OpenSSL objects, each released by its own free routine,
// and the one way the OpenSSL code of the client reports a failure: a
// std::runtime_error with OpenSSL's earliest pending error appended.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/store.h>
#include <openssl/x509.h>

#include "common/zorv_log.h"

namespace Zorv::OSSL {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* object) const { Free(object); }
};

inline void FreeX509Chain(STACK_OF(X509) * chain) {
    sk_X509_pop_free(chain, X509_free);
}
inline void CloseStore(OSSL_STORE_CTX* store) {
    OSSL_STORE_close(store);
}
inline void UnloadProvider(OSSL_PROVIDER* provider) {
    OSSL_PROVIDER_unload(provider);
}
inline void FreeBio(BIO* bio) {
    BIO_free(bio);
}

using X509_ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using X509_chain_ptr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeX509Chain>>;
using X509_STORE_ptr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using X509_STORE_CTX_ptr =
    std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using EVP_PKEY_ptr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using EVP_MD_CTX_ptr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using OSSL_LIB_CTX_ptr = std::unique_ptr<OSSL_LIB_CTX, Deleter<OSSL_LIB_CTX, OSSL_LIB_CTX_free>>;
using OSSL_PROVIDER_ptr = std::unique_ptr<OSSL_PROVIDER, Deleter<OSSL_PROVIDER, UnloadProvider>>;
using OSSL_STORE_CTX_ptr = std::unique_ptr<OSSL_STORE_CTX, Deleter<OSSL_STORE_CTX, CloseStore>>;
using OSSL_STORE_INFO_ptr =
    std::unique_ptr<OSSL_STORE_INFO, Deleter<OSSL_STORE_INFO, OSSL_STORE_INFO_free>>;
using BIO_ptr = std::unique_ptr<BIO, Deleter<BIO, FreeBio>>;
using CMS_ContentInfo_ptr =
    std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;

// Logs and throws `message` (null: "OpenSSL error"), followed by ": " and
// OpenSSL's text of the earliest error of the thread's queue, which it
// takes off the queue, when there is one.
[[noreturn]] inline void throw_error(const char* message) {
    std::string text = message != nullptr ? message : "OpenSSL error";
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char rendering[256] = "";
        ERR_error_string_n(code, rendering, sizeof rendering);
        if (rendering[0] != '\0')
            text += std::string(": ") + rendering;
    }
    GetLog()->WriteToLogFL(__FILE__, __LINE__, "throw_error", text.c_str());
    throw std::runtime_error(text);
}

}  // namespace Zorv::OSSL
