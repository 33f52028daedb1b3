/*
 * Finds the user's NSS database, fills it from an installed copy when the folder is missing, and
 * turns the certificates in it into CERTIFICATE records that outlive NSS. GetCertificates drives
 * the main path: the home folder is resolved once, the store is opened, filtered and closed under
 * the process-wide NSS lock, the records get their hash ids, and the finished vector is swapped
 * into g_CERTIFICATES under its own mutex. listRootCerts takes a similar path for certificate
 * authorities but hands its records to the caller. Records hold copies, so they stay usable after
 * NSS has shut down.
 */
#include "certificate_module.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secerr.h>
#include <secitem.h>
#include <secport.h>

#include "certutil.h"
#include "common/fd_io.h"
#include "common/registry.h"
#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "gost/hash3411.h"
#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"

char NSS_CERTSTORE_PATH[4096];
int32_t NSS_LOAD_RESULT = 0;
std::once_flag onceFlag;
std::vector<CERTIFICATE> g_CERTIFICATES;
std::mutex g_mx_Certificates;

namespace {

constexpr size_t kLogTextMax = 1023;
constexpr size_t kDefaultPwBufSize = 16384;
constexpr unsigned kAltNameArenaSize = 2048;
// 1.3.6.1.4.1.311.20.2.3, the user principal name other-name.
constexpr uint8_t kUpnOid[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x14, 0x02, 0x03};

// A macro, because __LINE__ and __func__ must be those of the place that logs; inside a function
// they would name the function itself.
#define LOG_LINE(...) log_format(__LINE__, __func__, __VA_ARGS__)

__attribute__((format(printf, 3, 4))) void log_format(int line, const char* function,
                                                     const char* format, ...) {
    char text[kLogTextMax + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    GetLog()->WriteToLogFL(__FILE__, line, function, text);
}

// N comes from the array's type, so a caller cannot pass a wrong capacity. The length is set to
// what was stored, not to the source's size: a 30-byte serial in a 25-byte buffer gives 25. Size 0
// sets length 0 and skips the copy, since data may then be null.
template <size_t N>
void put_bytes(uint8_t (&buffer)[N], uint32_t& length, const uint8_t* data, size_t size) {
    length = static_cast<uint32_t>(size < N ? size : N);
    if (length > 0)
        std::memcpy(buffer, data, length);
}

// Takes ownership of the text: it is copied and released with PORT_Free, so the caller must not
// use the pointer afterwards. Null becomes an empty string, which the "(empty)" checks in
// fill_common rely on.
std::string take_nss_text(char* text) {
    std::string result = text != nullptr ? text : "";
    if (text != nullptr)
        PORT_Free(text);
    return result;
}

struct ArenaDeleter {
    void operator()(PLArenaPool* arena) const { PORT_FreeArena(arena, PR_FALSE); }
};
using Arena = std::unique_ptr<PLArenaPool, ArenaDeleter>;

// The user principal name (first, and ending the walk) and the first
// e-mail name before it, from the subject alternative name.
void walk_alt_names(CERTCertificate* cert, std::string& upn, std::string& altEmail) {
    SECItem encoded = {siBuffer, nullptr, 0};
    if (CERT_FindCertExtension(cert, SEC_OID_X509_SUBJECT_ALT_NAME, &encoded) != SECSuccess)
        return;
    Arena arena(PORT_NewArena(kAltNameArenaSize));
    if (arena) {
        CERTGeneralName* first = CERT_DecodeAltNameExtension(arena.get(), &encoded);
        // The decoded names form a ring, so the walk ends when it is back at the first one; the
        // null test covers a failed decode.
        CERTGeneralName* name = first;
        while (name != nullptr) {
            if (name->type == certOtherName) {
                const SECItem& oid = name->name.OthName.oid;
                const SECItem& value = name->name.OthName.name;
                // The length is compared before the bytes, so memcmp stays within both arrays. The
                // first two bytes of the value are left out of the name, hence the demand for more
                // than two: a 7-byte value gives 5 characters.
                if (oid.len == sizeof kUpnOid && std::memcmp(oid.data, kUpnOid, oid.len) == 0 &&
                    value.len > 2) {
                    upn.assign(reinterpret_cast<const char*>(value.data) + 2, value.len - 2);
                    break;
                }
            } else if (name->type == certRFC822Name && altEmail.empty()) {
                altEmail.assign(reinterpret_cast<const char*>(name->name.other.data),
                                name->name.other.len);
            }
            name = CERT_GetNextGeneralName(name);
            if (name == first)
                break;
        }
    }
    SECITEM_FreeItem(&encoded, PR_FALSE);
}

void fill_authority_key_id(CERTCertificate* cert, CERTIFICATE& record) {
    SECItem encoded = {siBuffer, nullptr, 0};
    if (CERT_FindCertExtension(cert, SEC_OID_X509_AUTH_KEY_ID, &encoded) != SECSuccess)
        return;
    Arena arena(PORT_NewArena(DER_DEFAULT_CHUNKSIZE));
    // The decoded structure lives in the arena, which must therefore last until the put_bytes
    // calls below have copied from it. Without an arena or a valid encoding the function ends with
    // the three authority lengths still 0.
    CERTAuthKeyID* aki = arena ? CERT_DecodeAuthKeyID(arena.get(), &encoded) : nullptr;
    SECITEM_FreeItem(&encoded, PR_FALSE);
    if (aki == nullptr)
        return;
    // Issuer name and serial number identify a certificate only as a pair, so both are stored or
    // neither. Just the first name of the issuer list is looked at, and only when it is a
    // directory name. The key id is stored independently of them.
    const CERTGeneralName* issuer = aki->authCertIssuer;
    if (issuer != nullptr && issuer->type == certDirectoryName &&
        issuer->derDirectoryName.len != 0 && aki->authCertSerialNumber.len != 0) {
        put_bytes(record.authIssuerDer, record.authIssuerDerLen, issuer->derDirectoryName.data,
                  issuer->derDirectoryName.len);
        put_bytes(record.authSerial, record.authSerialLen, aki->authCertSerialNumber.data,
                  aki->authCertSerialNumber.len);
    }
    put_bytes(record.authKeyId, record.authKeyIdLen, aki->keyID.data, aki->keyID.len);
}

// Gives for example "05.03.2031 14:07" in the local time zone; a time that cannot be broken down
// leaves the text empty.
std::string local_time_text(time_t t) {
    struct tm local;
    char text[64] = "";
    if (localtime_r(&t, &local) != nullptr)
        strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local);
    return text;
}

// The parts every record of a certificate carries: DER, nickname, names,
// end of validity and the fixed-buffer tail.
void fill_common(CERTCertificate* cert, time_t notAfter, CERTIFICATE& record) {
    // The DER is not cut here because both listing functions call fits_record first; the other
    // fixed buffers may hold a shortened value.
    put_bytes(record.der, record.derLen, cert->derCert.data, cert->derCert.len);
    record.nickname = cert->nickname != nullptr ? cert->nickname : "";
    record.cn = take_nss_text(CERT_GetCommonName(&cert->subject));
    if (record.cn.empty())
        record.cn = "(empty)";
    record.ou = take_nss_text(CERT_GetOrgUnitName(&cert->subject));
    record.issuerCN = take_nss_text(CERT_GetCommonName(&cert->issuer));
    if (record.issuerCN.empty())
        record.issuerCN = "(empty)";
    record.notAfterText = local_time_text(notAfter);
    put_bytes(record.serial, record.serialLen, cert->serialNumber.data, cert->serialNumber.len);

    SECItem ski = {siBuffer, nullptr, 0};
    // Without this extension the length stays 0, and CalcUniqCertId then hashes issuer and serial
    // alone.
    if (CERT_FindSubjectKeyIDExtension(cert, &ski) == SECSuccess) {
        put_bytes(record.subjectKeyId, record.subjectKeyIdLen, ski.data, ski.len);
        SECITEM_FreeItem(&ski, PR_FALSE);
    }
    put_bytes(record.issuerDer, record.issuerDerLen, cert->derIssuer.data, cert->derIssuer.len);
    fill_authority_key_id(cert, record);
}

// The UPN from the alternative names, else from cn and the reversed dc (set
// before); the first e-mail alternative name is returned.
std::string fill_upn(CERTCertificate* cert, CERTIFICATE& record) {
    std::string altEmail;
    walk_alt_names(cert, record.upn, altEmail);
    if (record.upn.empty()) {
        record.upn = getPrefixUntilAt(record.cn);
        const std::string domain = reverseDomainOrder(record.dc);
        if (!domain.empty())
            record.upn += "@" + domain;
    }
    return altEmail;
}

void fill_record(CERTCertificate* cert, time_t notAfter, CERTIFICATE& record) {
    fill_common(cert, notAfter, record);
    // The domain components must be set before fill_upn, which reads them for its fallback. The
    // address found by NSS in the certificate wins over the alternative name that fill_upn
    // returns.
    record.dc = GetDNsFromCert(&cert->subject);
    record.email = take_nss_text(CERT_GetCertEmailAddress(&cert->subject));
    const std::string altEmail = fill_upn(cert, record);
    if (record.email.empty())
        record.email = altEmail;
}

// A certificate authority's record: no e-mail and no id; the domain
// components as NSS gives them.
void fill_root_record(CERTCertificate* cert, time_t notAfter, CERTIFICATE& record) {
    fill_common(cert, notAfter, record);
    record.dc = take_nss_text(CERT_GetDomainComponentName(&cert->subject));
    fill_upn(cert, record);
}

// Whether the certificate's DER fits a record; a line in the log when not.
bool fits_record(CERTCertificate* cert) {
    // A shortened DER could not be decoded again, so such a certificate is left out as a whole:
    // 8192 bytes still pass, 8193 do not.
    if (cert->derCert.len <= CERTIFICATE::kDerSize)
        return true;
    LOG_LINE("Certificate \"%s\" skipped: its DER of %u bytes exceeds %u bytes",
             cert->nickname != nullptr ? cert->nickname : "", static_cast<unsigned>(cert->derCert.len),
             static_cast<unsigned>(CERTIFICATE::kDerSize));
    return false;
}

// Valid now by the listing's rules, with dates that convert.
bool valid_now(CERTCertificate* cert, time_t now, time_t& notAfter) {
    // The caller's notAfter is set even when the answer is false, so it means something only after
    // true.
    notAfter = toTime_t(cert->validity.notAfter);
    const time_t notBefore = toTime_t(cert->validity.notBefore);
    return notAfter != -1 && notBefore != -1 && IsValidAt(notBefore, notAfter, now);
}

bool copy_file_private(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_NOFOLLOW makes the open fail when the target name is a symbolic link. The mode given here
    // counts only for a new file and is reduced by the umask, so fchmod sets 0600 again for a file
    // that already existed.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = ::fchmod(out, 0600) == 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!write_all(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // The close comes first in the expression so that it also runs after a failed copy; an error
    // it reports counts as a failure, since a delayed write error can show up there.
    return ::close(out) == 0 && ok;
}

bool make_private_dir(const std::string& path) {
    // An existing entry is accepted at first, then lstat turns away a file or a symbolic link of
    // that name. The chmod brings an older folder, or one made under a strict umask, to 0700.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return ::chmod(path.c_str(), 0700) == 0;
}

bool make_private_dirs(const std::string& path) {
    bool ok = true;
    // The search starts at 1 to step over the root slash. For "/home/u/.pki/nssdb" it tests
    // "/home", "/home/u" and "/home/u/.pki"; parents that exist keep their modes, while the last
    // folder is set to 0700 in any case.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        struct stat st;
        if (::stat(parent.c_str(), &st) == 0)
            continue;
        ok = make_private_dir(parent) && ok;
    }
    return make_private_dir(path) && ok;
}

