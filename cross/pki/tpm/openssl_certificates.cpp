/*
 * Turns certificate files into CERTIFICATE records by passing them through a series of filters.
 * ListUserCertificates loads the providers, reads the files with LoadCertificate, drops those
 * without a private key on a token, verifies the rest against the CA certificates and hands the
 * survivors to FillRecord, which takes the identity fields from GetCertificateInfo. The key check
 * comes first and can stop the run before the caller's list is touched, whereas a failed
 * verification drops just one certificate. The steps share OpenSSL's error queue, so it is emptied
 * at several points to keep old errors out of later messages.
 */
#include "openssl_certificates.h"

#include <errno.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "certificate_module.h"
#include "certutil.h"
#include "common/zorv_log.h"
#include "openssl_helpers.h"
#include "tpm2_openssl_pkcs11.h"

using namespace Zorv::OSSL;

namespace {

// 64 MiB. The bound also keeps the size within the int that BIO_new_mem_buf takes.
constexpr long long kMaxCertificateFile = 67108864;
constexpr size_t kDefaultPwBufSize = 16384;
// Strict checking turns off OpenSSL's tolerance for malformed certificates, and the second flag
// has the self-signed root's own signature checked too. X509_V_FLAG_PARTIAL_CHAIN is not set, so a
// chain has to reach a self-signed certificate of the store; an intermediate CA is not enough as
// its end.
constexpr unsigned long kVerifyFlags = X509_V_FLAG_X509_STRICT | X509_V_FLAG_CHECK_SS_SIGNATURE;
// 1.3.6.1.4.1.311.20.2.3, the user principal name other-name.
constexpr const char kUpnOid[] = "1.3.6.1.4.1.311.20.2.3";

void log_line(int line, const char* function, const std::string& text) {
    GetLog()->WriteToLogFL(__FILE__, line, function, text.c_str());
}
#define LOG_TEXT(text) log_line(__LINE__, __func__, text)

// Copies at most N bytes and stores the number copied, so `length` never exceeds the buffer.
// Longer input is cut without a sign; a caller that cannot use a cut value has to test the size
// first.
template <size_t N>
void put_bytes(uint8_t (&buffer)[N], uint32_t& length, const unsigned char* data, size_t size) {
    length = static_cast<uint32_t>(std::min(size, N));
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (length > 0)
        std::memcpy(buffer, data, length);
}

// The content bytes of an INTEGER's DER encoding (with its sign byte).
std::vector<unsigned char> IntegerContent(const ASN1_INTEGER* integer) {
    // The encoder allocates the buffer. Serial 128 is encoded as 02 02 00 80: ASN1_get_object
    // moves the cursor past tag and length, and the result is 00 80. A null integer or a failed
    // encoding gives an empty vector.
    unsigned char* der = nullptr;
    const int length = integer != nullptr ? i2d_ASN1_INTEGER(integer, &der) : 0;
    std::vector<unsigned char> content;
    if (length > 2) {
        const unsigned char* cursor = der;
        long size = 0;
        int tag = 0, cls = 0;
        // Bit 0x80 of the result marks a header that could not be parsed; the size test keeps the
        // copy inside the buffer.
        if (!(ASN1_get_object(&cursor, &size, &tag, &cls, length) & 0x80) &&
            size <= length - (cursor - der))
            content.assign(cursor, cursor + size);
    }
    OPENSSL_free(der);
    return content;
}

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string LocalTimeText(const ASN1_TIME* time) {
    struct tm parts = {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    // ASN1_TIME_to_tm yields UTC, hence timegm and not mktime. 23:00 UTC on 31.01.2024 prints as
    // 01.02.2024 00:00 in a zone one hour ahead.
    const time_t seconds = timegm(&parts);
    struct tm local = {};
    if (localtime_r(&seconds, &local) == nullptr)
        local = parts;
    char text[64] = "";
    strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local);
    return text;
}

using GeneralNames = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;

// The last UPN other-name and the first non-empty e-mail name of the
// subject alternative names.
void WalkAltNames(X509* certificate, std::string& upn, std::string& email) {
    GeneralNames names(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    ASN1_OBJECT* upnType = OBJ_txt2obj(kUpnOid, 1);
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        // The value is a union chosen by its type, so utf8string may be read only after the
        // V_ASN1_UTF8STRING test. A UPN in another string type is passed over.
        if (name->type == GEN_OTHERNAME && upnType != nullptr &&
            OBJ_cmp(name->d.otherName->type_id, upnType) == 0 &&
            name->d.otherName->value->type == V_ASN1_UTF8STRING) {
            const ASN1_UTF8STRING* value = name->d.otherName->value->value.utf8string;
            upn.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<size_t>(ASN1_STRING_length(value)));
        } else if (name->type == GEN_EMAIL && email.empty()) {
            email.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.rfc822Name)),
                         static_cast<size_t>(ASN1_STRING_length(name->d.rfc822Name)));
        }
    }
    ASN1_OBJECT_free(upnType);
}

