// The file certificate source's reader over arbitrary file contents: PEM
// when the first byte is "-", DER otherwise; it leaves nothing on OpenSSL's
// error queue, and whatever it decodes re-encodes and gives its identity
// parts within their buffers.
#include <cstddef>
#include <cstdint>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "fuzz_support.h"
#include "openssl_certificates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zorv_fuzz::write_scratch(
        "cert-vpn.pem", std::string_view(reinterpret_cast<const char*>(data), size));
    X509* certificate = LoadCertificate(path);
    FUZZ_CHECK(ERR_peek_error() == 0);
    if (certificate != nullptr) {
        unsigned char* der = nullptr;
        FUZZ_CHECK(i2d_X509(certificate, &der) > 0);
        OPENSSL_free(der);
        certificate_info_t info = {};
        GetCertificateInfo(certificate, &info);
        FUZZ_CHECK(info.serialLen <= sizeof info.serial && info.issuerDerLen <= sizeof info.issuerDer);
        X509_free(certificate);
        // Extensions are decoded on first use; a malformed one queues errors.
        ERR_clear_error();
    }
    return 0;
}
