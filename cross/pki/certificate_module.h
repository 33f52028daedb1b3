// The user's certificates: the NSS database under the home folder, seeded
// from the installed copy when it is missing, listed into g_CERTIFICATES,
// each with its 32-byte id.
#pragma once

#include <time.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <certt.h>
#include <pk11pub.h>
#include <seccomon.h>

// One certificate as the client keeps it. Longer values are cut to their
// buffers; a missing part has length 0. Destroying a record wipes its
// certificate bytes and texts first.
struct CERTIFICATE {
    static constexpr uint32_t kDerSize = 8192;

    uint8_t id[32] = {};
    uint8_t der[kDerSize] = {};
    uint32_t derLen = 0;
    std::string nickname;
    std::string cn;
    std::string ou;
    std::string dc;
    std::string upn;
    std::string email;
    std::string issuerCN;
    std::string notAfterText;
    uint8_t serial[25] = {};
    uint32_t serialLen = 0;
    uint8_t issuerDer[512] = {};
    uint32_t issuerDerLen = 0;
    uint8_t subjectKeyId[100] = {};
    uint32_t subjectKeyIdLen = 0;
    uint8_t authIssuerDer[256] = {};
    uint32_t authIssuerDerLen = 0;
    uint8_t authSerial[25] = {};
    uint32_t authSerialLen = 0;
    uint8_t authKeyId[100] = {};
    uint32_t authKeyIdLen = 0;

    CERTIFICATE() = default;
    CERTIFICATE(const CERTIFICATE& other) = default;
    CERTIFICATE& operator=(const CERTIFICATE& other) = default;
    ~CERTIFICATE();

    // Zeroes the DER, the six fixed buffers and their lengths and empties
    // nickname, cn, ou, dc and upn.
    void Wipe();

    // "CN":"<cn>","OU":"<ou>","DC":"<dc>", each item only for a non-empty
    // field, no escaping.
    std::string GetSubjInfo() const;
};

// The database folder: home folder of the real user + "/.pki/nssdb".
extern char NSS_CERTSTORE_PATH[4096];
// Result of InitNSSEngine: 0, -3 or -4.
extern int32_t NSS_LOAD_RESULT;
// Makes InitNSSEngine run once per process (listing, signing, verifying).
extern std::once_flag onceFlag;

// The certificates of the last listing, in NSS's order. Replaced whole
// under g_mx_Certificates; readers take it too.
extern std::vector<CERTIFICATE> g_CERTIFICATES;
extern std::mutex g_mx_Certificates;

// The installed database that seeds a missing user database: the setting
// "NssSeedDir" of the settings file in installDir, else this default.
inline constexpr const char kDefaultNssSeedDir[] = "/usr/lib/Zorvlink/nssdb/";
std::string NssSeedDirectory();

// Creates `target` with its missing parents and copies every entry of
// `source` whose name does not begin with "." into it, folders recursively.
// Folders get mode 0700 and files 0600 whatever the umask and the source's
// modes. False when something could not be created or copied (the rest is
// still copied).
bool SeedNssDatabase(const std::string& source, const std::string& target);

// Computes NSS_CERTSTORE_PATH: 0, -3 (no memory), -4 (home folder not found).
int InitNSSEngine();

// Lists the user's usable certificates into g_CERTIFICATES, seeding a
// missing database first, and computes their ids. 0, the nonzero
// NSS_LOAD_RESULT, or -1.
int GetCertificates();

// Empties `out` and appends every usable certificate of the database in
// dbDir. 0 on success.
int ListAllCertsFromDefaultStore(const char* dbDir, std::vector<CERTIFICATE>& out);

// Collects the usable certificates of `slot` into `out` (name and email
// null). A certificate whose DER does not fit in CERTIFICATE::der is left
// out with a log line. With a nickname or an e-mail address it prints the
// matching certificates instead (listNamedCerts). 0 or -1.
int listCerts(CERTCertDBHandle* handle, const char* name, const char* email, PK11SlotInfo* slot,
              int raw, int ascii, SECItem* extension, void* pwArg, std::vector<CERTIFICATE>& out);

// The printing branches (certificate_module_print.cpp), on standard output.
struct secuPWData;

// With a nickname (or a certificate file of that name): every certificate
// with its subject that is valid now; with an e-mail address: every
// certificate for it; each through outputCertOrExtension. -1 when none is
// found or a print fails.
int listNamedCerts(CERTCertDBHandle* handle, const char* name, const char* email, int raw,
                   int ascii, SECItem* extension, void* pwArg);

// The value of the extension whose OID `extension` holds (when not empty;
// -1 without such an extension), else the PEM form (ascii), the DER (raw)
// or the full dump with trust labelled "Certificate".
int outputCertOrExtension(CERTCertificate* cert, int raw, int ascii, SECItem* extension);