// False leaves `record` unchanged, since both failures come before the first write. The order of
// the steps matters: cn and dc have to be set before the UPN fallback reads them.
bool FillRecord(X509* certificate, CERTIFICATE& record) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return false;
    // Checked here because put_bytes would store a cut certificate that no longer decodes.
    if (static_cast<uint32_t>(length) > CERTIFICATE::kDerSize) {
        LOG_TEXT("File certificate skipped: its DER of " + std::to_string(length) +
                 " bytes exceeds " + std::to_string(CERTIFICATE::kDerSize) + " bytes");
        OPENSSL_free(der);
        return false;
    }
    put_bytes(record.der, record.derLen, der, static_cast<size_t>(length));
    OPENSSL_free(der);

    int aliasLength = 0;
    const unsigned char* alias = X509_alias_get0(certificate, &aliasLength);
    record.nickname = alias != nullptr ? std::string(reinterpret_cast<const char*>(alias),
                                                     static_cast<size_t>(aliasLength))
                                       : std::string();
    const X509_NAME* subject = X509_get_subject_name(certificate);
    record.cn = GetSubjComponent(subject, NID_commonName);
    if (record.cn.empty())
        record.cn = "(empty)";
    record.ou = GetSubjComponent(subject, NID_organizationalUnitName);
    // The last component comes first: DC=com, DC=example gives "example.com".
    record.dc = GetSubjComponent(subject, NID_domainComponent);
    std::string altEmail;
    WalkAltNames(certificate, record.upn, altEmail);
    // Without a UPN name one is put together from what getPrefixUntilAt returns for the CN and, if
    // there is a domain, "@" and the domain: dc "example.com" makes it end in "@example.com".
    if (record.upn.empty()) {
        record.upn = getPrefixUntilAt(record.cn);
        if (!record.dc.empty())
            record.upn += "@" + record.dc;
    }
    record.email = GetSubjComponent(subject, NID_pkcs9_emailAddress);
    if (record.email.empty())
        record.email = altEmail;
    record.issuerCN = GetSubjComponent(X509_get_issuer_name(certificate), NID_commonName);
    if (record.issuerCN.empty())
        record.issuerCN = "(empty)";
    record.notAfterText = LocalTimeText(X509_get0_notAfter(certificate));

    // Zeroed so that the bytes behind each length are zero too. The copies below take whole
    // buffers, which needs arrays at least as large in CERTIFICATE.
    certificate_info_t info = {};
    GetCertificateInfo(certificate, &info);
    std::memcpy(record.serial, info.serial, sizeof info.serial);
    record.serialLen = info.serialLen;
    std::memcpy(record.issuerDer, info.issuerDer, sizeof info.issuerDer);
    record.issuerDerLen = info.issuerDerLen;
    std::memcpy(record.subjectKeyId, info.subjectKeyId, sizeof info.subjectKeyId);
    record.subjectKeyIdLen = info.subjectKeyIdLen;
    std::memcpy(record.authIssuerDer, info.authIssuerDer, sizeof info.authIssuerDer);
    record.authIssuerDerLen = info.authIssuerDerLen;
    std::memcpy(record.authSerial, info.authSerial, sizeof info.authSerial);
    record.authSerialLen = info.authSerialLen;
    std::memcpy(record.authKeyId, info.authKeyId, sizeof info.authKeyId);
    record.authKeyIdLen = info.authKeyIdLen;
    return true;
}