bool copy_tree(const std::string& source, const std::string& target) {
    DIR* dir = ::opendir(source.c_str());
    if (dir == nullptr)
        return false;
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        // This also drops "." and "..", without which the recursion would not end.
        if (entry->d_name[0] == '.')
            continue;
        const std::string from = source + "/" + entry->d_name;
        const std::string to = target + "/" + entry->d_name;
        struct stat st;
        if (::stat(from.c_str(), &st) != 0) {
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            // ok stands last so that the work is still done after an earlier failure; placed
            // first, it would stop the copying at the first error. Entries that are neither folder
            // nor regular file are passed over without affecting the result.
            ok = make_private_dir(to) && copy_tree(from, to) && ok;
        } else if (S_ISREG(st.st_mode)) {
            ok = copy_file_private(from, to) && ok;
        }
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

CERTIFICATE::~CERTIFICATE() {
    Wipe();
}

void CERTIFICATE::Wipe() {
    // Through a volatile pointer, so that the compiler keeps the stores of
    // a record that is about to be freed.
    auto zero = [](void* p, size_t n) {
        volatile uint8_t* bytes = static_cast<volatile uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = 0;
    };
    // Ties each buffer to its length, so that the loop below cannot clear one and leave the other.
    // A new fixed buffer needs its own row here.
    struct Part {
        uint8_t* bytes;
        size_t size;
        uint32_t* length;
    };
    const Part parts[] = {
        {der, sizeof der, &derLen},
        {serial, sizeof serial, &serialLen},
        {issuerDer, sizeof issuerDer, &issuerDerLen},
        {subjectKeyId, sizeof subjectKeyId, &subjectKeyIdLen},
        {authIssuerDer, sizeof authIssuerDer, &authIssuerDerLen},
        {authSerial, sizeof authSerial, &authSerialLen},
        {authKeyId, sizeof authKeyId, &authKeyIdLen},
    };
    for (const Part& part : parts) {
        zero(part.bytes, part.size);
        *part.length = 0;
    }
    for (std::string* text : {&nickname, &cn, &ou, &dc, &upn}) {
        // The characters are zeroed before clear, which only sets the size to 0 and would leave
        // them in memory.
        zero(text->data(), text->size());
        text->clear();
    }
}

std::string CERTIFICATE::GetSubjInfo() const {
    std::string result;
    // Commas go in front of an item once something has been written, so a skipped field leaves no
    // stray comma: cn "ws1", an empty ou and dc "corp" give "CN":"ws1","DC":"corp".
    auto item = [&result](const char* tag, const std::string& value) {
        if (value.empty())
            return;
        if (!result.empty())
            result += ",";
        result += "\"";
        result += tag;
        result += "\":\"" + value + "\"";
    };
    item("CN", cn);
    item("OU", ou);
    item("DC", dc);
    return result;
}

bool IsListedTrust(unsigned sslFlags, unsigned emailFlags, unsigned objectSigningFlags) {
    // Words of 0x40, 0x40, 0x40 are listed, and so are 0, 0, 0; a mix such as 0x40, 0, 0x40 is
    // not.
    if (sslFlags == 0 && emailFlags == 0 && objectSigningFlags == 0)
        return true;
    return (sslFlags & kUserTrustBit) && (emailFlags & kUserTrustBit) &&
           (objectSigningFlags & kUserTrustBit);
}

bool IsValidAt(time_t notBefore, time_t notAfter, time_t now) {
    if (now < 0)
        now = 0;
    // Both ends are inclusive. Since now is at least 0 here, a notAfter of -1 fails the first
    // test, while a notBefore of -1 needs the explicit test against 0.
    return notAfter >= now && notBefore >= 0 && notBefore <= now;
}

int CalcUniqCertId(void* cert, unsigned char* id32) {
    if (cert == nullptr)
        return -1;
    const CERTIFICATE& c = *static_cast<const CERTIFICATE*>(cert);
    // The lengths are bounded by their arrays before use, so at most 512 + 25 + 100 = 637 bytes
    // are joined.
    const uint32_t issuerLen = std::min<uint32_t>(c.issuerDerLen, sizeof c.issuerDer);
    const uint32_t serialLen = std::min<uint32_t>(c.serialLen, sizeof c.serial);
    const uint32_t skiLen = std::min<uint32_t>(c.subjectKeyIdLen, sizeof c.subjectKeyId);
    // The extra byte keeps the allocation non-empty when all three parts are missing; it is not
    // hashed. An issuer of 90, a serial of 16 and a key id of 20 bytes allocate 127 and hash 126.
    std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[issuerLen + serialLen + skiLen + 1]);
    if (!input)
        return -2;
    uint8_t* p = input.get();
    // The parts are joined without separators, and their order is part of the id: changing it
    // would give the same certificate another id, and CreatePKCS7 looks certificates up by id.
    std::memcpy(p, c.issuerDer, issuerLen);
    std::memcpy(p + issuerLen, c.serial, serialLen);
    std::memcpy(p + issuerLen + serialLen, c.subjectKeyId, skiLen);
    Hash3411Context ctx;
    Hash3411Open(&ctx);
    Hash3411(&ctx, p, static_cast<int32_t>(issuerLen + serialLen + skiLen));
    Hash3411Close(&ctx, id32);
    return 0;
}

