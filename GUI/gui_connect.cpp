/*
 * Runs the client's side of a connection: starts an attempt, repeats its request to the service,
 * interprets the replies and disconnects. Connect and Disconnect first ask the session for a
 * grant, and only a granted call goes on, usually on a detached thread. In each round the
 * connection thread finds the gateway address and lets TryToConnectToQETA send one request and
 * judge the reply. Paths that must not be repeated call stopAttempt; the loop then finds the stop
 * flag set and gives the attempt back with releaseConnect. Status text, error id and request count
 * are kept in the session's run.
 */
#include "gui_connect.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/err_msg.h"
#include "common/net_helper.h"
#include "common/profileConfig.h"
#include "common/profileGateway.h"
#include "common/zorv_error_interpreter.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "connection_session.h"
#include "gui_clock.h"
#include "gui_connect_codes.h"
#include "gui_connect_thread.h"
#include "gui_context.h"
#include "gui_error_ids.h"
#include "statusUpdater.h"
#include "trayicon/trayicon_linux.h"
#include "utils/Utils.h"
#include "utils/utl_ipc_af_client.h"

#ifndef ZORVLINK_LABEL
// The title of the desktop notifications, unless the build defines another.
#define ZORVLINK_LABEL "Зорвлинк"
#endif

namespace {

using Zorv::GUIStatus;
using Type = Zorv::SecondFactorKind::Type;
namespace Codes = Zorv::ConnectCodes;

// Every line names this file and the function it was written for.
void WriteLine(const char* function, int line, const std::string& text) {
    GetLog()->WriteToLogFL(__FILE__, line, function, text.c_str());
}
// A macro, so that __func__ and __LINE__ are those of the place that logs.
#define CONNECT_LOG(text) WriteLine(__func__, __LINE__, (text))
// For helpers and lambdas that log under another function's name, as SecondFactor does under
// TryToConnectToQETA.
#define CONNECT_LOG_AS(function, text) WriteLine((function), __LINE__, (text))

// The least time between an asynchronous Disconnect call and the end of the disconnect.
constexpr int64_t kAsyncDisconnectMs = 1000;
constexpr int64_t kAuthTypeWaitMs = 3000;
// Once the service has been stopped for this long, a failed exchange ends the whole attempt
// instead of leaving it to the request limit.
constexpr int64_t kServiceGoneMs = 12000;
constexpr size_t kDomainNameShown = 64;

// Rows of the message table, as LNGS takes them.
constexpr int kRowError = 24;
constexpr int kRowConnected = 26;
constexpr int kRowConnectionIp = 28;
constexpr int kRowConnecting = 30;
constexpr int kRowUserNeeded = 36;
constexpr int kRowDisconnected = 40;
constexpr int kRowAttemptsUsedUp = 41;

using Zorv::AddressInUse;
using Zorv::SetProfileStatus;

Zorv::ConnectionSession& Session() {
    return Zorv::ConnectionSession::instance();
}

// The application controller, as the session's listener.
Zorv::ConnectionSessionListener& Controller() {
    return Session().listener();
}

void Notify(const std::string& text, TrayNotifyType type) {
    trayicon_notify(ZORVLINK_LABEL, text.c_str(), type, 1000);
}

// Both tests are needed: a profile can have a valid id and still lack the certificate id that the
// connect request carries.
bool IsUsable(const Profile& profile) {
    return profile.id != -1 && !profile.certificate.uniqId.empty();
}

// The connection thread cannot look at the stop flag while it waits for a reply in IPC_Connection,
// so the service is asked to cut that exchange short.
bool SendInterrupt() {
    ServiceMessageBuffer msg(Request_InterruptConnection);
    return IPC_SendToService(msg.get());
}

std::string ReasonText(const std::string& reason) {
    return reason.empty() ? "<empty>" : reason;
}

std::string AttemptText(const Zorv::AttemptRun& run, const std::string& address) {
    return std::string(LNGS(kRowConnecting)) + " [" + address + "](" + std::to_string(run.requests()) + ")";
}

// Row 28, the address and, for a domain name, the name (its first 64 bytes,
// converted from Windows-1251).
std::string AddressLine(const Profile& profile) {
    std::string text = std::string(LNGS(kRowConnectionIp)) + " " + GetQETAIPstr(profile);
    if (const QETAAddress* address = AddressInUse(profile); address != nullptr && address->kind() == AddressKind::DomainName) {
        // Zero-filled and one byte longer than the longest cut, so that a name of 64 bytes still
        // ends in a NUL for the conversion.
        unsigned char name[kDomainNameShown + 1] = {};
        const std::string cut = address->fa_url.substr(0, kDomainNameShown);
        std::copy(cut.begin(), cut.end(), name);
        unsigned char converted[2 * kDomainNameShown + 1] = {};
        win1251ToUTF8(name, converted);
        text += " ";
        text += reinterpret_cast<const char*>(converted);
    }
    return text;
}

// Builds the log line of a failed reply from prefix, id, separator and title. The numbers of the
// reply go in only where the text alone would not identify the case: the filter state for an
// unexpected filter state, and all three numbers for a stage without a case of its own.
std::string StageLine(int32_t stage, int32_t error, int32_t filter, const std::string& id) {
    const std::string title = g_errorInterpreter->getTitle(id);
    std::string prefix;
    std::string separator = "]";
    switch (stage) {
    case Codes::kStageUnexpectedFilterState:
        prefix = "Синхронизация не завершена (неожиданное состояние фильтра, filterState=" + std::to_string(filter) +
                 "): [";
        separator = "] ";
        break;
    case Codes::kStageFilterInit:
        prefix = "Ошибка на этапе инициализации фильтра: [";
        break;
    case Codes::kStageProxy:
        prefix = "Ошибка соединения с прокси-сервером: [";
        separator = "] ";
        break;
    case Codes::kStageFirstPacketPrepare:
        prefix = "Ошибка на этапе подготовки первичного пакета синхронизации: [";
        break;
    case Codes::kStageGatewaySocket:
        prefix = "Ошибка сетевого сокета при обмене с КЕТА: [";
        separator = "] ";
        break;
    case Codes::kStageFirstPacketSend:
        prefix = "Ошибка на этапе отправки первичного пакета синхронизации: [";
        break;
    case Codes::kStageFirstPacketProcess:
        prefix = "Ошибка на этапе обработки первичного пакета синхронизации от КЕТА: [";
        break;
    case Codes::kStageFinalPacketProcess:
        prefix = "Ошибка на этапе обработки финального пакета синхронизации от КЕТА: [";
        break;
    case Codes::kStageKeyApply:
        prefix = "Ошибка на этапе применения ключевых данных: [";
        break;
    // These two stages need no prefix of their own: TryToConnectToQETA has already replaced the id
    // by the one for the stage, so the title names the failure.
    case Codes::kStageGatewayNotResponding:
    case Codes::kStageGatewayExchangeBroken:
        prefix = "[";
        separator = "] ";
        break;
    default:
        prefix = "Неизвестная ошибка (Ret1=" + std::to_string(stage) + ", Ret3=" + std::to_string(error) +
                 ", filterState=" + std::to_string(filter) + "): [";
        separator = "] ";
        break;
    }
    return prefix + id + separator + title;
}

// The prompt for the delivered authentication type and the profile's
// type_ext, with the label of the log line.
struct PromptChoice {
    Type type;
    const char* label;
    // Set when no combination matched and the OTP prompt was taken by default; it only adds a note
    // to the log line.
    bool fallback;
};

// The domain type decides by itself, while the one-time-password type also needs type_ext:
// kAuthOtp with kTypeExtTokenOtp gives HWOTP, and with a type_ext that matches neither constant it
// gives OTP marked as a fallback.
PromptChoice ChoosePrompt(Codes::AuthType authType, uint8_t typeExt) {
    if (authType == Codes::kAuthOtp) {
        if (typeExt == Codes::kTypeExtOtp)
            return {Zorv::SecondFactorKind::OTP, "OTP", false};
        if (typeExt == Codes::kTypeExtTokenOtp)
            return {Zorv::SecondFactorKind::HWOTP, "HWOTP", false};
        return {Zorv::SecondFactorKind::OTP, "OTP", true};
    }
    if (authType == Codes::kAuthDomain)
        return {Zorv::SecondFactorKind::Domain, "Domain", false};
    return {Zorv::SecondFactorKind::OTP, "OTP", true};
}

// The gateway asked for a second factor: the authentication type the
// dispatcher delivered (waiting up to 3 s for one after the request was
// sent), then the prompt.
bool SecondFactor(Zorv::AttemptRun& run, const Profile& profile, uint64_t deliveriesBeforeSend, int32_t error,
                  uint8_t otp, Zorv::AttemptTicket ticket) {
    // The three flags repeat the conditions under which TryToConnectToQETA calls this function, so
    // they read 1, 1 and 1 here; the number in parentheses is the one-time-password error itself.
    CONNECT_LOG_AS("TryToConnectToQETA",
                   "Will try to reconnect " +
                       std::to_string(profile.type_ext != Codes::kTypeExtNoSecondFactor ? 1 : 0) + "|" +
                       std::to_string(otp == Codes::kOtpNone ? 1 : 0) + "(" + std::to_string(otp) + ")|" +
                       std::to_string(Codes::DemandsSecondFactor(error) ? 1 : 0));
    // The delivery count taken before the send tells a type that belongs to this request from an
    // older one. A time-out does not end the attempt: the type returned then is the last one
    // known, and the prompt is chosen from it.
    const auto [authType, received] = run.awaitAuthType(deliveriesBeforeSend, kAuthTypeWaitMs);
    if (!received)
        CONNECT_LOG_AS("TryToConnectToQETA", "Second factor: auth type not received in 3 s, using last known");
    const PromptChoice choice = ChoosePrompt(authType, profile.type_ext);
    std::string line = std::string("Second factor window: ") + choice.label;
    if (choice.fallback)
        line += " (FALLBACK - no branch matched)";
    line += "; auth_type=" + std::to_string(authType) + "; type_ext=" + std::to_string(profile.type_ext) +
            "; profile id=" + std::to_string(profile.id);
    if (!IsUsable(profile))
        line += " (EMPTY profile - in_use not found)";
    CONNECT_LOG_AS("TryToConnectToQETA", line);
    // The controller asks the session to hold the attempt for the prompt.
    return Controller().showSecondFactor(choice.type, ticket);
}

// The connect request from the profile, to the attempt's gateway address.
void FillRequest(ServicePipeMessage_t& msg, const Profile& profile, uint32_t gateway) {
    Zorv::IPC::ConnectRequest request;
    request.clientId = g_ServiceLink.clientId.load();
    request.profileId = profile.id;
    request.type = uint32_t(profile.type);
    request.uniqId.assign(profile.certificate.uniqId.begin(), profile.certificate.uniqId.end());
    // Passed in and not read from the profile: the attempt keeps the address it once found, even
    // if the stored profile changes between two requests.
    request.gateway = gateway;
    request.typeExt = profile.type_ext;
    // An index outside the list, such as -1, or 2 with two groups, leaves the request's tunnel
    // group as it was initialised.
    const int32_t group = profile.usingTunnelGroup;
    if (group >= 0 && size_t(group) < profile.tunnelGroups.size())
        request.tunnelGroup = profile.tunnelGroups[size_t(group)];
    request.certSubjInfo = profile.certificate.certSubjInfo;
    request.cryptoAlg = uint32_t(profile.cryptoAlg);
    request.cn = profile.certificate.cn;
    request.upn = profile.certificate.upn;
    Zorv::IPC::WriteConnectRequest(msg, request);
}

// The gateway of the attempt's next request. Once it has an address it keeps
// it. Until then the profile's entry in use gives its own address or, for a
// name, a look-up now: on a thread of its own, so that a stop ends the wait
// at once (the resolver's own time-out bounds it otherwise). An address found
// is kept for the attempt's later requests and in the stored profile. False
// when the attempt was asked to stop while it waited.
bool RequestGateway(const Profile& profile, uint32_t& gateway) {
    // 0 stands for no address yet, so a look-up that yields 0 is made again for the attempt's next
    // request.
    if (gateway != 0)
        return true;
    const QETAAddress* address = AddressInUse(profile);
    // Without an entry in use the request still goes out, with gateway 0; false is kept for a stop
    // alone.
    if (address == nullptr)
        return true;
    if (address->fa_ipaddr != 0 || address->kind() != AddressKind::DomainName || address->fa_url.empty()) {
        gateway = address->fa_ipaddr;
        return true;
    }
    // Held by a shared_ptr on both sides because either may finish first: after a stop this
    // function returns while the look-up thread can still write its result.
    struct Answer {
        std::atomic<bool> done{false};
        std::atomic<uint32_t> address{0};
    };
    const auto answer = std::make_shared<Answer>();
    // A copy for the thread, which may outlive the profile that the entry belongs to.
    const std::string name = address->fa_url;
    try {
        // Detached: an answer that comes after a stop finds nobody waiting.
        std::thread([answer, name] {
            // The order matters: the address is stored before done, so whoever sees done set reads
            // the final address, and the wake comes last, because a waiter woken earlier could
            // find done still false and go back to waiting.
            answer->address.store(resolveDNS_UL(name));
            answer->done.store(true);
            Session().wakeAttempt();
        }).detach();
    } catch (const std::system_error& e) {
        CONNECT_LOG_AS("TryToConnectToQETA", std::string("Gateway look-up thread not started: ") + e.what());
        // Without a thread the look-up runs here, and a stop cannot cut it short. Setting done
        // lets the wait below find its condition already met.
        answer->address.store(resolveDNS_UL(name));
        answer->done.store(true);
    }
    if (!Session().waitUnlessStopped([&answer] { return answer->done.load(); }))
        return false;
    gateway = answer->address.load();
    Zorv::KeepResolvedAddress(profile.id, profile.usingQetaAddr, name, gateway);
    return true;
}

std::string OtpErrorId(uint8_t otp) {
    char id[16];
    // The sum is padded with zeros to at least four digits: if the base and the code add up to 57,
    // the id is "01-0057-0".
    std::snprintf(id, sizeof id, "01-%04d-0", Zorv::ErrorIds::kOtpErrorBase + int(otp));
    return id;
}

}  // namespace

