// Dispatcher of the service's messages: called by the receive thread of the
// IPC client for every record that arrives on the service-to-client socket.
//
// Each record is handled under m_GetMessagesFromServiceGuard. While it is
// held the dispatcher takes, one at a time and each released before the
// next: the profile lock, the certificate-list lock, the rules lock, the send
// lock of the client-to-service socket (54), the authentication-type mutex
// (60), the pre-connect mutex (64) and the status updater's mutex. Nothing
// else takes m_GetMessagesFromServiceGuard.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "gui_context.h"
#include "utils/utl_ipc_af_common.h"

struct TCertAUXInfoStream_t;

// The dispatcher, the link's start and the connection attempt write the
// filter state of the client context (filterState, gui_context.h).

extern std::mutex m_GetMessagesFromServiceGuard;

// --- Start and stop of the link --------------------------------------------------

// The service's version text; always NUL-terminated.
extern char versionText[32];

// Results of Initialize.
enum InitializeResult : int {
    kInitializeDone = 0,
    kInitializeInfoExchangeFailed = -3,     // the information request failed
    kInitializeInfoUnreadable = -4,         // the service could not read its information
    kInitializeStateExchangeFailed = -6,    // the filter-state request failed
};

// The results that mean the service was lost once registered.
constexpr bool InitializeLostService(int result) {
    return result == kInitializeInfoExchangeFailed || result == kInitializeStateExchangeFailed;
}

// Registers as client kind 0 (every 5 s until that succeeds), installs the
// dispatcher and starts the receive thread, reads the service information
// (versionText, installDir) and the filter state, and the first time it
// succeeds installs the termination handling of SIGTERM, SIGQUIT and SIGINT,
// which keep their default action until then. An InitializeResult; the
// failures leave the link as it is.
int Initialize();

// Initialize, and after a result that means the service was lost once
// registered (InitializeLostService): the error icon, the link marked lost,
// the sockets closed and, after a second, another Initialize. Returns the
// first other result.
int InitializeWithServiceRetry();

// Unregisters client kind 0 and closes the link.
void Shutdown();

// What a termination signal makes happen, run in ordinary thread context:
// starts the watchdog, unregisters and ends the process with status 1.
void terminate(int signal);
// The watchdog: ends the process with status 1 after 9 s.
void* terminate_thread(void*);

// The waits between registration attempts (5 s) and between Initialize
// calls after a lost service (1 s). Tests shorten them; each returns the
// previous value.
std::chrono::milliseconds SetRegisterRetryWait(std::chrono::milliseconds wait);
std::chrono::milliseconds SetInitializeRetryWait(std::chrono::milliseconds wait);

// Handles one service message in place; for 58 and 59 the record it leaves is
// written back to the service as the answer. A handler that throws is logged
// for that record (58 then answers Ret1 -1, 59 the refusal); nothing escapes.
void GettingMessagesFromServiceThreadFunctionRequest(ServicePipeMessage_t* msg);

// Installs GettingMessagesFromServiceThreadFunctionRequest as the service
// link's message handler. Initialize does it before the first receive thread
// starts; tests that start the link themselves call it.
void InstallServiceDispatcher();

// --- Key agreement (58 and 59) ------------------------------------------------
namespace Zorv::ServicePki {

inline constexpr size_t kSignatureBufferSize = 10240;
inline constexpr size_t kAuxInfoCapacity = 1024;
inline constexpr int kCurveParamSetNid = 1148;  // id-tc26-gost-3410-2012-256-paramSetA
inline constexpr int32_t kProfileNotFound = 79;
inline constexpr int32_t kRandomRefused = -8;
inline constexpr int32_t kHandlerFailed = -1;
inline constexpr int kPushDefaultSeconds = 60;
inline constexpr int64_t kPushMaxSeconds = 300;

// Answers a 58 in place. Run by the dispatcher under its mutex.
void CreatePKIData(ServicePipeMessage_t& msg);
// Answers a 59 in place. Run by the dispatcher under its mutex.
void VerifyPKI(ServicePipeMessage_t& msg);

// The generator call that draws the private key (GetRandomEx). Tests replace
// it; nullptr restores it. Returns the previous one.
using RandomSource = int32_t (*)(uint8_t* out, int32_t len, uint32_t slot);
RandomSource SetRandomSourceForTest(RandomSource source);

// Signing and verification (CreatePKCS7, VerifyAttachedPKCS7,
// VerifyDetachedPKCS7 of the certificate layer). Tests and the fuzz target
// replace them; nullptr restores the real one. Each returns the previous.
using Signer = int (*)(unsigned detached, const std::vector<uint8_t>& certId, void* data, unsigned len,
                       char* out, unsigned* outLen, TCertAUXInfoStream_t* aux, int* auxLen);
using AttachedVerifier = int (*)(char* pkcs7, unsigned len, char* out, unsigned* outLen);
using DetachedVerifier = int (*)(void* data, unsigned dataLen, char* pkcs7, unsigned pkcs7Len);
Signer SetSignerForTest(Signer signer);
AttachedVerifier SetAttachedVerifierForTest(AttachedVerifier verifier);
DetachedVerifier SetDetachedVerifierForTest(DetachedVerifier verifier);

// Called with every secret buffer of a 58 right after it was wiped and
// before it is released: the private key and its copies, the generator
// state and slot, the signature buffer.
using WipeObserver = void (*)(const void* data, size_t size, const char* what);
WipeObserver SetWipeObserverForTest(WipeObserver observer);

}  // namespace Zorv::ServicePki
