#include "connection_session.h"

#include <utility>

#include "common/net_helper.h"
#include "common/profileConfig.h"
#include "gui_context.h"

namespace Zorv {

namespace {

// The listener before the composition root registers one.
class RefusingListener final : public ConnectionSessionListener {
public:
    unsigned long currentGeneration() const override { return 0; }
    unsigned long beginSecondFactorConnection(unsigned long, bool, unsigned long) override { return 0; }
    bool beginSecondFactorDisconnect(unsigned long, unsigned long, bool, bool& wasConnecting) override {
        wasConnecting = false;
        return false;
    }
    bool showSecondFactor(SecondFactorKind::Type, unsigned long, unsigned long) override { return false; }
    unsigned long beginPushAttempt() override { return 0; }
    void finishPushAttempt(unsigned long) override {}
    void expirePushAttempt() override {}
    void closePush() override {}
    void clearWakeQuiet() override {}
    void showError(std::string) override {}
    void showErrorAuto(std::string) override {}
    void showMainWindowAuto() override {}
};

}  // namespace

ConnectionSession& ConnectionSession::instance() {
    static ConnectionSession* const the = new ConnectionSession();
    return *the;
}

void ConnectionSession::setListener(ConnectionSessionListener* listener) {
    listener_.store(listener);
}

ConnectionSessionListener& ConnectionSession::listener() const {
    static RefusingListener* const refusing = new RefusingListener();
    ConnectionSessionListener* registered = listener_.load();
    return registered != nullptr ? *registered : *refusing;
}

void ConnectionSession::publish(GUIStatus status) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    StatusUpdater::updateStatus(status);
}

void ConnectionSession::publishStopped() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    if (!g_GuiContext.disconnectInProgress.load())
        StatusUpdater::updateStatus(GUIStatus::Disconnected);
}

void ConnectionSession::stopAttempt(int32_t profileId) {
    GuiContext& ctx = g_GuiContext;
    ctx.Connection_stop.store(true);
    ctx.connectionState.store(GuiContext::Idle);
    SetProfileStatus(profileId, ProfileStatus::Idle);
    publishStopped();
}

void ConnectionSession::releaseConnect(int32_t profileId) {
    GuiContext& ctx = g_GuiContext;
    std::lock_guard<std::mutex> lock(statusMutex_);
    const bool owed = std::exchange(disconnectedOwed_, false);
    if (owed) {
        // The disconnect went out after this connect's last reply.
        ctx.connectionState.store(GuiContext::Idle);
        SetProfileStatus(profileId, ProfileStatus::Idle);
    }
    ctx.Connection_stop.store(false);
    ctx.connectInProgress.store(false);
    if (owed)
        StatusUpdater::updateStatus(GUIStatus::Disconnected);
}

void ConnectionSession::endDisconnect(int32_t profileId) {
    GuiContext& ctx = g_GuiContext;
    ctx.connectionState.store(GuiContext::Idle);
    SetProfileStatus(profileId, ProfileStatus::Idle);
    std::lock_guard<std::mutex> lock(statusMutex_);
    // No connect can begin while disconnectInProgress is set: a connection
    // thread seen here is the one this disconnect stopped, and it may still
    // be in a reply or a pause. Its end clears the stop flag and publishes
    // Disconnected; until then a Connect would be refused.
    const bool threadRunning = ctx.connectInProgress.load();
    // A forced disconnect may have set the stop flag with no connection
    // thread left to clear it (a prompt was open); nothing else clears it now.
    if (!threadRunning)
        ctx.Connection_stop.store(false);
    ctx.disconnectInProgress.store(false);
    if (threadRunning)
        disconnectedOwed_ = true;
    else
        StatusUpdater::updateStatus(GUIStatus::Disconnected);
}

const QETAAddress* AddressInUse(const Profile& profile) {
    const int32_t index = profile.usingQetaAddr;
    if (index < 0 || index > 3 || size_t(index) >= profile.qetaAddrs.size())
        return nullptr;
    return &profile.qetaAddrs[size_t(index)];
}

uint32_t ResolveGateway(const Profile& profile) {
    const QETAAddress* address = AddressInUse(profile);
    if (address == nullptr)
        return 0;
    if (address->fa_ipaddr != 0 || address->kind() != AddressKind::DomainName)
        return address->fa_ipaddr;
    const int32_t index = profile.usingQetaAddr;
    // Resolved outside the profile lock; stored back under it.
    const std::string name = address->fa_url;
    const uint32_t resolved = resolveDNS_UL(name);
    if (resolved != 0) {
        WithProfile(profile.id, [&](Profile& stored) {
            if (size_t(index) < stored.qetaAddrs.size() && stored.qetaAddrs[size_t(index)].kind() == AddressKind::DomainName &&
                stored.qetaAddrs[size_t(index)].fa_url == name)
                stored.qetaAddrs[size_t(index)].fa_ipaddr = resolved;
        });
    }
    return resolved;
}

void SetProfileStatus(int32_t profileId, ProfileStatus status) {
    if (profileId != -1)
        WithProfile(profileId, [status](Profile& profile) { profile.status = int32_t(status); });
}

}  // namespace Zorv
