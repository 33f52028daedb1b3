/*
 * Signs and verifies PKCS#7 messages and reads certificate fields, each call inside its own
 * NssSession, which holds the process lock from before NSS opens until after it shuts down. The
 * signers share a path: prepare finds the certificate and allocates the buffers, NSS builds the
 * content info, and encode drives the encoder, whose pieces SignOut collects. The verifiers start
 * from decode_signed instead. NSS objects are held by owning pointers in an inner block, because
 * they must be released before NSS_Shutdown, which fails while certificates are still referenced.
 */
#include "p7sign.h"

#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>

#include <cert.h>
#include <certdb.h>
#include <hasht.h>
#include <sechash.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secerr.h>
#include <secitem.h>
#include <secpkcs7.h>
#include <secport.h>

#include "nss_lock.h"
#include "p7sign_seam.h"
#include "secutil.h"

namespace {

constexpr const char* kProgName = "ZorvNSS lib";
constexpr const char* kVerifyName = "ZorvNSS";

// Null means NSS's own function. Only the detached signer goes through this pointer; the attached
// one calls NSS directly. It is atomic because it is set without the NSS lock.
std::atomic<CreateSignedDataFn> g_createSignedData{nullptr};

SEC_PKCS7ContentInfo* create_signed_data(CERTCertificate* cert, SECCertUsage usage,
                                         CERTCertDBHandle* db, SECOidTag digestAlg,
                                         SECItem* digest) {
    CreateSignedDataFn fn = g_createSignedData.load();
    if (fn == nullptr)
        fn = SEC_PKCS7CreateSignedData;
    return fn(cert, usage, db, digestAlg, digest, nullptr, nullptr);
}

// NSS opened on the database for one call, under the NSS lock; shut down
// (with the "NSS shutdown:" report) when the call ends.
class NssSession {
public:
    // Taking the lock comes first, so no other session can open or shut down NSS meanwhile. The
    // mutex is not recursive: a thread that holds a session must not start a second one.
    NssSession(const char* dbDir, bool readWrite) : lock_(NssProcessMutex()) {
        NssInitNsprOnce();
        const char* dir = SECU_ConfigDirectory(dbDir);
        status_ = readWrite ? NSS_Initialize(dir, "", "", "secmod.db", 0) : NSS_Init(dir);
    }
    ~NssSession() { Shutdown(); }
    NssSession(const NssSession&) = delete;
    NssSession& operator=(const NssSession&) = delete;