// --- certificate summary ----------------------------------------------------------

void to_json(nlohmann::json& j, const CertificateInfoJSON& info) {
    // The JSON library finds this function through its name and argument types when Connect turns
    // the summary into JSON for the log.
    j = nlohmann::json{{"strUniqId", info.strUniqId}, {"cn", info.cn},
                       {"alias", info.alias},         {"upn", info.upn},
                       {"email", info.email},         {"certSubjInfo", info.certSubjInfo},
                       {"issuer", info.issuer},       {"expire_time", info.expire_time}};
}

// --- small parts ------------------------------------------------------------------------

int ActiveDisconnectThreads() {
    return Session().activeDisconnectThreads();
}

std::string GetQETAIPstr(const Profile& profile) {
    const QETAAddress* address = AddressInUse(profile);
    const uint32_t ip = address != nullptr ? address->fa_ipaddr : 0;
    return std::to_string((ip >> 24) & 0xFF) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
           std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

// Does not end the connection thread itself: the stop makes its loop leave at the next look at the
// flag, and the thread then releases the attempt.
void StopConnectServiceUnavailable(int32_t profileId) {
    Session().run().setLastErrorId(Zorv::ErrorIds::kServiceUnavailable);
    Controller().showError(Zorv::ErrorIds::kServiceUnavailable);
    Session().stopAttempt(profileId, Zorv::RoadEnd::ServiceUnavailable);
}

// --- connect ------------------------------------------------------------------------------

int Connect(bool autoMode, Zorv::AttemptTicket ticket) {
    // Returns 0 once the connection thread has been started and -1 when nothing runs; whether the
    // connection succeeds is known only later, through the session and its run. After a grant,
    // each way out either calls releaseConnect or leaves that duty to the thread, since an attempt
    // that is not released would block the next connect.
    Zorv::ConnectionSession& session = Session();
    Zorv::ConnectionSessionListener& gui = Controller();
    // Nobody to show the attempt to: the composition root has not registered
    // the controller yet, or has removed it.
    if (!session.hasListener())
        return -1;
    if (ticket.fresh())
        ticket = session.freshTicket();
    CONNECT_LOG(autoMode ? "Connect: start function (auto)" : "Connect: start function");
    // Only an automatic connect gives way to a pending second-factor prompt; one started by hand
    // goes on to the session's gate.
    if (!autoMode)
        gui.clearWakeQuiet();
    else if (session.promptPending())
        return -1;

    // A copy, so that the checks, the logged summary and the id handed to the thread come from one
    // state of the profile.
    const Profile profile = CurrentProfileCopy();
    // The connection thread's loop runs only while this flag is clear, so a connect is refused as
    // long as an earlier stop is still set.
    if (session.stopFlag()) {
        CONNECT_LOG(Zorv::ConnectionSession::kStopStillSetLine);
        return -1;
    }
    Zorv::ConnectionSession::ConnectGrant grant = session.beginConnect(autoMode, ticket);
    // Called before the grant is tested, so that what the gate has to announce goes out for a
    // refusal too.
    grant.announce();
    if (!grant)
        return -1;
    // From here this connect owns the attempt's connection thread, and
    // Connecting is published.

    SetProfileStatus(profile.id, ProfileStatus::Connecting);
    if (!IsUsable(profile)) {
        const std::string text = "Отсутствует актуальный профиль для соединения";
        session.run().setStatusText(text);
        CONNECT_LOG(text);
        // Back to idle, so that the next connect is not refused for good.
        Session().releaseConnect(profile.id, true);
        return -1;
    }

    CertificateInfoJSON summary{profile.certificate.uniqId,      profile.certificate.strUniqId,
                                profile.certificate.cn,          profile.certificate.alias,
                                profile.certificate.upn,         profile.certificate.email,
                                profile.certificate.certSubjInfo, profile.certificate.issuer,
                                profile.certificate.expire_time};
    const nlohmann::json summaryJson = summary;
    // The replace handler puts a substitute character where a field is not valid UTF-8; with the
    // default handler dump would throw on such a certificate name.
    CONNECT_LOG(summaryJson.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));

    CONNECT_LOG("Run connection thread...");
    // Begun before the thread exists and handed to it by number, so that the thread finishes
    // exactly this push attempt.
    const unsigned long pushAttempt = gui.beginPushAttempt();
    try {
        // std::thread copies its arguments, hence std::ref for the run, which belongs to the
        // session and not to this call. The profile goes by id, and the thread looks it up again.
        std::thread(ConnectionThreadFunction, std::ref(session.run()), profile.id, pushAttempt, grant.ticket,
                    grant.gateway)
            .detach();
    } catch (const std::system_error& e) {
        CONNECT_LOG(std::string("Connection thread not started: ") + e.what());
        // What the thread would have done at its end is done here in its place, in the same order.
        gui.finishPushAttempt(pushAttempt);
        Session().releaseConnect(profile.id, true);
        return -1;
    }
    return 0;
}