std::string NssSeedDirectory() {
    char value[4096] = "";
    if (Registry_RegGetValueString(installDir, "NssSeedDir", value, sizeof value) == 1 &&
        value[0] != '\0')
        return value;
    return kDefaultNssSeedDir;
}

bool SeedNssDatabase(const std::string& source, const std::string& target) {
    // copy_tree adds its own slash, so trailing ones are removed; the size test keeps a plain "/"
    // intact.
    std::string from = source;
    while (from.size() > 1 && from.back() == '/')
        from.pop_back();
    // The folders are made before the copy, which needs the target to exist. The result is kept
    // aside so that the copy is tried even when a folder step failed.
    const bool made = make_private_dirs(target);
    return copy_tree(from, target) && made;
}

int InitNSSEngine() {
    // sysconf gives -1 when the system names no limit, and the default size is used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = kDefaultPwBufSize;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (!buffer) {
        LOG_LINE("Error allocate memory: buf");
        NSS_LOAD_RESULT = -3;
        return -3;
    }
    struct passwd entry;
    struct passwd* found = nullptr;
    int err = ::getpwuid_r(::getuid(), &entry, buffer.get(), static_cast<size_t>(size), &found);
    // ERANGE means the buffer was too small. Starting from 16384 it doubles up to 1048576, which
    // is the last size tried; if that is still too small, found stays null and the result is -4.
    while (err == ERANGE && size < (1 << 20)) {
        size *= 2;
        buffer.reset(new (std::nothrow) char[static_cast<size_t>(size)]);
        if (!buffer) {
            LOG_LINE("Error allocate memory: buf");
            NSS_LOAD_RESULT = -3;
            return -3;
        }
        err = ::getpwuid_r(::getuid(), &entry, buffer.get(), static_cast<size_t>(size), &found);
    }
    // getpwuid_r reports a missing user as a null entry with error 0, so the two cases are told
    // apart only for the log.
    if (found == nullptr) {
        if (err != 0)
            LOG_LINE("Error getpwnam_r %i\n", err);
        else
            LOG_LINE("Homedir not found");
        NSS_LOAD_RESULT = -4;
        return -4;
    }
    // pw_dir points into buffer, so the path has to be built before buffer goes out of scope.
    snprintf(NSS_CERTSTORE_PATH, sizeof NSS_CERTSTORE_PATH, "%s/%s", found->pw_dir, ".pki/nssdb");
    LOG_LINE("%s", NSS_CERTSTORE_PATH);
    NSS_LOAD_RESULT = 0;
    return 0;
}