    bool ok() const { return status_ == SECSuccess; }
    int status() const { return status_; }
    // False when NSS could not be shut down (reported).
    bool Shutdown() {
        if (status_ != SECSuccess)
            return true;
        // Cleared before the shutdown, so that the destructor after an explicit call does not shut
        // NSS down twice. From here on ok() is false, but the lock is held until the object is
        // destroyed.
        status_ = SECFailure;
        if (NSS_Shutdown() != SECSuccess) {
            SECU_PrintError(kProgName, "NSS shutdown:");
            return false;
        }
        return true;
    }

private:
    std::lock_guard<std::mutex> lock_;
    int status_ = SECFailure;
};

struct ItemDeleter {
    void operator()(SECItem* item) const { SECITEM_FreeItem(item, PR_TRUE); }
};
using Item = std::unique_ptr<SECItem, ItemDeleter>;

struct CertDeleter {
    void operator()(CERTCertificate* cert) const { CERT_DestroyCertificate(cert); }
};
using Cert = std::unique_ptr<CERTCertificate, CertDeleter>;

struct ContentDeleter {
    void operator()(SEC_PKCS7ContentInfo* info) const { SEC_PKCS7DestroyContentInfo(info); }
};
using Content = std::unique_ptr<SEC_PKCS7ContentInfo, ContentDeleter>;

// Null when the allocation fails. With len 0 `data` may be null, as nothing is copied.
Item copy_item(const void* data, unsigned len) {
    Item item(SECITEM_AllocItem(nullptr, nullptr, len));
    if (item && len > 0)
        memcpy(item->data, data, len);
    return item;
}

// SHA-256 of the item into a 64-byte item (32 bytes used); the two codes are
// returned when the item or the hash context cannot be made.
int sha256(const SECItem& data, Item& digest, int noItem, int noContext) {
    digest.reset(SECITEM_AllocItem(nullptr, nullptr, 64));
    if (!digest)
        return noItem;
    const SECHashObject* hash = HASH_GetHashObject(HASH_AlgSHA256);
    void* ctx = hash != nullptr ? hash->create() : nullptr;
    if (ctx == nullptr)
        return noContext;
    unsigned got = 0;
    hash->begin(ctx);
    // The context must go through begin, update and end in this order; destroy with PR_TRUE also
    // frees the context itself.
    hash->update(ctx, data.data, data.len);
    hash->end(ctx, digest->data, &got, 64);
    hash->destroy(ctx, PR_TRUE);
    // Cuts the length from 64 to the 32 bytes written; otherwise the unused half would count as
    // part of the digest.
    digest->len = got;
    return 0;
}

// Decodes a PKCS#7 that must be signed data; null (reported) otherwise.
Content decode_signed(char* pkcs7, unsigned len) {
    // The decoder works on a copy that is freed on return, while the content info owns its own
    // memory. A failed copy or decode gives null without a message; only content that is not
    // signed is reported here.
    Item input = copy_item(pkcs7, len);
    if (!input)
        return nullptr;
    Content info(SEC_PKCS7DecodeItem(input.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr));
    if (!info)
        return nullptr;
    if (!SEC_PKCS7ContentIsSigned(info.get())) {
        SECU_PrintError(kProgName, "Signature is pkcs7 data, but not signed.\n");
        return nullptr;
    }
    return info;
}

// What both signers need once NSS is open: the database, the certificate
// and the NSS items of input and output. 0, or -1 (reported for the
// attached form when the certificate is missing).
struct SignJob {
    // Belongs to NSS and is not released here, unlike the other members.
    CERTCertDBHandle* db = nullptr;
    Cert cert;
    Item input;
    Item output;
};

int prepare(SignJob& job, const char* nickname, const char* data, unsigned len,
            const unsigned* outLen, bool reportMissing) {
    job.db = CERT_GetDefaultCertDB();
    if (job.db == nullptr || nickname == nullptr || outLen == nullptr)
        return -1;
    // The lookup returns a reference that job.cert must drop before NSS shuts down.
    job.cert.reset(CERT_FindCertByNickname(job.db, nickname));
    if (!job.cert) {
        if (reportMissing)
            SECU_PrintError(kProgName, "the corresponding cert for key \"%s\" does not exist",
                            nickname);
        return -1;
    }
    // Null data becomes an empty item instead of an error here; the signers reject it afterwards
    // with their own code, so a missing certificate is noticed first.
    job.input = copy_item(data, data != nullptr ? len : 0);
    // The working buffer has exactly the caller's capacity, so what does not fit here would not
    // fit in `out` either. Capacity 0 is accepted without a buffer and ends as an overflow once
    // the encoder writes.
    job.output.reset(SECITEM_AllocItem(nullptr, nullptr, *outLen));
    if (!job.input || (*outLen > 0 && !job.output))
        return -1;
    if (job.output && job.output->data)
        memset(job.output->data, 0, job.output->len);
    return 0;
}

// Encodes into the job's output; on success copies it to out and sets
// *outLen. The encoder's status and the collector's overflow flag.
SECStatus encode(SignJob& job, SEC_PKCS7ContentInfo* info, secuPWData* pwdata, char* out,
                 unsigned* outLen, bool& overflow) {
    // SignOut returns nothing and so cannot stop the encoder: rv may be SECSuccess although the
    // output did not fit, and callers must check both. `out` and *outLen change only when the
    // whole signature is there.
    SignOutCollector collector = {job.output ? job.output->data : nullptr, *outLen, 0, false};
    const SECStatus rv = SEC_PKCS7Encode(info, SignOut, &collector, nullptr, nullptr, pwdata);
    overflow = collector.overflow;
    if (rv == SECSuccess && !overflow) {
        if (collector.written > 0)
            memcpy(out, collector.buffer, collector.written);
        *outLen = collector.written;
    }
    return rv;
}

void print_verify_error() {
    SECU_PrintError(kVerifyName, "problem verifying signature");
}

// True when the session's database opened; otherwise NSS's error is printed.
bool opened(const NssSession& nss) {
    if (nss.ok())
        return true;
    SECU_PrintPRandOSError(kProgName);
    return false;
}

}  // namespace

