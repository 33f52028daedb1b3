#include "gui_service.h"

#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/err_msg.h"
#include "common/profileConfig.h"
#include "common/zorv_log.h"
#include "connection_session.h"
#include "gui_app_calls.h"
#include "gui_clock.h"
#include "gui_connect_codes.h"
#include "gui_context.h"
#include "gui_preservice_linux.h"
#include "rules.h"
#include "statusUpdater.h"
#include "utils/Utils.h"
#include "utils/utl_ipc_af_client.h"

std::mutex m_GetMessagesFromServiceGuard;

namespace {

#define SVC_LOG(...) GetLog()->LOG_WriteToLog(__FILE__, __LINE__, __func__, __VA_ARGS__)

using Zorv::GUIStatus;

constexpr int32_t kFilterConnected = 7;

Zorv::ConnectionSession& Session() {
    return Zorv::ConnectionSession::instance();
}

void DropConnectionState() {
    Session().dropConnectionState();
}

// The service ended the connection: unless a connect is under way, the idle
// state and Disconnected (held back while a connection thread or a
// disconnect still runs). True when it was not connecting.
bool ConnectionEnded() {
    return Session().connectionEnded();
}

void Publish(GUIStatus status) { Session().publish(status); }

void ServiceStopped() {
    SVC_LOG("Service stopped");
    g_GuiContext.serviceStoppedAtMs.store(Zorv::Clock::SteadyMs());
    Disconnect("Service stopped notification received", false, Zorv::AttemptTicket::Any());
    filterState.store(0);
    Session().note(Zorv::RoadEnd::ServiceStopped);
    g_GuiContext.accessLevel.store(0);
}

void FilterStateChanged(const ServicePipeMessage_t& msg) {
    const GUIStatus lastStatus = Session().previousStatus();
    const uint32_t action = msg.Ret3;
    filterState.store(msg.Ret1);
    SVC_LOG("Filter state changed: %d. Action: %u. Last GUI status: %d", msg.Ret1, action, int(lastStatus));
    if (action == Zorv::IPC::kFilterActionWokeReconnect || action == Zorv::IPC::kFilterActionWoke)
        Zorv::AppCalls::noteWake();
    if (msg.Ret1 == kFilterConnected) {
        Zorv::AppCalls::clearWakeQuiet();
    } else {
        g_GuiContext.accessLevel.store(0);
        if (ConnectionEnded()) {
            if (lastStatus != GUIStatus::Disconnected && !Zorv::AppCalls::isOpenTrayMenu()) {
                if (action != Zorv::IPC::kFilterActionNone)
                    Zorv::AppCalls::showMainWindowAuto();
                else
                    Zorv::AppCalls::showMainWindow();
            }
        }
    }
    switch (action) {
    case Zorv::IPC::kFilterActionWokeReconnect:
        SVC_LOG("wake up, trying to reconnect");
        [[fallthrough]];
    case Zorv::IPC::kFilterActionReconnect:
        DropConnectionState();
        Connect(true, Zorv::AttemptTicket::Fresh());
        break;
    case Zorv::IPC::kFilterActionWoke:
        SVC_LOG("wake up");
        DropConnectionState();
        break;
    default:
        break;
    }
}

void FilterRulesChanged(const ServicePipeMessage_t& msg) {
    SVC_LOG("Request_SrvFilterRulesChanged");
    Zorv::IPC::FilterRulesImages images;
    if (!Zorv::IPC::ReadFilterRules(msg, images)) {
        SVC_LOG("Filter rules of %d and %d bytes instead of %zu and %zu: message ignored", msg.Ret1,
                msg.Ret2, Zorv::Rules::kRulesSize, Zorv::Rules::kATableSize);
        return;
    }
    uint32_t word1;
    {
        std::lock_guard<std::mutex> lock(g_mx_Rules);
        std::memcpy(RULES, images.rules.data(), sizeof RULES);
        std::memcpy(ATABLE, images.atable.data(), sizeof ATABLE);
        word1 = Zorv::Rules::RulesWord(RULES, 1);
    }
    // The flags change and the store is saved under one hold of the profile
    // lock, so no rebuild of the profiles falls in between.
    ChangeProfileConfig([word1](ProfileConfig& store) {
        if (Profile* current = FindProfileIn(store, store.in_use)) {
            current->rulesFlag6 = (word1 & Zorv::Rules::kFlag6) ? 1 : 0;
            current->rulesFlag7 = (word1 & Zorv::Rules::kFlag7) ? 1 : 0;
            current->rulesFlag8 = (word1 & Zorv::Rules::kFlag8) ? 1 : 0;
        }
        return true;
    });
}

void FilterRulesCommentsChanged(const ServicePipeMessage_t& msg) {
    SVC_LOG("Request_SrvFilterRulesCommentsChanged");
    const std::optional<std::vector<std::string>> texts =
        Zorv::IPC::ReadFilterComments(msg, Zorv::Rules::kCommentWidth);
    if (!texts) {
        SVC_LOG("Rule comments: %d texts %d bytes apart do not lie inside the message: message ignored",
                msg.Ret1, msg.Ret2);
        return;
    }
    std::lock_guard<std::mutex> lock(g_mx_Rules);
    initSSList(&SS, Zorv::Rules::kCommentWidth);
    for (const std::string& text : *texts)
        addSSList(&SS, text.c_str());
}

void Reconnect(ServicePipeMessage_t& msg) {
    g_GuiContext.accessLevel.store(0);
    SVC_LOG("Request_SrvReconnect");
    const Profile current = CurrentProfileCopy();
    if (current.id == -1 || current.certificate.uniqId.empty())
        return;
    msg.code = Request_GetFilterState;
    if (IPC_SendToService(&msg)) {
        filterState.store(msg.Ret1);
    } else {
        SVC_LOG("Can't connect to Service");
        msg.Ret1 = 0;
        filterState.store(0);
    }
}

void AuthType(const ServicePipeMessage_t& msg) {
    SVC_LOG("Auth type request proceed...");
    const int32_t flags = msg.Ret1;
    Zorv::ConnectCodes::AuthType type = Zorv::ConnectCodes::kAuthNone;
    if (flags & 0x100) {
        if (flags & 0x400) {
            type = Zorv::ConnectCodes::kAuthDomain;
            SVC_LOG("Authentithication type: DOMAIN");
        } else if (flags & 0x200) {
            type = Zorv::ConnectCodes::kAuthOtp;
            SVC_LOG("Authentithication type: OTP");
        } else {
            type = Zorv::ConnectCodes::kAuthPassword;
            SVC_LOG("Authentithication type: PASSWORD");
        }
    }
    g_GuiContext.authType.store(type);
    Session().run().deliverAuthType(type);
}

void OtpError(const ServicePipeMessage_t& msg) {
    SVC_LOG("OTP concret error request proceed...");
    Session().run().setOtpError(uint8_t(msg.Ret1 & 0xFF));
}

void SessionTerminated(const ServicePipeMessage_t& msg) {
    filterState.store(msg.Ret1);
    const uint32_t action = msg.Ret3;
    SVC_LOG("Session terminated. Filter state: %d. Action: %u. Reason: %d", msg.Ret1, action, msg.Ret2);
    if (msg.Ret1 != kFilterConnected && ConnectionEnded())
        Zorv::AppCalls::showError(GetDrvError(msg.Ret2));
    if (action == Zorv::IPC::kSessionEndKeepError) {
        Session().run().setLastErrorId(GetDrvError(msg.Ret2));
    } else if (action == Zorv::IPC::kSessionEndReconnect) {
        DropConnectionState();
        Connect(true, Zorv::AttemptTicket::Fresh());
    }
}

void AccessLevel(const ServicePipeMessage_t& msg) {
    if (msg.Ret1 != 0)
        return;
    SVC_LOG("Got new access level: %d", msg.Ret2);
    const uint8_t level = uint8_t(msg.Ret2 & 0xFF);
    g_GuiContext.accessLevel.store(level);
    const int32_t needCompliance = int32_t(msg.Ret3);
    g_GuiContext.needCompliance.exchange(needCompliance);
    const bool group = needCompliance != 0;
    const Zorv::AppSettings& settings = g_GuiContext.settings;

    if (level <= settings.connectionStatus(GUIStatus::Connecting, group).to)
        SVC_LOG(needCompliance != 0 ? "Need wait for compliance checking!" : "NO need compliance checking!");
    Session().rememberPreviousStatus();

    for (GUIStatus status :
         {GUIStatus::Connecting, GUIStatus::GrantedConnecting, GUIStatus::GrantedConnected, GUIStatus::Connected}) {
        if (!settings.matches(status, group, level))
            continue;
        switch (status) {
        case GUIStatus::Connecting:
            Publish(GUIStatus::PreConnect);
            {
                std::lock_guard<std::mutex> lock(g_preConnectMutex);
                g_preConnectFinished = false;
            }
            if (needCompliance != 0)
                StartPreConnectThread();
            break;
        case GUIStatus::Connected:
            Session().publish(GUIStatus::Connected, Zorv::RoadEnd::Connected);
            StartTunnelSettingsThread();
            break;
        default:
            Publish(status);
            break;
        }
        return;
    }
}

void Dispatch(ServicePipeMessage_t& msg) {
    switch (msg.code) {
    case Request_SrvStopped:
        ServiceStopped();
        break;
    case Request_SrvFilterStateChanged:
        FilterStateChanged(msg);
        break;
    case Request_SrvFilterRulesChanged:
        FilterRulesChanged(msg);
        break;
    case Request_SrvFilterRulesCommentsChanged:
        FilterRulesCommentsChanged(msg);
        break;
    case Request_SrvReconnect:
        Reconnect(msg);
        break;
    case Request_SrvUpdateDownloaded:
        SVC_LOG("Request_SrvUpdateDownloaded");
        break;
    case Request_SrvScriptDownloaded:
        SVC_LOG("Request_SrvScriptDownloaded");
        break;
    case Request_SrvNewKeysAllowed:
        break;
    case Request_SrvCreatePKIData:
        Zorv::ServicePki::CreatePKIData(msg);
        break;
    case Request_SrvVerifyPKI:
        Zorv::ServicePki::VerifyPKI(msg);
        break;
    case Request_SrvAuthType:
        AuthType(msg);
        break;
    case Request_SrvOTPError:
        OtpError(msg);
        break;
    case Request_SrvSessionTerminated:
        SessionTerminated(msg);
        break;
    case Request_SrvAccessLevel:
        AccessLevel(msg);
        break;
    case Request_SrvShowMainWindow:
        Zorv::AppCalls::showMainWindow();
        break;
    default:
        break;
    }
}

// A handler that failed still answers 58 and 59, so the service is not left
// waiting for a key or a verdict.
void AnswerAfterFailure(ServicePipeMessage_t& msg) {
    if (msg.code == Request_SrvCreatePKIData) {
        msg.Ret1 = Zorv::ServicePki::kHandlerFailed;
        msg.Ret2 = 0;
    } else if (msg.code == Request_SrvVerifyPKI) {
        Zorv::IPC::WriteVerifyReply(msg, false, {});
    }
}

}  // namespace

void GettingMessagesFromServiceThreadFunctionRequest(ServicePipeMessage_t* msg) {
    if (msg == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_GetMessagesFromServiceGuard);
    const uint32_t code = msg->code;
    try {
        Dispatch(*msg);
    } catch (const std::exception& e) {
        SVC_LOG("Service message %u not handled: %s", code, e.what());
        msg->code = code;
        AnswerAfterFailure(*msg);
    } catch (...) {
        SVC_LOG("Service message %u not handled: unknown exception", code);
        msg->code = code;
        AnswerAfterFailure(*msg);
    }
}