// --- disconnect ---------------------------------------------------------------------------

void Disconnect(const char* reason, bool wait, Zorv::AttemptTicket ticket) {
    // Both forms end in disconnect_thread_func. With `wait` it runs on the calling thread and the
    // disconnect is over on return; without, it runs on a detached thread, or here if none can be
    // started.
    if (!Session().hasListener())
        return;
    Zorv::ConnectionSession::DisconnectGrant grant = Session().beginDisconnect(ticket, wait);
    grant.announce();
    // Handled before the grant is tested: the gate can void a second-factor prompt, and the
    // controller has to hear of it, even when no disconnect follows.
    if (grant.invalidatedGeneration)
        Controller().secondFactorInvalidated(*grant.invalidatedGeneration);
    if (!grant)
        return;
    const bool wasConnecting = grant.wasConnecting;
    const int32_t profileId = WithCurrentProfile([](Profile& profile) { return profile.id; });
    // A null reason becomes an empty one, as a std::string must not be built from a null pointer.
    std::string why = reason != nullptr ? reason : "";
    CONNECT_LOG(std::string("GUI Disconnect requested, wait: ") + (wait ? "true" : "false") +
                ", state: " + std::to_string(int(Session().state())) + ", reason: " + ReasonText(why));

    // The gate has published Disconnecting and asked a running connect to stop.
    if (wait) {
        // Sent before the disconnect request, and only if a connect was under way. A failure is
        // logged and the disconnect goes on regardless.
        if (wasConnecting && !SendInterrupt())
            CONNECT_LOG("Interrupt connection error");
        // A deadline of 0 means no least duration, so a waiting caller is held no longer than the
        // exchange takes.
        disconnect_thread_func(profileId, std::move(why), 0);
        return;
    }

    const int64_t deadline = Zorv::Clock::SteadyMs() + kAsyncDisconnectMs;
    // Everything is captured by value, because the thread can outlive this call and the caller's
    // reason text. It is mutable so that the reason can be moved out, which is fine as only one of
    // the two branches below runs it.
    auto run = [profileId, why, wasConnecting, deadline]() mutable {
        if (wasConnecting && !SendInterrupt())
            CONNECT_LOG_AS("operator()", "Interrupt connection error");
        disconnect_thread_func(profileId, std::move(why), deadline);
    };
    // Counted before the thread starts and taken back if it does not, so that the count cannot
    // miss a thread that is already running.
    Session().disconnectThreadStarted();
    try {
        std::thread([run]() mutable {
            run();
            // Comes after endDisconnect, which run() reaches last, so the count falls only when
            // this disconnect is complete.
            Session().disconnectThreadEnded();
        }).detach();
    } catch (const std::system_error& e) {
        Session().disconnectThreadEnded();
        CONNECT_LOG(std::string("Disconnect thread not started, disconnecting here: ") + e.what());
        run();
    }
}