void SetCreateSignedDataForTest(CreateSignedDataFn fn) {
    g_createSignedData.store(fn);
}

void SignOut(void* arg, const char* buf, unsigned long len) {
    SignOutCollector* out = static_cast<SignOutCollector*>(arg);
    if (out == nullptr || out->overflow || len == 0)
        return;
    // `written` never exceeds `capacity`, so the subtraction cannot wrap. With capacity 1000, a
    // piece of 600 fits and a following 500 does not, as 400 are left. From then on even a small
    // piece is dropped, so the output can never have a gap.
    if (out->buffer != nullptr && len <= out->capacity - out->written) {
        memcpy(out->buffer + out->written, buf, len);
        out->written += static_cast<unsigned>(len);
    } else {
        out->overflow = true;
    }
}

int CreateDetachedPKCS7(const char* dbDir, const char* nickname, char* data, unsigned len,
                        char* out, unsigned* outLen, const char* password) {
    secuPWData pwdata = {secuPWData::PW_NONE, nullptr};
    // Only the pointer is stored, so the password must stay valid until encoding is over; encode
    // passes pwdata on to NSS.
    if (password != nullptr)
        pwdata = {secuPWData::PW_PLAINTEXT, const_cast<char*>(password)};

    NssSession nss(dbDir, false);
    if (!opened(nss))
        return nss.status();
    PK11_SetPasswordFunc(SECU_GetModulePassword);

    int result = 0;
    {
        // The block ends the job, the digest and the content info before nss.Shutdown() runs. The
        // early returns keep the same order: these locals go first, then the session's destructor
        // shuts NSS down.
        SignJob job;
        if (prepare(job, nickname, data, len, outLen, false) != 0)
            return -1;
        if (data == nullptr || len == 0)
            return P7SIGN_DETACHED_NO_DATA;
        Item digest;
        result = sha256(*job.input, digest, P7SIGN_DETACHED_NO_DIGEST_ITEM,
                        P7SIGN_DETACHED_NO_DIGEST_CONTEXT);
        if (result != 0)
            return result;
        // Passing a ready digest is what makes the signature detached: the content itself is not
        // handed to NSS.
        Content info(create_signed_data(job.cert.get(), certUsageSSLClient, job.db,
                                        SEC_OID_SHA256, digest.get()));
        if (!info) {
            const int code = PORT_GetError();
            // No signed data is a failure even when NSS named no error.
            return code != 0 ? code : P7SIGN_DETACHED_NO_SIGNED_DATA;
        }
        if (SEC_PKCS7IncludeCertChain(info.get(), job.db) != SECSuccess)
            return P7SIGN_DETACHED_NO_CHAIN;
        bool overflow = false;
        const SECStatus rv = encode(job, info.get(), &pwdata, out, outLen, overflow);
        // An overflow is reported ahead of the encoder's status, so the caller can tell a small
        // buffer from a failed signing.
        result = overflow ? P7SIGN_DOES_NOT_FIT
                          : (rv != SECSuccess ? P7SIGN_DETACHED_SIGNING_FAILED : 0);
    }
    nss.Shutdown();
    return result;
}

