// The answers to the service's two key-agreement messages: 58 asks for an
// ephemeral GOST R 34.10-2012 key pair whose public key is signed with the
// profile's certificate, 59 hands over the gateway's signature to check.
#include <sys/time.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "certauxinfo.h"
#include "certificate_module.h"
#include "common/profileConfig.h"
#include "common/zorv_log.h"
#include "gost/mtell2012_256.h"
#include "gost/paramsets.h"
#include "gost/uzmake.h"
#include "gost/zorvrand.h"
#include "gui_app_calls.h"
#include "gui_clock.h"
#include "connection_session.h"
#include "gui_context.h"
#include "gui_error_ids.h"
#include "gui_service.h"
#include "nss/zorv_nss/nss/p7sign_results.h"

namespace Zorv::ServicePki {

namespace {

#define PKI_LOG(...) GetLog()->LOG_WriteToLog(__FILE__, __LINE__, __func__, __VA_ARGS__)

using namespace Zorv::IPC;

std::atomic<RandomSource> randomSource{&GetRandomEx};
std::atomic<Signer> signer{&CreatePKCS7};
std::atomic<AttachedVerifier> attachedVerifier{&VerifyAttachedPKCS7};
std::atomic<DetachedVerifier> detachedVerifier{&VerifyDetachedPKCS7};
std::atomic<WipeObserver> wipeObserver{nullptr};

void Wipe(void* data, size_t size, const char* what) {
    ::explicit_bzero(data, size);
    if (WipeObserver observer = wipeObserver.load())
        observer(data, size, what);
}

// Bytes that are wiped before they are released.
template <size_t N>
struct Secret {
    explicit Secret(const char* what) : what_(what) {}
    ~Secret() { Wipe(bytes, N, what_); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    uint8_t bytes[N] = {};

private:
    const char* what_;
};

// The signature buffer: zeroed when allocated, wiped before it is freed.
class SignatureBuffer {
public:
    SignatureBuffer() : data_(new (std::nothrow) char[kSignatureBufferSize]()) {}
    ~SignatureBuffer() {
        if (data_)
            Wipe(data_.get(), kSignatureBufferSize, "signature buffer");
    }
    SignatureBuffer(const SignatureBuffer&) = delete;
    SignatureBuffer& operator=(const SignatureBuffer&) = delete;
    char* get() const { return data_.get(); }

private:
    std::unique_ptr<char[]> data_;
};

// The key password for one signing: a copy of nssPassword, pointed at by
// nss_psswd while the signing runs and wiped afterwards. An empty password
// leaves nss_psswd null, so a passworded key fails instead of prompting.
class SigningPassword {
public:
    SigningPassword() : text_(g_GuiContext.nssPassword) {
        nss_psswd = text_.empty() ? nullptr : text_.c_str();
    }
    ~SigningPassword() {
        nss_psswd = nullptr;
        if (!text_.empty())
            Wipe(text_.data(), text_.size(), "key password");
    }
    SigningPassword(const SigningPassword&) = delete;
    SigningPassword& operator=(const SigningPassword&) = delete;

private:
    std::string text_;
};

uint64_t WallClockMicroseconds() {
    struct timeval now;
    ::gettimeofday(&now, nullptr);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_usec);
}

// Loads generator slot 0 afresh: the first 72 bytes of the expanded round
// table, each 64-bit word XORed with the wall clock in microseconds (read
// anew per word). Hosted builds mix the system's random source in as well.
void SeedGenerator() {
    MAKEUZ4K(f2009uz, f2009uz_v);
    randomizeruz = f2009uz;
    Secret<RANDOM_SLOT_SIZE> state("generator seed");
    std::memcpy(state.bytes, f2009uz, RANDOM_SLOT_SIZE);
    for (size_t i = 0; i < RANDOM_SLOT_SIZE / 8; ++i) {
        uint64_t word;
        std::memcpy(&word, state.bytes + 8 * i, 8);
        word ^= WallClockMicroseconds();
        std::memcpy(state.bytes + 8 * i, &word, 8);
    }
    InitRandomEx(state.bytes, 0);
}

// The listed certificate with that id (first in list order), copied under
// the certificate-list lock.
bool FindCertificate(const std::vector<unsigned char>& id, std::vector<uint8_t>& der,
                     std::string& nickname) {
    if (id.size() != 32)
        return false;
    std::lock_guard<std::mutex> lock(g_mx_Certificates);
    for (const CERTIFICATE& cert : g_CERTIFICATES) {
        if (std::memcmp(cert.id, id.data(), 32) != 0)
            continue;
        const uint32_t length = std::min<uint32_t>(cert.derLen, CERTIFICATE::kDerSize);
        der.assign(cert.der, cert.der + length);
        nickname = cert.nickname;
        return true;
    }
    return false;
}

// Everything of a 58 up to the answer; the result, and on 0 the blobs.
int32_t MakePkiData(ServicePipeMessage_t& msg, char* signature, Secret<32>& privateKey) {
    const R3410ParamSet* params = R34101_SelectParams(kCurveParamSetNid);
    const Profile profile = FindProfileCopy(msg.Ret2);
    if (profile.id == -1 || profile.certificate.uniqId.empty())
        return kProfileNotFound;
    PKI_LOG("Profile id=%d", profile.id);

    SeedGenerator();
    const int32_t drawn = randomSource.load()(privateKey.bytes, 32, 0);
    // The slot's last output block is the private key.
    Wipe(randombuff[0], RANDOM_SLOT_SIZE, "generator slot");
    if (drawn != 0 || params == nullptr) {
        PKI_LOG("The random generator refused the private key: %d", drawn);
        return kRandomRefused;
    }
    uint8_t publicKey[kPkiPublicKeySize];
    R3410_256_PubKey(params, publicKey, privateKey.bytes);

    uint8_t auxBuffer[kAuxInfoCapacity] = {};
    TCertAUXInfoStream_t aux = {uint32_t(kAuxInfoCapacity), nullptr, auxBuffer};
    int auxLen = 0;
    unsigned signatureLen = kSignatureBufferSize;
    int rc;
    {
        SigningPassword password;
        rc = signer.load()(1, profile.certificate.uniqId, publicKey, kPkiPublicKeySize, signature,
                         &signatureLen, &aux, &auxLen);
    }
    if (rc != 0) {
        // These two stop the running connection attempt, if one runs.
        if (rc == P7SIGN_DETACHED_SIGNING_FAILED || rc == P7SIGN_DOES_NOT_FIT)
            Zorv::ConnectionSession::instance().requestStop();
        if (rc == P7SIGN_DOES_NOT_FIT)
            Zorv::ConnectionSession::instance().run().setLastErrorId(Zorv::ErrorIds::kCertificateUnusable);
        return rc;
    }

    std::vector<uint8_t> der;
    std::string nickname;
    if (!FindCertificate(profile.certificate.uniqId, der, nickname))
        return kProfileNotFound;
    PKI_LOG("Cert to QETA: %s (id=%d)", nickname.c_str(), profile.id);
    const uint64_t total = uint64_t(der.size()) + uint64_t(signatureLen) + uint64_t(int64_t(auxLen)) + 96u;
    if (signatureLen > kSignatureBufferSize || auxLen < 0 || size_t(auxLen) > kAuxInfoCapacity ||
        total > kPkiBlobArea) {
        PKI_LOG("Error: SynRQ data exceeds buffer capacity!");
        return kPkiDoesNotFit;
    }

    // Nothing below can fail: the answer is either complete or not written.
    const uint32_t lengths[5] = {uint32_t(der.size()), uint32_t(kPkiPublicKeySize), signatureLen,
                                 uint32_t(kPkiPrivateKeySize), uint32_t(auxLen)};
    const void* blobs[5] = {der.data(), publicKey, signature, privateKey.bytes, auxBuffer};
    auto* bytes = reinterpret_cast<unsigned char*>(&msg);
    size_t at = kPkiBlobs;
    uint32_t sum = 0;
    for (size_t i = 0; i < 5; ++i) {
        PutU32(msg, kPkiCertLen + 4 * i, lengths[i]);
        if (lengths[i] != 0)
            std::memcpy(bytes + at, blobs[i], lengths[i]);
        at += lengths[i];
        sum += lengths[i];
    }
    msg.Ret1 = 0;
    msg.Ret2 = 0;
    msg.Ret3 = 28 + sum;
    return 0;
}

}  // namespace

RandomSource SetRandomSourceForTest(RandomSource source) {
    return randomSource.exchange(source != nullptr ? source : &GetRandomEx);
}

Signer SetSignerForTest(Signer s) { return signer.exchange(s != nullptr ? s : &CreatePKCS7); }

AttachedVerifier SetAttachedVerifierForTest(AttachedVerifier v) {
    return attachedVerifier.exchange(v != nullptr ? v : &VerifyAttachedPKCS7);
}

DetachedVerifier SetDetachedVerifierForTest(DetachedVerifier v) {
    return detachedVerifier.exchange(v != nullptr ? v : &VerifyDetachedPKCS7);
}

WipeObserver SetWipeObserverForTest(WipeObserver observer) { return wipeObserver.exchange(observer); }

void CreatePKIData(ServicePipeMessage_t& msg) {
    int32_t result;
    {
        SignatureBuffer signature;
        if (signature.get() == nullptr) {
            PKI_LOG("Error allocate memory for signedDataBlob!");
            return;
        }
        Secret<32> privateKey("private key");
        result = MakePkiData(msg, signature.get(), privateKey);
    }
    if (result == 0) {
        PKI_LOG("Request for create PKI data successfully done!");
        return;
    }
    msg.Ret1 = result;
    msg.Ret2 = 0;
    PKI_LOG("Request for create PKI data error: %d", result);
}

void VerifyPKI(ServicePipeMessage_t& msg) {
    const uint32_t contentLen = GetU32(msg, kVerifyDetachedLen);
    const uint32_t p7Len = GetU32(msg, kVerifyP7Len);
    const uint32_t pushLen = GetU32(msg, kVerifyPushLen);
    const uint32_t pinExpire = GetU32(msg, kVerifyPinExpire);
    if (contentLen > kVerifyMaxContent) {
        PKI_LOG("PKI syn packet: pubKeyLen %u exceeds buffer 64, packet rejected", contentLen);
        WriteVerifyReply(msg, false, {});
        PKI_LOG("Request for verify PKI done with error!");
        return;
    }
    if (uint64_t(p7Len) + contentLen + pushLen > kPkiBlobArea) {
        PKI_LOG("PKI syn packet: %u + %u + %u bytes exceed the %zu bytes of the message, packet rejected",
                p7Len, contentLen, pushLen, kPkiBlobArea);
        WriteVerifyReply(msg, false, {});
        PKI_LOG("Request for verify PKI done with error!");
        return;
    }
    auto* bytes = reinterpret_cast<char*>(&msg);
    char* const pkcs7 = bytes + kPkiBlobs;
    unsigned char content[kVerifyMaxContent] = {};
    unsigned length = 0;
    bool verified;
    if (contentLen != 0) {
        std::memcpy(content, pkcs7 + p7Len, contentLen);
        length = contentLen;
        verified = detachedVerifier.load()(content, contentLen, pkcs7, p7Len) == 0;
        PKI_LOG(verified ? "Detached PKCS#7 from QETA checked OK!" : "Detached PKCS#7 from QETA check ERROR!");
    } else {
        unsigned extracted = kVerifyMaxContent;
        verified = attachedVerifier.load()(pkcs7, p7Len, reinterpret_cast<char*>(content), &extracted) == 0 &&
                   extracted <= kVerifyMaxContent;
        length = verified ? extracted : 0;
        PKI_LOG(verified ? "PKCS#7 from QETA checked OK!" : "PKCS#7 from QETA check ERROR!");
    }
    if (!verified) {
        WriteVerifyReply(msg, false, std::string_view(reinterpret_cast<const char*>(content), length));
        PKI_LOG("Request for verify PKI done with error!");
        return;
    }
    if (pushLen != 0) {
        const int64_t left = int64_t(pinExpire) - Zorv::Clock::WallSeconds();
        int seconds = int(left);
        if (left < 1 || left > kPushMaxSeconds) {
            PKI_LOG("Push pinExpire suspicious, fallback to 60s");
            seconds = kPushDefaultSeconds;
        }
        const std::string text(pkcs7 + p7Len + contentLen, pushLen);
        Zorv::AppCalls::showPush(text, seconds);
    }
    WriteVerifyReply(msg, true, std::string_view(reinterpret_cast<const char*>(content), length));
    PKI_LOG("Request for verify PKI successfully done!");
}

}  // namespace Zorv::ServicePki
