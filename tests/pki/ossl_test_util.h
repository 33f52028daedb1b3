// Helpers of the OpenSSL-side certificate tests: the client log of a test,
// shell commands with the fixture's environment, certificate files.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>

#include "openssl_smart_ptr.h"
#include "test_support.h"

namespace ossl_test {

// Sends the client log to a file of its own for the life of the object.
class LogCapture {
public:
    LogCapture();
    // The messages (the text after "p<pid>; ") of the lines written so far
    // by `function` (every line when empty).
    std::vector<std::string> Messages(const std::string& function = "") const;
    // The whole log.
    std::string Text() const;
    bool Contains(const std::string& message) const;

private:
    zorv_test::TempDir dir_;
};

// Standard output of a shell command; the test fails when its wait status
// is not `expected` (any status when -1).
std::string Shell(const std::string& command, int expected = 0);

// The DER bytes of a PEM or DER certificate file.
std::vector<unsigned char> CertificateDer(const std::string& path);
Zorv::OSSL::X509_ptr LoadX509(const std::string& path);

// The public key of a key or certificate file, as PEM (openssl pkey -pubout).
std::string PublicKeyPem(const std::string& keyFile);
// The public key of a key object, as PEM.
std::string PublicKeyPem(EVP_PKEY* key);

// Base64 PEM blocks of a text as DER byte strings.
std::vector<std::string> PemBlocksAsDer(const std::string& text);

}  // namespace ossl_test