// True when a private key loads from the token `label`; a failure of the
// key store sets `failed`.
bool KeyOnToken(const std::string& label, bool& failed) {
    const std::string uri = TPMSigner::create_pkcs11_uri(label.c_str(), "", "");
    try {
        bool loadFailed = false;
        EVP_PKEY_ptr key(TPMSigner::load_pkcs11_key(uri.c_str(), &loadFailed));
        // Only ever sets the flag, so a failure on the first label is still known after the
        // second.
        failed = failed || loadFailed;
        return key != nullptr;
    } catch (const std::exception&) {
        log_line(__LINE__, "ValidateCertPKCS11", "PKCS11 key unavailable: OpenSSL key read failed");
        failed = true;
        return false;
    }
}

}  // namespace

namespace Zorv::OSSL {

std::string GetSubjComponent(const X509_NAME* name, int nid) {
    std::vector<std::string> values;
    // The search begins behind the index it is given, so -1 starts the walk and each hit continues
    // it until the result is negative. A value that cannot be converted to UTF-8 is left out.
    // OU=a, OU=b is collected in that order and joined from the back as "b.a".
    for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(name, nid, i)) {
        unsigned char* utf8 = nullptr;
        const int length =
            ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
        if (length < 0)
            continue;
        values.emplace_back(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
        OPENSSL_free(utf8);
    }
    std::string joined;
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        if (!joined.empty())
            joined += ".";
        joined += *it;
    }
    return joined;
}

}  // namespace Zorv::OSSL

// Each length is set on every path, so the caller need not clear them, but buffer bytes beyond a
// length are not touched. The serial number and the two key identifiers are dropped whole, with
// length 0, when they are empty or too long for their buffer.
int GetCertificateInfo(X509* certificate, certificate_info_t* info) {
    const std::vector<unsigned char> serial = IntegerContent(X509_get0_serialNumber(certificate));
    if (serial.size() >= 1 && serial.size() <= 25)
        put_bytes(info->serial, info->serialLen, serial.data(), serial.size());
    else
        info->serialLen = 0;

    const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(certificate);
    if (ski != nullptr && ASN1_STRING_length(ski) >= 1 && ASN1_STRING_length(ski) <= 100)
        put_bytes(info->subjectKeyId, info->subjectKeyIdLen, ASN1_STRING_get0_data(ski),
                  static_cast<size_t>(ASN1_STRING_length(ski)));
    else
        info->subjectKeyIdLen = 0;

    unsigned char* issuer = nullptr;
    const int issuerLength = i2d_X509_NAME(X509_get_issuer_name(certificate), &issuer);
    info->issuerDerLen = 0;
    if (issuerLength > 0)
        put_bytes(info->issuerDer, info->issuerDerLen, issuer, static_cast<size_t>(issuerLength));
    OPENSSL_free(issuer);

    const ASN1_OCTET_STRING* keyId = X509_get0_authority_key_id(certificate);
    if (keyId != nullptr && ASN1_STRING_length(keyId) >= 1 && ASN1_STRING_length(keyId) <= 100)
        put_bytes(info->authKeyId, info->authKeyIdLen, ASN1_STRING_get0_data(keyId),
                  static_cast<size_t>(ASN1_STRING_length(keyId)));
    else
        info->authKeyIdLen = 0;

    info->authIssuerDerLen = 0;
    info->authSerialLen = 0;
    const GENERAL_NAMES* authIssuer = X509_get0_authority_issuer(certificate);
    const ASN1_INTEGER* authSerial = X509_get0_authority_serial(certificate);
    // Issuer and serial number identify the authority's certificate only as a pair, so neither is
    // stored when the extension lacks one of them.
    if (authIssuer != nullptr && authSerial != nullptr) {
        unsigned char* names = nullptr;
        const int namesLength = i2d_GENERAL_NAMES(authIssuer, &names);
        if (namesLength > 0) {
            put_bytes(info->authIssuerDer, info->authIssuerDerLen, names,
                      static_cast<size_t>(namesLength));
            const std::vector<unsigned char> content = IntegerContent(authSerial);
            put_bytes(info->authSerial, info->authSerialLen, content.data(), content.size());
        }
        OPENSSL_free(names);
    }
    return 0;
}

