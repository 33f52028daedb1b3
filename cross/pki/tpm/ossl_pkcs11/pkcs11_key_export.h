// Private keys leave a token as unencrypted PKCS#8 PrivateKeyInfo DER, for
// the default provider's decoders:
// - a key that is not sensitive: built from its attributes (RSA and EC);
// - a sensitive key that may be extracted: wrapped under an AES-256 session
//   key made for this one export (RFC 5649 key wrap with padding, else
//   AES-CBC with padding) and unwrapped here;
// - any other key cannot leave the token: a key read failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/types.h>
#include <p11-kit/pkcs11.h>

namespace zorv_p11 {

struct ExportedKey {
    bool ok = false;
    std::vector<uint8_t> pkcs8;
    // Why the key could not be read, when !ok.
    std::string error;
};

// `libctx` holds the ciphers of the unwrap (a context of the provider's
// own, so that no fetch reaches back into the provider).
ExportedKey ExportPrivateKey(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session,
                             CK_OBJECT_HANDLE key, OSSL_LIB_CTX* libctx);

// The DER pieces of the attribute path, exposed for their tests.
std::vector<uint8_t> RsaPrivateKeyInfo(const std::vector<std::vector<uint8_t>>& numbers);
std::vector<uint8_t> EcPrivateKeyInfo(const std::vector<uint8_t>& ecParams,
                                      const std::vector<uint8_t>& privateValue);

}  // namespace zorv_p11