// Despite its name it also runs on the caller's thread, for a waiting disconnect. A failed
// exchange is only logged: endDisconnect has to be reached in any case, or the session would stay
// in Disconnecting.
void disconnect_thread_func(int32_t profileId, std::string reason, int64_t deadlineMs) {
    CONNECT_LOG("GUI disconnect thread started, disconnect reason: " + ReasonText(reason));
    g_GuiContext.accessLevel.store(0);
    Session().run().setStatusText("");
    Session().run().setLastErrorId("");

    {
        // In a block of its own, so that the buffer is gone before the notification and the pause.
        ServiceMessageBuffer msg(Request_Disconnect);
        // At most 18411 bytes and the NUL; nothing at all for no reason.
        if (!reason.empty())
            Zorv::IPC::PutText(*msg, Zorv::IPC::kDisconnectReason, Zorv::IPC::kDisconnectReasonWidth, reason);
        if (!IPC_Connection(msg.get()))
            CONNECT_LOG("disconnect_thread_func: IPC_Connection failed");
    }
    Notify(LNGS(kRowDisconnected), TrayNotifyInformation);

    if (deadlineMs != 0) {
        // The deadline counts from the Disconnect call: if interrupt and exchange took 300 ms, 700
        // ms are slept; if they took 1200 ms, none.
        const int64_t left = deadlineMs - Zorv::Clock::SteadyMs();
        if (left > 0)
            Zorv::Clock::SleepMs(left);
    }

    Session().endDisconnect(profileId);
}

