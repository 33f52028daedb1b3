// p7sign's OpenSSL entry points over the same NSS database: the OpenSSL
// configuration beside it, the TLS client identity through the "pkcs11"
// provider, and the chain check against the database's certificates.
#pragma once

#include <string>

#include <openssl/x509.h>

struct CERTIFICATE;
namespace Zorv::OSSL {
struct Environment;
}

// The OpenSSL configuration beside an NSS database folder: the path without
// one trailing "/", cut back to its last "/", then "openssl-nss.cnf" (the
// bare name when no "/" is left).
std::string OpenSSLConfigPathFor(const std::string& storePath);

// The TLS client identity of `certificate` from the user's database through
// the "pkcs11" provider, with the database's roots and further CA
// certificates; the empty environment on any failure (the text goes to
// standard error and the log). Holds the process-wide NSS lock throughout,
// since the provider drives the same soft token as NSS.
Zorv::OSSL::Environment GetOSSLEnv(CERTIFICATE* certificate);

// 1 when `certificate` verifies with the untrusted `chain` against the
// certificates of the user's database, else 0.
int VerifyChain(X509* certificate, STACK_OF(X509) * chain);