int GetCertificates() {
    LOG_LINE("Searching available certificates");
    // call_once discards the return value, so the outcome travels through NSS_LOAD_RESULT. A
    // failure is returned normally rather than thrown, which makes it count as done: later calls
    // get the same code without another try.
    std::call_once(onceFlag, InitNSSEngine);
    if (NSS_LOAD_RESULT != 0)
        return NSS_LOAD_RESULT;

    struct stat st;
    // The result of the seeding is not examined; whether the store can be used shows in the
    // listing that follows.
    if (::stat(NSS_CERTSTORE_PATH, &st) != 0 || !S_ISDIR(st.st_mode))
        SeedNssDatabase(NssSeedDirectory(), NSS_CERTSTORE_PATH);

    std::vector<CERTIFICATE> listed;
    const int rc = ListAllCertsFromDefaultStore(NSS_CERTSTORE_PATH, listed);
    if (rc == 0) {
        // The ids are computed while the records are still private to this call, so readers are
        // not kept waiting for the hashing.
        for (CERTIFICATE& cert : listed)
            CalcUniqCertId(&cert, cert.id);
    }
    const size_t count = listed.size();
    {
        // The lock covers only the swap. It also takes place after a failed listing, so records of
        // an earlier run do not stay behind.
        std::lock_guard<std::mutex> lock(g_mx_Certificates);
        g_CERTIFICATES.swap(listed);
    }
    // After the swap this holds the previous records; they are wiped and freed here, outside the
    // lock.
    listed.clear();
    if (rc != 0) {
        LOG_LINE("Error get certs from store: %i", rc);
        return -1;
    }
    LOG_LINE("%lu certificates found!", static_cast<unsigned long>(count));
    return 0;
}