// --- the connection thread ------------------------------------------------------------

void ConnectionThreadFunction(Zorv::AttemptRun& run, int32_t profileId, unsigned long pushAttempt,
                              Zorv::AttemptTicket ticket, uint32_t gateway) {
    const GuiContext& ctx = g_GuiContext;
    Zorv::ConnectionSessionListener& gui = Controller();
    Profile profile = FindProfileCopy(profileId);
    if (!IsUsable(profile)) {
        // The profile went away between Connect and here: end as a stopped
        // connect, every flag released.
        CONNECT_LOG("Соединение прервано. Отсутствует актуальный профиль!");
        gui.finishPushAttempt(pushAttempt);
        Session().releaseConnect(profileId, true);
        return;
    }

    run.beginThread();
    std::string address = GetQETAIPstr(profile);
    run.setStatusText(AttemptText(run, address));
    SetProfileStatus(profileId, ProfileStatus::Connecting);

    bool done = false;  // connected, or a prompt was opened
    // One request per round, until the service connects, a prompt opens or a stop is found. Using
    // up the requests is no exit of its own: it stops the attempt, and the flag then ends the
    // loop.
    while (!Session().stopFlag()) {
        CONNECT_LOG("Попытка соединения...");
        if (ctx.connectArg) {
            // Left without a line feed: "OK" or "Error!!!" completes the line after the request,
            // and the flush shows this part meanwhile.
            std::fprintf(stderr, "Try to connect QETA %s with certificate %s ... ", address.c_str(),
                         profile.certificate.cn.c_str());
            std::fflush(stderr);
        }
        // Stopped while the name was looked up, or before the request went:
        // nothing goes to the service, and nothing of a failed request is
        // shown.
        if (!RequestGateway(FindProfileCopy(profileId), gateway))
            break;
        // Counted before the send, so that the comparisons with the limit, here and in
        // TryToConnectToQETA, include the request in progress.
        run.countRequest();
        const AttemptEnd end = TryToConnectToQETA(run, profileId, ticket, gateway);
        if (end == AttemptEnd::NotSent)
            break;
        if (end == AttemptEnd::Done) {
            done = true;
            if (ctx.connectArg) {
                std::fputs("OK\n", stderr);
                std::fflush(stderr);
            }
            break;
        }

        // The stored profile may have kept the resolved address.
        Profile fresh = FindProfileCopy(profileId);
        // If the profile has been removed meanwhile, the id differs and the copy in hand is kept,
        // so the status lines still have something to show.
        if (fresh.id == profileId)
            profile = std::move(fresh);
        address = GetQETAIPstr(profile);
        const std::string line = AddressLine(profile);
        run.setStatusText(line);
        CONNECT_LOG(line);

        // With a limit of 3, requests 1 and 2 announce the next try and request 3 ends the
        // attempt. A limit of 0 ends it after the first request.
        if (run.requests() < run.limit()) {
            run.setStatusText(AttemptText(run, address));
        } else {
            Session().stopAttempt(profileId, Zorv::RoadEnd::AttemptFailed);
            Notify(LNGS(kRowAttemptsUsedUp), TrayNotifyWarning);
            // TryToConnectToQETA shows no error for a failed exchange while the service may still
            // come back, so it is shown here once the requests are used up.
            if (run.lastErrorId() == Zorv::ErrorIds::kServiceUnavailable) {
                CONNECT_LOG("Connect: service unavailable, attempts exhausted");
                StopConnectServiceUnavailable(profileId);
            }
            run.setStatusText(LNGS(kRowError));
            run.usedUp();
        }
        if (ctx.connectArg) {
            std::fputs("Error!!!\n", stderr);
            std::fflush(stderr);
        }
        // Looked at before the pause too, so that a stopped attempt ends without sleeping first.
        if (Session().stopFlag())
            break;
        Zorv::Clock::SleepMs(run.pauseMs());
    }

    CONNECT_LOG("Connection thread closed");
    // Finished before the release, because from then on a new connect may be granted and begin a
    // push attempt of its own.
    gui.finishPushAttempt(pushAttempt);
    // Disconnected, when the attempt stopped, goes out only now.
    Session().releaseConnect(profileId, !done);
}

