// The active profile and the client context of the application-core tests.
#pragma once

#include "common/profileConfig.h"
#include "gui_context.h"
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

// The connection flags idle, the service link registered.
inline void ResetClientContext() {
    GuiContext& c = g_GuiContext;
    c.visibleArg = false;
    c.connectionState = GuiContext::Idle;
    c.Connection_stop = false;
    c.connectInProgress = false;
    c.secondFactorPending = false;
    c.disconnectInProgress = false;
    c.serviceStoppedAtMs = 0;
    c.serviceLinkState = GuiContext::ServiceLink::Registered;
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
}

}  // namespace zorv_test::appcore