int ListAllCertsFromDefaultStore(const char* dbDir, std::vector<CERTIFICATE>& out) {
    out.clear();  // each record wipes itself

    // NSS keeps its state for the whole process, so the lock spans everything from opening to
    // shutdown; otherwise another thread could shut NSS down in the middle of the listing.
    std::lock_guard<std::mutex> lock(NssProcessMutex());
    NssInitNsprOnce();
    const SECStatus init =
        NSS_Initialize(SECU_ConfigDirectory(dbDir), "", "", "secmod.db", 0);
    if (init != SECSuccess) {
        SECU_PrintPRandOSError("");
        return init;
    }

    // Stays -1 when there is no database handle or no internal key slot, so that case still passes
    // through the cleanup below.
    int result = -1;
    CERTCertDBHandle* handle = CERT_GetDefaultCertDB();
    PK11SlotInfo* slot = PK11_GetInternalKeySlot();
    if (handle != nullptr && slot != nullptr) {
        SECItem extension = {siBuffer, nullptr, 0};
        secuPWData pwdata = {secuPWData::PW_NONE, nullptr};
        result = listCerts(handle, nullptr, nullptr, slot, 0, 0, &extension, &pwdata, out);
    }
    // The slot reference must go before NSS_Shutdown, which reports failure while objects are
    // still referenced.
    if (slot != nullptr)
        PK11_FreeSlot(slot);
    if (NSS_Shutdown() != SECSuccess) {
        SECU_PrintError("", "NSS shutdown:");
        result = -1;
    }
    return result;
}