int CreateAttachedPKCS7(const char* dbDir, const char* nickname, char* data, unsigned len,
                        char* out, unsigned* outLen) {
    secuPWData pwdata = {secuPWData::PW_NONE, nullptr};
    NssSession nss(dbDir, false);
    if (!opened(nss))
        return nss.status();
    PK11_SetPasswordFunc(SECU_GetModulePassword);

    int result = 0;
    {
        SignJob job;
        if (prepare(job, nickname, data, len, outLen, true) != 0)
            return -1;
        if (data == nullptr || len == 0)
            return P7SIGN_ATTACHED_NO_DATA;
        // With a null digest NSS computes the SHA-512 itself from the content, which therefore has
        // to be set before encoding.
        Content info(SEC_PKCS7CreateSignedData(job.cert.get(), certUsageSSLClient, job.db,
                                               SEC_OID_SHA512, nullptr, nullptr, nullptr));
        if (!info)
            return P7SIGN_ATTACHED_NO_SIGNED_DATA;
        if (SEC_PKCS7SetContent(info.get(), reinterpret_cast<const char*>(job.input->data),
                                job.input->len) != SECSuccess)
            return P7SIGN_ATTACHED_NO_CONTENT;
        if (SEC_PKCS7IncludeCertChain(info.get(), job.db) != SECSuccess)
            return P7SIGN_ATTACHED_NO_CHAIN;
        bool overflow = false;
        const SECStatus rv = encode(job, info.get(), &pwdata, out, outLen, overflow);
        // Unlike the detached form, an overflow and an encoder failure share one code here.
        result = (rv != SECSuccess || overflow) ? P7SIGN_ATTACHED_ENCODING_FAILED : 0;
    }
    nss.Shutdown();
    return result;
}

int VerifyAttachedPKCS7(const char* dbDir, char* pkcs7, unsigned len, char* out,
                        unsigned* outLen) {
    NssSession nss(dbDir, false);
    if (!opened(nss))
        return nss.status();
    int result = 0;
    {
        Content info = decode_signed(pkcs7, len);
        if (!info)
            return -1;
        // PR_FALSE: certificates that come with the message are not kept in the database.
        if (!SEC_PKCS7VerifySignature(info.get(), certUsageSSLServer, PR_FALSE)) {
            print_verify_error();
            result = -1;
        }
        // The content belongs to `info` and must be copied before the block ends. Without content,
        // `out` and *outLen stay as they were; a buffer that is null or too small turns the result
        // into -1.
        const SECItem* content = SEC_PKCS7GetContent(info.get());
        if (content != nullptr && content->len != 0) {
            if (out != nullptr && outLen != nullptr && *outLen >= content->len) {
                memcpy(out, content->data, content->len);
                *outLen = content->len;
            } else {
                result = -1;
            }
        }
    }
    // A failed shutdown fails the verification too, while the signers only report it.
    if (!nss.Shutdown())
        result = -1;
    return result;
}

int VerifyDetachedPKCS7(const char* dbDir, char* data, unsigned dataLen, char* pkcs7,
                        unsigned pkcs7Len) {
    NssSession nss(dbDir, false);
    if (!opened(nss))
        return nss.status();
    int result = 0;
    {
        Content info = decode_signed(pkcs7, pkcs7Len);
        if (!info)
            return -1;
        // The digest is rebuilt from the data, with null data counting as empty input. It is
        // always SHA-256, the algorithm CreateDetachedPKCS7 signs with, so a signature over
        // another digest does not verify.
        Item input = copy_item(data, data != nullptr ? dataLen : 0);
        Item digest;
        if (!input || sha256(*input, digest, -1, -1) != 0) {
            result = -1;
        } else if (!SEC_PKCS7VerifyDetachedSignature(info.get(), certUsageSSLServer, digest.get(),
                                                     HASH_AlgSHA256, PR_FALSE)) {
            print_verify_error();
            result = -1;
        }
    }
    if (!nss.Shutdown())
        result = -1;
    return result;
}

