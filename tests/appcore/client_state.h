// The active profile and the client context of the application-core tests.
#pragma once

#include "common/profileConfig.h"
#include "gui_context.h"
#include "session_state.h"
#include "statusUpdater.h"

namespace zorv_test::appcore {

// A profile that can connect: id 7, a certificate id, gateway 10.0.0.1.
inline Profile UsableProfile() {
    Profile p;
    p.id = 7;
    p.humanReadName = "office";
    p.certificate.uniqId.assign(32, 0x5A);
    p.certificate.strUniqId = "WlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlo=";
    QETAAddress gateway;
    gateway.type = 1;
    gateway.fa_ipaddr = 0x0A000001;
    p.qetaAddrs.push_back(gateway);
    p.usingQetaAddr = 0;
    return p;
}

inline void SetActiveProfile(const Profile& profile) {
    WithProfileConfig([&](ProfileConfig& store) {
        store.profiles = {profile};
        store.size = 1;
        store.in_use = profile.id;
    });
}

// The attempt idle, the service link registered; the attempt's numbers stay.
inline void ResetClientContext() {
    GuiContext& c = g_GuiContext;
    c.visibleArg = false;
    c.serviceStoppedAtMs = 0;
    Zorv::ConnectionSession::instance().setForTest([](Zorv::ConnectionSession::Snapshot& s) {
        s.state = Zorv::ConnectionSession::Idle;
        s.threadRunning = false;
        s.stopRequested = false;
        s.disconnecting = false;
        s.promptPending = false;
        s.lookingUp = false;
        s.link = GuiContext::ServiceLink::Registered;
    });
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
}

// As ResetClientContext, and the attempt's numbers afresh, as for a new
// controller.
inline void ResetSession() {
    Zorv::ConnectionSession::instance().resetForTest();
    ResetClientContext();
}

}  // namespace zorv_test::appcore