int listCerts(CERTCertDBHandle* handle, const char* name, const char* email,
              PK11SlotInfo* slot, int raw, int ascii, SECItem* extension,
              void* pwArg, std::vector<CERTIFICATE>& out) {
    // raw, ascii, extension and pwArg matter only to this printing branch, which leaves out
    // untouched.
    if (name != nullptr || email != nullptr)
        return listNamedCerts(handle, name, email, raw, ascii, extension, pwArg);
    CERTCertList* list = PK11_ListCertsInSlot(slot);
    if (list == nullptr)
        return -1;

    time_t now = ::time(nullptr);
    for (CERTCertListNode* node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list);
         node = CERT_LIST_NEXT(node)) {
        CERTCertificate* cert = node->cert;
        CERTCertTrust trust;
        // Unreadable trust is treated as three zero words, which IsListedTrust accepts, so such a
        // certificate stays in the listing.
        if (CERT_GetCertTrust(cert, &trust) != SECSuccess)
            std::memset(&trust, 0, sizeof trust);
        if (!IsListedTrust(trust.sslFlags, trust.emailFlags, trust.objectSigningFlags))
            continue;
        time_t notAfter = 0;
        if (!valid_now(cert, now, notAfter) || !fits_record(cert))
            continue;
        // Built on the heap because a record takes more than 9 KB, which is a lot for a stack
        // frame.
        auto record = std::make_unique<CERTIFICATE>();
        fill_record(cert, notAfter, *record);
        // CERTIFICATE declares its copy operations and so has no move: push_back copies, as does
        // the vector when it grows, and the destructor wipes the record left behind.
        out.push_back(*record);
    }
    CERT_DestroyCertList(list);
    return 0;
}

std::vector<CERTIFICATE> listRootCerts(const char* dbDir) {
    std::vector<CERTIFICATE> roots;
    std::lock_guard<std::mutex> lock(NssProcessMutex());
    NssInitNsprOnce();
    if (NSS_Initialize(SECU_ConfigDirectory(dbDir), "", "", "secmod.db", 0) != SECSuccess) {
        SECU_PrintPRandOSError("");
        NSS_Shutdown();
        return roots;
    }
    // Asks all tokens, where listCerts looks at a single slot.
    if (CERTCertList* list = PK11_ListCerts(PK11CertListAll, nullptr)) {
        const time_t now = ::time(nullptr);
        for (CERTCertListNode* node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list);
             node = CERT_LIST_NEXT(node)) {
            CERTCertificate* cert = node->cert;
            CERTCertTrust trust;
            // Unlike in listCerts, a certificate whose trust cannot be read is left out, since
            // being an authority has to be stated by the SSL trust bit.
            if (CERT_GetCertTrust(cert, &trust) != SECSuccess ||
                (trust.sslFlags & CERTDB_VALID_CA) == 0)
                continue;
            time_t notAfter = 0;
            if (!valid_now(cert, now, notAfter) || !fits_record(cert))
                continue;
            auto record = std::make_unique<CERTIFICATE>();
            fill_root_record(cert, notAfter, *record);
            roots.push_back(*record);
        }
        // The list holds references to its certificates and has to be released before the shutdown
        // below.
        CERT_DestroyCertList(list);
    }
    // A failed shutdown is only reported; the records are copies and are returned all the same.
    if (NSS_Shutdown() != SECSuccess)
        SECU_PrintError("", "NSS shutdown:");
    return roots;
}
