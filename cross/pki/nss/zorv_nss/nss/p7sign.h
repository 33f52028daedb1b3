// PKCS#7 SignedData over the user's NSS database: detached signatures over a
// SHA-256 digest, signatures carrying their content (SHA-512), their
// verification for SSL-server usage, and the identification fields of a
// certificate. Each call opens NSS on the database under the process-wide
// NSS lock and shuts it down again; diagnostics go to standard error with
// the program name "ZorvNSS lib" (verification failures: "ZorvNSS").
#pragma once

#include <pkcs7t.h>

#include "p7sign_results.h"


// Signs `len` bytes detached with the certificate `nickname` (and its key).
// *outLen: capacity of out on entry, signature length on return. 0, -1 (NSS
// did not open, no database, nickname not found, no memory),
// P7SIGN_DOES_NOT_FIT (*outLen unchanged), one of the P7SIGN_DETACHED_*
// results (P7SIGN_DETACHED_SIGNING_FAILED: key password wrong or missing), or
// NSS's negative error code.
int CreateDetachedPKCS7(const char* dbDir, const char* nickname, char* data, unsigned len,
                        char* out, unsigned* outLen, const char* password);

// Signs `len` bytes with the content included (SHA-512), no password. 0, -1,
// or one of the P7SIGN_ATTACHED_* results (P7SIGN_ATTACHED_ENCODING_FAILED:
// encoding failed or did not fit).
int CreateAttachedPKCS7(const char* dbDir, const char* nickname, char* data, unsigned len,
                        char* out, unsigned* outLen);

// Checks a PKCS#7 with content for SSL-server usage and copies the content
// to out (*outLen: capacity, then length). 0 when good, else -1 (or NSS's
// failure code when NSS does not open).
int VerifyAttachedPKCS7(const char* dbDir, char* pkcs7, unsigned len, char* out,
                        unsigned* outLen);

// Checks a detached PKCS#7 over dataLen bytes for SSL-server usage. 0 when
// good, else -1 (or NSS's failure code when NSS does not open).
int VerifyDetachedPKCS7(const char* dbDir, char* data, unsigned dataLen, char* pkcs7,
                        unsigned pkcs7Len);

// The serial number, subject key identifier, issuer name DER and, from the
// authority key identifier, the first authority issuer name DER or else the
// key identifier of the certificate `nickname`. Each length is the
// capacity on entry and the bytes placed on return (0: not read). Always 0.
int GetCertificateInfo(const char* dbDir, const char* nickname, unsigned char* serial,
                       unsigned* serialLen, unsigned char* issuerDer, unsigned* issuerDerLen,
                       unsigned char* subjectKeyId, unsigned* subjectKeyIdLen,
                       unsigned char* authIssuerDer, unsigned* authIssuerDerLen,
                       unsigned char* authKeyId, unsigned* authKeyIdLen);

// The encoder's output collector and its callback.
struct SignOutCollector {
    unsigned char* buffer;  // capacity bytes, or null
    unsigned capacity;
    unsigned written;
    bool overflow;
};
void SignOut(void* arg, const char* buf, unsigned long len);