std::string GetHomeDir() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = kDefaultPwBufSize;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (!buffer) {
        LOG_TEXT("Error allocate memory: buf");
        return {};
    }
    struct passwd entry;
    struct passwd* found = nullptr;
    const int err = ::getpwuid_r(::getuid(), &entry, buffer.get(), static_cast<size_t>(size), &found);
    if (err != 0) {
        LOG_TEXT("Error getpwnam_r " + std::to_string(err));
        return {};
    }
    if (found == nullptr || found->pw_dir == nullptr) {
        LOG_TEXT("Homedir not found");
        return {};
    }
    // pw_dir points into `buffer`; the returned string is a copy made before the buffer is freed.
    return found->pw_dir;
}

std::string GetCertDir() {
    const std::string dir = GetHomeDir() + "/certs";
    LOG_TEXT("Certificate directory: " + dir);
    return dir;
}

X509* LoadCertificate(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        LOG_TEXT("Error opening certificate file " + path);
        return nullptr;
    }
    // The file was opened at its end, so tellg gives the size; a failed tellg gives -1, which the
    // range test rejects.
    const long long size = static_cast<long long>(in.tellg());
    if (size < 1 || size > kMaxCertificateFile) {
        LOG_TEXT("Invalid certificate file size " + std::to_string(size) + ": " + path);
        return nullptr;
    }
    std::vector<unsigned char> content(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(content.data()), size)) {
        LOG_TEXT("Error reading certificate file " + path);
        return nullptr;
    }
    X509* certificate = nullptr;
    // The first byte chooses the format: a PEM header begins with dashes, a DER certificate with
    // the SEQUENCE tag 0x30. A PEM file must therefore have no text before its first header line.
    if (content[0] == '-') {
        BIO_ptr bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
        if (!bio) {
            LOG_TEXT("Error creating certificate BIO: " + path);
            return nullptr;
        }
        certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    } else {
        const unsigned char* cursor = content.data();
        certificate = d2i_X509(nullptr, &cursor, static_cast<long>(content.size()));
    }
    if (certificate == nullptr) {
        LOG_TEXT("Error loading certificate from " + path);
        // Leaves no decoding errors behind for throw_error, which would otherwise append them to
        // an unrelated message.
        ERR_clear_error();
    }
    return certificate;
}

// Reads on from the current position of `dir` and leaves closing it to the caller. The names come
// in readdir order, which is not sorted. An invalid pattern throws std::regex_error.
int ReadRegFiles(DIR* dir, std::vector<std::string>& names, const std::string& pattern) {
    std::regex expression;
    if (!pattern.empty())
        expression = std::regex(pattern, std::regex::ECMAScript);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type != DT_REG)
            continue;
        if (pattern.empty() || std::regex_match(entry->d_name, expression))
            names.emplace_back(entry->d_name);
    }
    return 0;
}

// For the CN "Host7" the labels are "Host7-vpn-token" and then "host7-vpn-token"; the second is
// tried only when the first gives no key. A failure on the first no longer counts once the second
// succeeds, so *readFailed is true only together with a false result.
bool ValidateCertPKCS11(X509* certificate, bool* readFailed) {
    if (readFailed != nullptr)
        *readFailed = false;
    const X509_NAME* subject = X509_get_subject_name(certificate);
    if (subject == nullptr)
        return false;
    const std::string cn = GetSubjComponent(subject, NID_commonName);
    bool failed = false;
    if (KeyOnToken(cn + "-vpn-token", failed) || KeyOnToken(LowerAscii(cn) + "-vpn-token", failed))
        return true;
    if (readFailed != nullptr && failed)
        *readFailed = true;
    log_line(__LINE__, "ValidateCertPKCS11", "PKCS11 certificate skipped: private key could not be read");
    return false;
}