int GetCertificateInfo(const char* dbDir, const char* nickname, unsigned char* serial,
                       unsigned* serialLen, unsigned char* issuerDer, unsigned* issuerDerLen,
                       unsigned char* subjectKeyId, unsigned* subjectKeyIdLen,
                       unsigned char* authIssuerDer, unsigned* authIssuerDerLen,
                       unsigned char* authKeyId, unsigned* authKeyIdLen) {
    // The capacities are saved before the lengths are zeroed, so every later exit leaves 0 for
    // what was not read. The order here is serial, subject key, issuer, authority issuer,
    // authority key, which differs from the parameters. All five length pointers must be valid.
    const unsigned capacity[5] = {*serialLen, *subjectKeyIdLen, *issuerDerLen,
                                  *authIssuerDerLen, *authKeyIdLen};
    *serialLen = *subjectKeyIdLen = *issuerDerLen = *authIssuerDerLen = *authKeyIdLen = 0;

    NssSession nss(dbDir, true);
    if (!nss.ok())
        return 0;
    {
        CERTCertDBHandle* db = CERT_GetDefaultCertDB();
        Cert cert(db != nullptr && nickname != nullptr ? CERT_FindCertByNickname(db, nickname)
                                                       : nullptr);
        if (!cert)
            return 0;

        SECItem ski = {siBuffer, nullptr, 0};
        const bool hasSki = CERT_FindSubjectKeyIDExtension(cert.get(), &ski) == SECSuccess;
        struct Part {
            const SECItem* value;
            unsigned char* buffer;
            unsigned* length;
            unsigned capacity;
        };
        const SECItem none = {siBuffer, nullptr, 0};
        const Part parts[] = {
            {&cert->serialNumber, serial, serialLen, capacity[0]},
            {hasSki ? &ski : &none, subjectKeyId, subjectKeyIdLen, capacity[1]},
            {&cert->derIssuer, issuerDer, issuerDerLen, capacity[2]},
        };
        for (const Part& part : parts) {
            if (part.value->len == 0)
                continue;
            // An empty field is skipped, but one that is too long ends the loop: a 16-byte serial
            // number with capacity 8 leaves all three lengths at 0. The authority fields below are
            // still tried.
            if (part.value->len > part.capacity)
                break;  // this part and every later one stay unread
            memcpy(part.buffer, part.value->data, part.value->len);
            *part.length = part.value->len;
        }
        // PR_FALSE frees the bytes only, since the SECItem itself is on the stack.
        if (hasSki)
            SECITEM_FreeItem(&ski, PR_FALSE);

        SECItem encoded = {siBuffer, nullptr, 0};
        if (CERT_FindCertExtension(cert.get(), SEC_OID_X509_AUTH_KEY_ID, &encoded) == SECSuccess) {
            PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
            CERTAuthKeyID* aki = arena ? CERT_DecodeAuthKeyID(arena, &encoded) : nullptr;
            if (aki != nullptr) {
                const CERTGeneralName* issuer = aki->authCertIssuer;
                if (issuer != nullptr) {
                    // A directory name has its DER in the name entry itself; for other types the
                    // first raw encoded name is used, or the empty item if there is none. When an
                    // issuer is present the key identifier is not read, even if the issuer name
                    // does not fit.
                    const SECItem& name = issuer->type == certDirectoryName
                                              ? issuer->derDirectoryName
                                              : (aki->DERAuthCertIssuer && aki->DERAuthCertIssuer[0]
                                                     ? *aki->DERAuthCertIssuer[0]
                                                     : none);
                    if (name.len != 0 && name.len <= capacity[3]) {
                        memcpy(authIssuerDer, name.data, name.len);
                        *authIssuerDerLen = name.len;
                    }
                } else if (aki->keyID.len != 0 && aki->keyID.len <= capacity[4]) {
                    memcpy(authKeyId, aki->keyID.data, aki->keyID.len);
                    *authKeyIdLen = aki->keyID.len;
                }
            }
            // `aki` and its names live in the arena, so it may go only after the copies above.
            if (arena)
                PORT_FreeArena(arena, PR_FALSE);
            SECITEM_FreeItem(&encoded, PR_FALSE);
        }
    }
    nss.Shutdown();
    return 0;
}
