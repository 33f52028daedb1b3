#include "gui_housekeeping.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "common/zorv_log.h"
#include "gui_app_calls.h"
#include "gui_clock.h"
#include "gui_connect.h"
#include "connection_session.h"
#include "gui_context.h"
#include "gui_error_ids.h"
#include "gui_translation.h"
#include "trayicon/trayicon_linux.h"
#include "utils/utl_ipc_af_client.h"

#define HK_LOG(...) GetLog()->LOG_WriteToLog(__FILE__, __LINE__, __func__, __VA_ARGS__)

uint8_t m_IconLastPoll = 0;
uint8_t m_IPCLastPoll = 0;

namespace Zorv::Housekeeping {

namespace {

// Idle icon: refreshed when the counter has passed this value.
constexpr uint8_t kIconPollTicks = 4;
// Liveness poll: sent when the counter has passed this value.
constexpr uint8_t kIPCPollTicks = 20;

constexpr const char* kReconnectReason = "GUI reconnected to service, forcing local disconnect state";

std::atomic<int> reconnectThreads{0};

void StartupWatchTick(StartupWatch& watch) {
    if (watch.finished)
        return;
    if (Zorv::ConnectionSession::instance().link() != GuiContext::ServiceLink::NotYetRegistered) {
        watch.finished = true;
        return;
    }
    if (++watch.ticks < kStartupWarningTick)
        return;
    Zorv::ConnectionSession::instance().note(Zorv::RoadEnd::ServiceNotYetReached);
    const std::string title = Zorv::tr("Зорвлинк", "");
    const std::string text = Zorv::tr("Происходит подключение к службе Зорвлинк", "");
    trayicon_notify(title.c_str(), text.c_str(), TrayNotifyWarning, 3000);
    watch.finished = true;
}

void IdleIconTick() {
    if (Zorv::ConnectionSession::instance().state() != Zorv::ConnectionSession::Idle ||
        m_IconLastPoll <= kIconPollTicks) {
        ++m_IconLastPoll;
        return;
    }
    m_IconLastPoll = 0;
    // The disconnected icon again, unless the error icon shows.
    Zorv::ConnectionSession::instance().note(Zorv::RoadEnd::IdleRefresh);
}

void LivenessTick() {
    if (!Zorv::ConnectionSession::instance().linkRegistered())
        return;
    // A link given up by an exchange that waited too long is polled at once:
    // the poll fails and the link is registered again.
    if (m_IPCLastPoll <= kIPCPollTicks && !IPC_ServiceLinkBroken()) {
        ++m_IPCLastPoll;
        return;
    }
    m_IPCLastPoll = 0;
    bool alive;
    {
        // The exchange's own watch gives up a link that does not answer in
        // time, so the poll always comes back with its outcome.
        ServiceMessageBuffer poll(Request_KeepAlive);
        alive = IPC_SendToService(poll.get(), IPC_ExchangeOptions::WithBound(kKeepAliveBoundMs));
    }
    if (alive)
        return;
    // The tick is the housekeeping thread's body; its log lines carry that name.
    GetLog()->WriteToLogFL(__FILE__, __LINE__, "timerCallback", "Lost connection to service. Trying to reconnect");
    // A connect under way stops; Disconnected goes out once it has let go.
    Zorv::ConnectionSession::instance().serviceLost();
    CloseIPCSockets();
    // Counted before the thread starts, so that a reader never misses it.
    ++reconnectThreads;
    std::thread([] {
        Reconnect();
        --reconnectThreads;
    }).detach();
}

}  // namespace

void Tick(StartupWatch& watch) {
    StartupWatchTick(watch);
    IdleIconTick();
    LivenessTick();
}

void Reconnect() {
    while (!RegisterInService(0))
        Zorv::Clock::SleepMs(1000);
    g_GuiContext.serviceStoppedAtMs = 0;
    RunServiceMessagesHandler();
    // A second-factor prompt still open belongs to an attempt the service
    // may no longer know: the disconnect closes it, and the user hears why.
    const bool promptOpen = Zorv::ConnectionSession::instance().promptPending();
    // The link counts as registered only once the disconnect is done: a
    // Connect meanwhile shows that the service is unavailable instead of
    // being refused without a word.
    Disconnect(kReconnectReason, true, Zorv::AttemptTicket::Any());
    Zorv::ConnectionSession::instance().serviceRegistered();
    if (promptOpen)
        Zorv::AppCalls::showError(Zorv::ErrorIds::kServiceUnavailable);
    // The reconnect runs as a closure; its log line carries that name.
    GetLog()->WriteToLogFL(__FILE__, __LINE__, "operator()", "Reconnected successfully");
}

int ReconnectThreadsRunning() {
    return reconnectThreads.load();
}

int64_t ClockGapMs() {
    const Zorv::Clock::Reading boot = Zorv::Clock::BootTime();
    const Zorv::Clock::Reading mono = Zorv::Clock::Monotonic();
    return (boot.sec - mono.sec) * 1000 + (boot.nsec - mono.nsec) / 1000000;
}

bool WakeWatchStep(int64_t& reference) {
    Zorv::Clock::SleepBootMs(kWakeWatchPauseMs);
    const int64_t gap = ClockGapMs();
    const bool woke = gap - reference >= kWakeJumpMs;
    reference = gap;
    if (woke)
        Zorv::AppCalls::noteWake();
    return woke;
}

}  // namespace Zorv::Housekeeping

void timerCallback() {
    Zorv::Housekeeping::StartupWatch watch;
    for (;;) {
        Zorv::Housekeeping::Tick(watch);
        Zorv::Clock::SleepMs(Zorv::Housekeeping::kTickMs);
    }
}

void startLinuxWakeWatch() {
    std::thread([] {
        int64_t reference = Zorv::Housekeeping::ClockGapMs();
        for (;;)
            Zorv::Housekeeping::WakeWatchStep(reference);
    }).detach();
}

void UpdateStatistics() {
    for (int32_t index = 0;; ++index) {
        ServiceMessageBuffer request(Request_GetStatistics);
        request->Ret1 = 0;
        request->Ret2 = index;
        if (!IPC_SendToService(request.get()))
            return;
        const Zorv::IPC::StatisticsReply reply = Zorv::IPC::ReadStatisticsReply(*request);
        if (reply.error != 0) {
            HK_LOG("Statistics request error: %d", reply.error);
            return;
        }
        if (reply.key == 0)
            return;
        clientstatstype record;
        std::memcpy(&record, reply.record.data(), sizeof record);
        g_GuiContext.statistics[reply.key] = record;
    }
}