int ListUserCertificates(std::vector<CERTIFICATE>& out, const char* caDbDir) {
    // Loading a provider explicitly ends OpenSSL's automatic use of the default provider. The
    // lasting reference taken here keeps it available to the process after the local handles below
    // are unloaded.
    keepDefaultProvider();
    OSSL_PROVIDER_ptr defaultProvider(OSSL_PROVIDER_load(nullptr, "default"));
    if (!defaultProvider) {
        LOG_TEXT("Certificate provider unavailable: default");
        return -1;
    }
    // Both provider handles are declared before the certificates and the store, so the providers
    // are unloaded after those are freed.
    OSSL_PROVIDER_ptr pkcs11Provider(OSSL_PROVIDER_load(nullptr, "pkcs11"));
    if (!pkcs11Provider) {
        LOG_TEXT("Certificate provider unavailable: pkcs11");
        return -1;
    }

    const std::string folder = GetCertDir();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return -1;
    std::vector<std::string> names;
    ReadRegFiles(dir, names, ".*-vpn\\.pem");
    ::closedir(dir);

    std::vector<X509_ptr> certificates;
    for (const std::string& name : names) {
        if (X509* certificate = LoadCertificate(folder + "/" + name))
            certificates.emplace_back(certificate);
    }
    // Backwards, so that erasing entry i does not shift the entries still to be checked.
    for (size_t i = certificates.size(); i-- > 0;) {
        bool readFailed = false;
        const bool hasKey = ValidateCertPKCS11(certificates[i].get(), &readFailed);
        // A key store that fails is not the same as a missing key, so the listing stops here with
        // `out` still unchanged; going on would quietly drop certificates.
        if (readFailed) {
            certificates.clear();
            LOG_TEXT("Certificate enumeration incomplete: PKCS11 key read failed");
            return -1;
        }
        if (!hasKey)
            certificates.erase(certificates.begin() + static_cast<long>(i));
    }

    // From here on `out` no longer holds the old list. The throw_error calls below leave it empty
    // or partly filled.
    out.clear();
    std::vector<X509_ptr> authorities;
    for (const CERTIFICATE& root : listRootCerts(caDbDir)) {
        const unsigned char* cursor = root.der;
        if (X509* ca = d2i_X509(nullptr, &cursor, root.derLen))
            authorities.emplace_back(ca);
    }
    ERR_clear_error();
    X509_STORE_ptr store(X509_STORE_new());
    if (!store)
        throw_error("X509_STORE_new failed");
    X509_STORE_set_flags(store.get(), kVerifyFlags);
    for (const X509_ptr& ca : authorities)
        X509_STORE_add_cert(store.get(), ca.get());
    time_t now = ::time(nullptr);

    while (!certificates.empty()) {
        X509_ptr certificate = std::move(certificates.back());
        certificates.pop_back();
        X509_chain_ptr untrusted(sk_X509_new_null());
        for (const X509_ptr& ca : authorities) {
            // The stack frees its elements with X509_free, so each entry needs a reference of its
            // own; when the push fails, that reference is given back at once.
            if (untrusted && X509_up_ref(ca.get()) == 1 && !sk_X509_push(untrusted.get(), ca.get()))
                X509_free(ca.get());
        }
        // Declared after `certificate` and `untrusted`, which it only borrows, so it is freed
        // before them.
        X509_STORE_CTX_ptr verification(X509_STORE_CTX_new());
        if (!verification)
            throw_error("X509_STORE_CTX_new failed");
        const bool verified =
            X509_STORE_CTX_init(verification.get(), store.get(), certificate.get(), untrusted.get()) == 1 &&
            X509_verify_cert(verification.get()) == 1;
        // X509_cmp_time: -1 at or before, 1 after, 0 when it cannot compare.
        const bool notYetValid = X509_cmp_time(X509_get0_notBefore(certificate.get()), &now) > 0;
        // Both ends are judged against the same `now`: a notBefore equal to it already counts as
        // valid, a notAfter equal to it as expired.
        const bool expired = X509_cmp_time(X509_get0_notAfter(certificate.get()), &now) < 0;
        if (!verified || notYetValid || expired)
            continue;
        auto record = std::make_unique<CERTIFICATE>();
        if (FillRecord(certificate.get(), *record))
            out.push_back(*record);
    }
    ERR_clear_error();
    return 0;
}
