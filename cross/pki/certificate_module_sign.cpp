// Client-level signing and verification for the system service: the
// certificate is chosen by its id from the last listing, NSS works on the
// user's database.
#include <stdarg.h>
#include <stdio.h>

#include <cstring>
#include <string>

#include "certauxinfo.h"
#include "certificate_module.h"
#include "common/zorv_log.h"
#include "nss/zorv_nss/nss/p7sign.h"

// Null at start; of the calls here, only the detached signing passes it on.
const char* nss_psswd = nullptr;

namespace {

// A macro, so that __LINE__ and __func__ name the place of the call and not log_format.
#define LOG_LINE(...) log_format(__LINE__, __func__, __VA_ARGS__)

// The attribute lets the compiler check the arguments from the fourth on against the format in the
// third.
__attribute__((format(printf, 3, 4))) void log_format(int line, const char* function,
                                                     const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the message at 1023 bytes and terminates it, so long nicknames shorten the
    // log line only.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    GetLog()->WriteToLogFL(__FILE__, line, function, text);
}

// The nickname of the first listed certificate with that id; false when
// the id is not 32 bytes or no certificate has it.
bool nickname_of(const std::vector<uint8_t>& certId, std::string& nickname) {
    if (certId.size() != 32)
        return false;
    // The nickname is copied out under the lock, because the list may be replaced once the lock is
    // released.
    std::lock_guard<std::mutex> lock(g_mx_Certificates);
    for (const CERTIFICATE& c : g_CERTIFICATES) {
        if (std::memcmp(c.id, certId.data(), 32) == 0) {
            nickname = c.nickname;
            return true;
        }
    }
    return false;
}

}  // namespace

// Signs first, then describes the signer in aux. Returns 51 when the id is not in the last
// listing, the load result when NSS did not start, the signing error as it is, and 80 when aux
// could not be built; otherwise the result of GetCertificateInfo.
int CreatePKCS7(unsigned detached, const std::vector<uint8_t>& certId, void* data, unsigned len,
                char* out, unsigned* outLen, TCertAUXInfoStream_t* aux, int* auxLen) {
    LOG_LINE("Creating PKCS#7");
    CERTIFICATE work;
    std::string nickname;
    if (!nickname_of(certId, nickname))
        return 51;
    // The three public functions share this flag, so the engine is started by whichever runs
    // first. The stored load result is tested on every call, and a failed start keeps being
    // reported.
    std::call_once(onceFlag, InitNSSEngine);
    if (NSS_LOAD_RESULT != 0)
        return NSS_LOAD_RESULT;
    LOG_LINE("Cert alias: %s", nickname.c_str());

    const int rc = detached
                       ? CreateDetachedPKCS7(NSS_CERTSTORE_PATH, nickname.c_str(),
                                             static_cast<char*>(data), len, out, outLen, nss_psswd)
                       : CreateAttachedPKCS7(NSS_CERTSTORE_PATH, nickname.c_str(),
                                             static_cast<char*>(data), len, out, outLen);
    if (rc != 0) {
        LOG_LINE("Error sign data: %i", rc);
        return rc;
    }

    // These lengths are passed by pointer and stored in work after the call, which must happen
    // before buildCertAUXInfo reads the record.
    unsigned serialLen = 25, issuerLen = 512, skiLen = 100, authIssuerLen = 256, authKeyIdLen = 25;
    const int info = GetCertificateInfo(NSS_CERTSTORE_PATH, nickname.c_str(), work.serial,
                                        &serialLen, work.issuerDer, &issuerLen, work.subjectKeyId,
                                        &skiLen, work.authIssuerDer, &authIssuerLen, work.authKeyId,
                                        &authKeyIdLen);
    work.serialLen = serialLen;
    work.issuerDerLen = issuerLen;
    work.subjectKeyIdLen = skiLen;
    work.authIssuerDerLen = authIssuerLen;
    work.authKeyIdLen = authKeyIdLen;
    const int written = buildCertAUXInfo(&work, aux);
    if (auxLen != nullptr)
        *auxLen = written;
    // A failed aux takes precedence over info. By then the signature has already been made, so 80
    // does not mean that signing failed.
    return written <= 0 ? 80 : info;
}

// The extra store path in the inner call selects another overload, so this is not recursion.
// Verification errors all become -1, with the original code only in the log, while a failed NSS
// start returns its own code.
int VerifyAttachedPKCS7(char* pkcs7, unsigned len, char* out, unsigned* outLen) {
    LOG_LINE("Verify PKCS#7");
    std::call_once(onceFlag, InitNSSEngine);
    if (NSS_LOAD_RESULT != 0)
        return NSS_LOAD_RESULT;
    const int rc = VerifyAttachedPKCS7(NSS_CERTSTORE_PATH, pkcs7, len, out, outLen);
    if (rc != 0) {
        LOG_LINE("Error verify data: %i", rc);
        return -1;
    }
    LOG_LINE("Verify PKCS#7 OK!");
    return 0;
}

// The signed data comes apart from the signature, so nothing is written back; the result is the
// return value alone, with the same error mapping as the attached form.
int VerifyDetachedPKCS7(void* data, unsigned dataLen, char* pkcs7, unsigned pkcs7Len) {
    LOG_LINE("Verify detached PKCS#7");
    std::call_once(onceFlag, InitNSSEngine);
    if (NSS_LOAD_RESULT != 0)
        return NSS_LOAD_RESULT;
    const int rc = VerifyDetachedPKCS7(NSS_CERTSTORE_PATH, static_cast<char*>(data), dataLen,
                                       pkcs7, pkcs7Len);
    if (rc != 0) {
        LOG_LINE("Error verify data: %i", rc);
        return -1;
    }
    LOG_LINE("Verify detached PKCS#7 OK!");
    return 0;
}
