// Start and stop of the link to the system service: registration with the
// service information and the filter state, unregistering at the end, and
// the termination handling of SIGTERM, SIGQUIT and SIGINT.
//
// A signal handler only writes the signal's number into a pipe; a thread of
// its own reads it and runs terminate() in ordinary thread context, where it
// may log, take the send lock and start the watchdog without the risk of
// interrupting a thread that holds one of them.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "gui_clock.h"
#include "connection_session.h"
#include "gui_service.h"
#include "utils/utl_ipc_af_client.h"
#include "utils/utl_timer.h"

char versionText[32] = {};

namespace {

#define START_LOG(...) GetLog()->LOG_WriteToLog(__FILE__, __LINE__, __func__, __VA_ARGS__)

constexpr int kTerminationSignals[] = {SIGTERM, SIGQUIT, SIGINT};
constexpr time_t kWatchdogSeconds = 9;
// How long an exit waits for a log line under way.
constexpr std::chrono::milliseconds kLogSettle{1000};

std::atomic<int64_t> registerRetryWaitMs{5000};
std::atomic<int64_t> initializeRetryWaitMs{1000};

// Write end of the termination pipe, -1 until the handling is installed.
std::atomic<int> terminationPipe{-1};
std::once_flag terminationOnce;

// Copies a text field of the reply, cut so that its NUL fits the width.
void CopyText(char* dest, const ServicePipeMessage_t& msg, size_t offset, size_t width) {
    const char* text = reinterpret_cast<const char*>(&msg) + offset;
    const size_t length = ::strnlen(text, width - 1);
    std::memcpy(dest, text, length);
    dest[length] = '\0';
}

void EndProcess() {
    GetLog()->HoldForExit(kLogSettle);
    ::_exit(1);
}

// Async-signal-safe: one non-blocking write of the signal's number.
void OnTerminationSignal(int signal) {
    const int saved = errno;
    const int fd = terminationPipe.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        (void)!::write(fd, &number, 1);
    }
    errno = saved;
}

void TerminationWatcher(int fd) {
    for (;;) {
        unsigned char number = 0;
        const ssize_t n = ::read(fd, &number, 1);
        if (n == 1)
            terminate(number);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
    }
}

void InstallTermination() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        START_LOG("Cannot install the termination handling: pipe error %d", errno);
        return;
    }
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    try {
        std::thread(TerminationWatcher, fds[0]).detach();
    } catch (const std::system_error& e) {
        START_LOG("Cannot install the termination handling: %s", e.what());
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    terminationPipe.store(fds[1]);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &OnTerminationSignal;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (int signal : kTerminationSignals)
        ::sigaddset(&action.sa_mask, signal);
    for (int signal : kTerminationSignals)
        ::sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallServiceDispatcher() {
    IPC_SetServiceMessageHandler(&GettingMessagesFromServiceThreadFunctionRequest);
}

std::chrono::milliseconds SetRegisterRetryWait(std::chrono::milliseconds wait) {
    return std::chrono::milliseconds(registerRetryWaitMs.exchange(wait.count()));
}

std::chrono::milliseconds SetInitializeRetryWait(std::chrono::milliseconds wait) {
    return std::chrono::milliseconds(initializeRetryWaitMs.exchange(wait.count()));
}

int Initialize() {
    START_LOG("Try to register in service...");
    while (!RegisterInService(0))
        utl_SleepMs(int32_t(registerRetryWaitMs.load()));
    START_LOG("OK! Succesfully registered!");
    InstallServiceDispatcher();
    RunServiceMessagesHandler();

    ServiceMessageBuffer msg(Request_GetServiceInfo);
    if (!IPC_SendToService(msg.get())) {
        START_LOG("Can't connect to Service!");
        return kInitializeInfoExchangeFailed;
    }
    if (msg->Ret1 == 0) {
        START_LOG("Get info from registry failed!");
        return kInitializeInfoUnreadable;
    }
    CopyText(versionText, *msg, Zorv::IPC::kServiceVersionText, Zorv::IPC::kServiceVersionTextWidth);
    CopyText(installDir, *msg, Zorv::IPC::kServiceInstallDir, Zorv::IPC::kServiceInstallDirWidth);

    msg->code = Request_GetFilterState;
    if (!IPC_SendToService(msg.get())) {
        START_LOG("Can't connect to Service!");
        return kInitializeStateExchangeFailed;
    }
    filterState.store(msg->Ret1);
    START_LOG("Current QETA connection state is %d", msg->Ret1);

    std::call_once(terminationOnce, InstallTermination);
    return kInitializeDone;
}

int InitializeWithServiceRetry() {
    for (;;) {
        const int result = Initialize();
        if (!InitializeLostService(result))
            return result;
        START_LOG("Backend initialization lost the service: %d, retrying", result);
        Zorv::ConnectionSession::instance().serviceUnreachable();
        CloseIPCSockets();
        // On the client's clock: a signal does not cut the pause short.
        Zorv::Clock::SleepMs(initializeRetryWaitMs.load());
    }
}

void Shutdown() { UnRegisterInService(0); }

void terminate(int) {
    START_LOG("Terminate signal was caught!");
    pthread_attr_t attributes;
    pthread_t watchdog;
    bool started = false;
    if (::pthread_attr_init(&attributes) == 0) {
        ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        started = ::pthread_create(&watchdog, &attributes, &terminate_thread, nullptr) == 0;
        ::pthread_attr_destroy(&attributes);
    }
    if (started) {
        START_LOG("Untregistering");
        UnRegisterInService(0);
        START_LOG("Untregistered");
    }
    EndProcess();
}

void* terminate_thread(void*) {
    // An absolute deadline: a sleep cut short by a signal goes on for the
    // time left.
    struct timespec deadline;
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kWatchdogSeconds;
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    EndProcess();
    return nullptr;
}
