// Arbitrary service messages of codes 45 to 65 into the dispatcher, with the
// recording stand-ins of the application core and stand-ins for signing and
// verification whose results and lengths come from the input. The record is
// an exactly sized heap block, so the sanitizer sees any read outside it; no
// exception may leave the dispatcher, and the answers to 58 and 59 keep their
// layout's promises.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "certauxinfo.h"
#include "certificate_module.h"
#include "common/profileConfig.h"
#include "common/zorv_globals.h"
#include "dispatch_test_data.h"
#include "fuzz_support.h"
#include "gui_context.h"
#include "gui_preservice_linux.h"
#include "gui_service.h"
#include "session_state.h"

using namespace Zorv::IPC;
namespace pki = Zorv::ServicePki;

namespace {

// What the stand-ins answer, taken from the front of the input.
struct Script {
    uint8_t signResult = 0;
    uint16_t signatureLen = 0;
    uint16_t auxLen = 0;
    uint8_t verifyResult = 0;
    uint8_t extracted = 0;
} script;

int Signer(unsigned, const std::vector<uint8_t>&, void*, unsigned, char* out, unsigned* outLen,
           TCertAUXInfoStream_t* aux, int* auxLen) {
    // The remainder picks the outcome: 1 gives -106, 2 gives -7, and 0 or 3 signs successfully.
    if (script.signResult % 4 == 1)
        return -106;
    if (script.signResult % 4 == 2)
        return -7;
    // On entry *outLen is the buffer's capacity. The + 1 lets the result fill it exactly without
    // passing it: with a capacity of 100, a scripted 205 gives 205 % 101 = 3.
    const unsigned length = script.signatureLen % (*outLen + 1);
    std::memset(out, 0x30, length);
    *outLen = length;
    const unsigned auxLength = script.auxLen % (aux->capacity + 1);
    std::memset(aux->base, 0x01, auxLength);
    *auxLen = int(auxLength);
    return 0;
}

int Attached(char*, unsigned, char* out, unsigned* outLen) {
    // The content and its length are written even when the result below is -1, so the dispatcher
    // also meets a failed verification that left output behind.
    const unsigned length = script.extracted % (*outLen + 1);
    std::memset(out, 0x43, length);
    *outLen = length;
    return script.verifyResult & 1 ? -1 : 0;
}

int Detached(void*, unsigned, char*, unsigned) { return script.verifyResult & 1 ? -1 : 0; }

// Runs once, before the first message; what it installs stays in place for later inputs.
void Setup() {
    std::snprintf(settingsDir, sizeof settingsDir, "%s", zorv_fuzz::scratch_dir().c_str());
    std::snprintf(installDir, sizeof installDir, "%s", zorv_fuzz::scratch_dir().c_str());
    pki::SetSignerForTest(&Signer);
    pki::SetAttachedVerifierForTest(&Attached);
    pki::SetDetachedVerifierForTest(&Detached);
    SetPreConnectWait(std::chrono::milliseconds(0));
    g_GuiContext.settings = zorv_test::TestSettings();
    CERTIFICATE cert;
    std::memset(cert.id, 0x77, sizeof cert.id);
    cert.derLen = 1200;
    cert.nickname = "fuzz";
    {
        // The block releases the certificate lock before the profile store is entered, so the two
        // are not nested.
        std::lock_guard<std::mutex> lock(g_mx_Certificates);
        g_CERTIFICATES = {cert};
    }
    WithProfileConfig([](ProfileConfig& store) {
        Profile p;
        p.id = 0;
        // The same filler byte as the certificate's id above.
        p.certificate.uniqId.assign(32, 0x77);
        store.profiles = {p};
        store.size = 1;
        store.in_use = 0;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (Setup(), true);
    (void)ready;
    zorv_fuzz::Input in(data, size);
    // Maps the byte onto 45 to 65: a byte of 25 gives 45 + 25 % 21 = 49.
    const uint32_t code = 45 + in.byte() % 21;
    script.signResult = in.byte();
    script.signatureLen = in.u16();
    script.auxLen = in.u16();
    script.verifyResult = in.byte();
    script.extracted = in.byte();
    zorv_test::SetAttemptState(in.byte() % 3);

    // make_unique value-initialises the record, so a short input leaves zeros after its last byte.
    auto msg = std::make_unique<ServicePipeMessage_t>();
    const std::string_view rest = in.rest();
    std::memcpy(msg.get(), rest.data(), rest.size() < sizeof *msg ? rest.size() : sizeof *msg);
    // Set after the copy, which also covers this field; otherwise the input's bytes would replace
    // the chosen code.
    msg->code = code;
    // The dispatcher answers in the same record, so the request is saved first for the comparison
    // below.
    const ServicePipeMessage_t sent = *msg;

    GettingMessagesFromServiceThreadFunctionRequest(msg.get());

    FUZZ_CHECK(msg->code == code || code == Request_SrvReconnect);
    if (code == Request_SrvCreatePKIData && msg->Ret1 == 0) {
        PkiData blobs;
        FUZZ_CHECK(ReadPkiData(*msg, blobs));
        FUZZ_CHECK(blobs.publicKey.size() == 64 && blobs.privateKey.size() == 32);
        // The total must match the blobs read back: a certificate of 1200 bytes, a signature of 70
        // and 10 of auxiliary data need 28 + 1200 + 64 + 70 + 32 + 10 = 1404.
        FUZZ_CHECK(msg->Ret3 == 28 + blobs.certificate.size() + 64 + blobs.signature.size() + 32 +
                                    blobs.auxInfo.size());
    } else if (code == Request_SrvCreatePKIData) {
        // A refusal keeps the payload as it came.
        FUZZ_CHECK(msg->Ret2 == 0);
        FUZZ_CHECK(std::memcmp(msg->data, sent.data, sizeof sent.data) == 0);
    }
    if (code == Request_SrvVerifyPKI) {
        // Ret1 stays 0 even for a refused verification; the verdict is in Ret3.
        FUZZ_CHECK(msg->Ret1 == 0);
        FUZZ_CHECK(msg->Ret3 == 0 || msg->Ret3 == kVerifyRefused);
        // Checked before the loop, which starts at Ret2 as an unsigned index: a negative length
        // would turn into a huge one and skip the loop.
        FUZZ_CHECK(msg->Ret2 >= 0 && msg->Ret2 <= int32_t(kVerifyMaxContent));
        // Everything after the content must be zero, so neither request bytes nor leftover
        // verifier output remain in the answer.
        for (size_t i = size_t(msg->Ret2); i < sizeof msg->data; ++i)
            FUZZ_CHECK(msg->data[i] == 0);
    }
    return 0;
}