// Sends one request and turns the reply into the loop's next step. Done means connected or a
// prompt opened, NotSent means stopped before sending. NotConnected alone lets the loop try again;
// a path that must not be repeated calls stopAttempt before it returns. The tests on the reply run
// from the special cases to the general one, so their order decides which message the user gets.
AttemptEnd TryToConnectToQETA(Zorv::AttemptRun& run, int32_t profileId, Zorv::AttemptTicket ticket,
                              uint32_t gateway) {
    const GuiContext& ctx = g_GuiContext;
    Zorv::ConnectionSessionListener& gui = Controller();
    const Profile profile = FindProfileCopy(profileId);

    ServiceMessageBuffer msg;
    FillRequest(*msg, profile, gateway);
    // Has to be read before the send: an authentication type that arrives ahead of the reply would
    // otherwise pass for an old one, and SecondFactor would wait for another.
    const uint64_t deliveriesBeforeSend = run.authDeliveries();

    // The last look before the request goes, after everything that may
    // wait: a stop granted by now wins, whatever the attempt saw before it.
    // One granted later finds the request on its way, and the disconnect's
    // interrupt ends it at the service.
    if (Session().stopFlag())
        return AttemptEnd::NotSent;
    // A provisional id, replaced below by service unavailable, connected or the id found for the
    // reply.
    run.setLastErrorId(Zorv::ErrorIds::kConnectionFailed);

    if (!IPC_Connection(msg.get())) {
        run.setLastErrorId(Zorv::ErrorIds::kServiceUnavailable);
        const int64_t stoppedAt = ctx.serviceStoppedAtMs.load();
        // 0 means that no stop of the service is recorded. With one recorded at 50000, a failure
        // at 61999 leaves the attempt to the request limit, and one at 62000 ends it.
        if (stoppedAt != 0 && Zorv::Clock::SteadyMs() - stoppedAt >= kServiceGoneMs) {
            CONNECT_LOG("Connect: service stopped and not back, connection attempt stopped");
            StopConnectServiceUnavailable(profileId);
        }
        return AttemptEnd::NotConnected;
    }

    // The reply arrives in the buffer that held the request, so the request can no longer be read
    // from here on.
    const Zorv::IPC::ConnectReply reply = Zorv::IPC::ReadConnectReply(*msg);
    filterState.store(reply.filterState);
    run.setLimit(reply.attemptLimit);
    // Read once: the dispatcher may set it again meanwhile; it is cleared on
    // every path from here on.
    const uint8_t otp = run.otpError();
    // Left to a destructor because the function has many returns; a value left behind would make
    // the next reply look like a one-time-password failure.
    struct ClearOtp {
        Zorv::AttemptRun& run;
        ~ClearOtp() { run.setOtpError(0); }
    } clearOtp{run};

    if (reply.stage == Codes::kStageConnected) {
        gui.closePush();
        CONNECT_LOG(LNGS(kRowConnected));
        Session().attemptConnected(profileId);
        gui.clearWakeQuiet();
        run.setLastErrorId(Zorv::ErrorIds::kConnected);
        run.setStatusText("");
        return AttemptEnd::Done;
    }

    const int32_t stage = reply.stage;
    const int32_t error = int32_t(reply.error);
    std::string id;
    GetConnectToQETAError(stage, error, id);
    CONNECT_LOG("ConnectToQeta result: Ret1(stage)=" + std::to_string(stage) + " Ret3(error)=" +
                std::to_string(error) + " filterState=" + std::to_string(reply.filterState));
    // The two gateway stages have ids of their own, which replace the one just looked up;
    // StageLine and the error windows below work with the result.
    if (stage == Codes::kStageGatewayNotResponding)
        id = Zorv::ErrorIds::kGatewayNotResponding;
    else if (stage == Codes::kStageGatewayExchangeBroken)
        id = Zorv::ErrorIds::kGatewayExchangeBroken;
    run.setLastErrorId(id);
    CONNECT_LOG(StageLine(stage, error, reply.filterState, id));

    // Rule 1 and 2: a one-time-password error ends as a final failure.
    if (error == Codes::kErrorOtp && otp != Codes::kOtpNone) {
        CONNECT_LOG("Got OTP error: " + std::to_string(otp));
        gui.showError(id);
        // The function does not return here: since otp is set, the second-factor branch is passed
        // over, and the tests after it still run.
        Session().stopAttempt(profileId, Zorv::RoadEnd::AttemptFailed);
        // A code in this range gets an id of its own, which the code below uses from here on; any
        // other keeps the id found for the reply.
        if (otp >= Codes::kOtpFirst && otp <= Codes::kOtpLast) {
            id = OtpErrorId(otp);
            run.setLastErrorId(id);
        }
    }
    // The gateway demands a second factor.
    if (profile.type_ext != Codes::kTypeExtNoSecondFactor && otp == Codes::kOtpNone &&
        Codes::DemandsSecondFactor(error))
        return SecondFactor(run, profile, deliveriesBeforeSend, error, otp, ticket) ? AttemptEnd::Done
                                                                                     : AttemptEnd::NotConnected;

    // The push confirmation expired.
    if (error == Codes::kErrorPushExpired) {
        gui.expirePushAttempt();
        // Ends the attempt whatever number of requests is left, with a road end that tells an
        // expired push from other failures.
        Session().stopAttempt(profileId, Zorv::RoadEnd::PushExpired);
        return AttemptEnd::NotConnected;
    }
    // Retryable.
    if (Codes::IsRetryable(error)) {
        // Unsigned: a limit of 0 never counts as used up here.
        const bool usedUp = run.requests() > run.limit() - 1u;
        // A gateway stage does not wait for the limit to show its error. If the limit is reached
        // as well (limit 3, third request: 3 > 2), the code goes on to the messages for used-up
        // attempts.
        if (Codes::IsGatewayStage(stage)) {
            // Stopped below, whether attempts are left or not.
            gui.showError(id);
            Notify(
                g_errorInterpreter->getTitle(stage == Codes::kStageGatewayNotResponding
                                                 ? Zorv::ErrorIds::kGatewayNotResponding
                                                 : Zorv::ErrorIds::kGatewayExchangeBroken),
                TrayNotifyError);
            if (!usedUp) {
                // Stopped for good: idle, not a connect that never ends.
                Session().stopAttempt(profileId, Zorv::RoadEnd::AttemptFailed);
                return AttemptEnd::NotConnected;
            }
        }
        // While requests are left, nothing is shown and nothing is stopped: the loop repeats the
        // request after its pause.
        if (!usedUp)
            return AttemptEnd::NotConnected;
        gui.showErrorAuto(id);
        Notify(LNGS(kRowAttemptsUsedUp), TrayNotifyWarning);
        Session().stopAttempt(profileId, Zorv::RoadEnd::AttemptFailed);
        return AttemptEnd::NotConnected;
    }
    // The user is needed.
    if (error == Codes::kErrorUserNeeded) {
        // Brings up the main window in place of an error window; the stop keeps the loop from
        // repeating a request that waits on the user.
        gui.showMainWindowAuto();
        Notify(LNGS(kRowUserNeeded), TrayNotifyError);
        Session().stopAttempt(profileId, Zorv::RoadEnd::UserNeeded);
        return AttemptEnd::NotConnected;
    }
    // Final.
    gui.showErrorAuto(id);
    // An error that matched none of the cases above ends the attempt at once, even with requests
    // left.
    Notify(LNGS(kRowUserNeeded), TrayNotifyError);
    Session().stopAttempt(profileId, Zorv::RoadEnd::AttemptFailed);
    return AttemptEnd::NotConnected;
}
