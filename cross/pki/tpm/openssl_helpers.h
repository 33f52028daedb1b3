// Helpers shared by the OpenSSL code of the certificate layer: OpenSSL's
// error queue as text and exceptions, the default provider kept loaded,
// self-contained copies of certificates and chains, and the record of one
// TLS client identity.
#pragma once

#include <string>
#include <vector>

#include <openssl/provider.h>
#include <openssl/x509.h>

#include "openssl_smart_ptr.h"

namespace Zorv::OSSL {

// Throws `message` with ": " and the earliest queued error appended; logs
// nothing.
[[noreturn]] void throwOSSL(const std::string& message);

// Every pending error of the calling thread, one line each, and empties the
// queue; "Not OSSL error" when there is none, "BIO_new failed" without a
// memory BIO.
std::string getOpenSSLErrors();

// Loads the "default" provider into the default library context once per
// process and keeps it until the process ends.
void keepDefaultProvider();

// A copy of `certificate` decoded from its DER in the default library
// context, bound to nothing of the original; empty for null or an
// unencodable certificate.
X509_ptr detachX509(X509* certificate);
// Such copies of every certificate of `chain`, in order; empty when any
// entry is null or cannot be copied.
X509_chain_ptr detachX509Chain(const STACK_OF(X509) * chain);

// One TLS client identity and everything it depends on. Owns every member;
// releases them in reverse order. Movable, not copyable. All null and an
// empty vector: the empty environment.
struct Environment {
    OSSL_LIB_CTX* libctx = nullptr;
    OSSL_PROVIDER* defaultProvider = nullptr;
    OSSL_PROVIDER* pkcs11Provider = nullptr;
    X509* certificate = nullptr;
    EVP_PKEY* privateKey = nullptr;
    STACK_OF(X509) * chain = nullptr;
    X509_STORE* trustStore = nullptr;
    std::vector<X509*> caCertificates;

    Environment() = default;
    Environment(Environment&& other) noexcept;
    Environment& operator=(Environment&& other) noexcept;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment();

    // Every member null and no further CA certificates.
    bool empty() const;

private:
    void release();
};

}  // namespace Zorv::OSSL