// listCerts with a slot, a nickname or an e-mail address; otherwise the
// nickname and trust letters of every certificate of all tokens. 0 or -1.
int ListCerts(CERTCertDBHandle* handle, const char* name, const char* email, PK11SlotInfo* slot,
              int raw, int ascii, SECItem* extension, secuPWData* pwData,
              std::vector<CERTIFICATE>& out);

// The certificates of the database in dbDir that it trusts as certificate
// authorities for SSL (trust "c", "C" or "T") and that are valid now. Runs
// under the process-wide NSS lock; empty when the database does not open.
std::vector<CERTIFICATE> listRootCerts(const char* dbDir);

// The preferred certificate authority and the issuer-warning marker
// (certificate_module_issuer.cpp).
inline constexpr const char kPreferredCertIssuer[] = "MirtCA Ext MacOS";
// settingsDir + "/cert_issuer_warning.shown".
std::string CertIssuerWarningMarkerPath();
// ASCII letters upper-cased, each run of ASCII white space one blank, none
// at either end.
std::string NormalizeIssuerCN(const std::string& name);
// The normalised name is the preferred issuer's, alone or followed by a
// blank and more.
bool IsPreferredCertIssuer(const std::string& name);
// True when first == second, else IsPreferredCertIssuer(issuerCN).
bool IsProfileShownInSettings(const std::string& issuerCN, int first, int second);
// Remembers `key` (replacing the key before) in the marker file; an empty
// key or an unwritable file changes nothing.
void MarkCertIssuerWarningShown(const std::string& key);
// The marker's first line equals `key` (never for an empty key).
bool IsCertIssuerWarningShown(const std::string& key);
// Two lower-case hexadecimal digits per byte.
std::string hexStr(const unsigned char* data, size_t length);

// The id: GOST R 34.11-2012 256-bit hash of issuerDer || serial ||
// subjectKeyId. 0, -1 for a null record, -2 without memory.
int CalcUniqCertId(void* cert, unsigned char* id32);

struct TCertAUXInfoStream_t;
struct CertificateInfo;
struct ProfileConfig;
struct TemplateConfig;

// Copies the certificate's non-empty facts into a profile's certificate
// reference, sets its uniqId to the certificate's id and, when empty, its
// strUniqId to that id's Base64.
void Certificate2Profile(CERTIFICATE& cert, CertificateInfo& info);

// The profile rebuild on a store already read: keeps the profiles whose
// certificate is listed (refreshed) and those of other types, renumbers
// them from 0, adds a profile for every listed certificate without one
// (with the template's addresses and tunnel groups when `tmpl` is given),
// and settles in_use and size.
void RebuildProfiles(ProfileConfig& store, std::vector<CERTIFICATE>& certs,
                     const TemplateConfig* tmpl);

// Reads the store, lists the certificates and rebuilds the profiles, all in
// one hold of g_mx_ProfileLocker. 0, the error of ReadConfig or
// GetCertificates, or -1 for a store version other than 1 and 2. A store of
// version 1 is left as it is (0).
int UpdateProfileConfiguration();

// UpdateProfileConfiguration and the save of the user's store in one hold
// of the profile lock. 0 or the error (logged).
int GetAllCertificatesForClient();

// Key password for detached signing; null when the client holds none.
extern const char* nss_psswd;

// Signs `len` bytes with the listed certificate whose id is certId:
// detached (SHA-256) when `detached` is nonzero, else with the content
// (SHA-512). *outLen: capacity of out, then the signature length. On
// success the certificate's aux-info items go to `aux` and their count to
// *auxLen. 0, 51 (no such certificate), 80 (no aux-info), -3/-4, or the
// signer's code.
int CreatePKCS7(unsigned detached, const std::vector<uint8_t>& certId, void* data, unsigned len,
                char* out, unsigned* outLen, TCertAUXInfoStream_t* aux, int* auxLen);

// Checks a gateway's PKCS#7 with content and copies the content to out.
// 0 when good, -1 when not, or the nonzero NSS_LOAD_RESULT.
int VerifyAttachedPKCS7(char* pkcs7, unsigned len, char* out, unsigned* outLen);
// Checks a gateway's detached PKCS#7 over dataLen bytes. As above.
int VerifyDetachedPKCS7(void* data, unsigned dataLen, char* pkcs7, unsigned pkcs7Len);

// Selection rules of the listing.
// Listed trust: the user bit 0x40 in all three words, or all three zero.
bool IsListedTrust(unsigned sslFlags, unsigned emailFlags, unsigned objectSigningFlags);
// Valid at `now` (a negative now counts as 0): notAfter not before now and
// notBefore neither negative nor after now. -1 marks a time that could not
// be converted.
bool IsValidAt(time_t notBefore, time_t notAfter, time_t now);

// The user-certificate bit of a trust word.
inline constexpr uint32_t kUserTrustBit = 0x40;
