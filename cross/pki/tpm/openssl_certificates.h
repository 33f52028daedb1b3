// User certificates from files: "*-vpn.pem" files of the "certs" folder in
// the home folder whose private key is on a PKCS#11 token named after the
// certificate's common name and that verify against the CA certificates of
// an NSS database, as CERTIFICATE records (OpenSSL with the providers
// "default" and "pkcs11").
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/x509.h>

struct CERTIFICATE;

// The identity parts of a certificate, laid out like the fixed-buffer tail
// of CERTIFICATE (serial to authKeyIdLen).
struct certificate_info_t {
    uint8_t serial[25];
    uint32_t serialLen;
    uint8_t issuerDer[512];
    uint32_t issuerDerLen;
    uint8_t subjectKeyId[100];
    uint32_t subjectKeyIdLen;
    uint8_t authIssuerDer[256];
    uint32_t authIssuerDerLen;
    uint8_t authSerial[25];
    uint32_t authSerialLen;
    uint8_t authKeyId[100];
    uint32_t authKeyIdLen;
};

// Replaces `out` with the usable file certificates, in reverse reading
// order; the CA certificates come from the NSS database in caDbDir. 0, or
// -1 (a provider does not load, no certificate folder, a key read failure:
// then `out` is left as it was).
int ListUserCertificates(std::vector<CERTIFICATE>& out, const char* caDbDir);

// Fills `info` from the certificate. Always 0.
int GetCertificateInfo(X509* certificate, certificate_info_t* info);

// The real user's home folder from the user database; empty on failure.
std::string GetHomeDir();
// GetHomeDir() + "/certs".
std::string GetCertDir();

// The first certificate of a PEM file (first byte "-") or a DER file of 1
// byte to 64 MiB; null (with a log line) otherwise. The caller owns it.
X509* LoadCertificate(const std::string& path);

// Appends the names of the regular files of `dir` whose whole name matches
// the ECMAScript `pattern` (every one when it is empty). Always 0.
int ReadRegFiles(DIR* dir, std::vector<std::string>& names, const std::string& pattern);

// True when a private key for the certificate loads from the token
// "<CN>-vpn-token" or "<cn in lower case>-vpn-token". *readFailed: the key
// store reported a failure on either try.
bool ValidateCertPKCS11(X509* certificate, bool* readFailed = nullptr);

namespace Zorv::OSSL {
// The UTF-8 values of the attributes `nid` of `name`, last first, joined by
// "."; empty when there is none.
std::string GetSubjComponent(const X509_NAME* name, int nid);
}  // namespace Zorv::OSSL
