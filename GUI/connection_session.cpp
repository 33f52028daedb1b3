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

namespace {

using Link = GuiContext::ServiceLink;

// Announces what a transition queued, once its lock is released.
void Announce(bool announce) {
    if (announce)
        StatusUpdater::announceQueued();
}

bool UnderWay(const GuiContext& ctx) {
    return ctx.connectionState.load() != GuiContext::Idle || ctx.connectInProgress.load() ||
           ctx.Connection_stop.load() || ctx.disconnectInProgress.load();
}

}  // namespace

// --- questions ------------------------------------------------------------------------------

ConnectionSession::ConnectGate ConnectionSession::userConnectGate() const {
    const GuiContext& ctx = g_GuiContext;
    std::lock_guard<std::mutex> lock(statusMutex_);
    const bool underWay = UnderWay(ctx);
    // What is under way is refused without a word only while the status
    // shows it.
    if (underWay && status() != GUIStatus::Disconnected)
        return ConnectGate::UnderWay;
    if (ctx.serviceLinkState.load() != Link::Registered || ctx.serviceStoppedAtMs.load() != 0)
        return ConnectGate::ServiceUnavailable;
    return underWay ? ConnectGate::UnderWay : ConnectGate::Open;
}

bool ConnectionSession::idle() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return !UnderWay(g_GuiContext) && status() == GUIStatus::Disconnected;
}

bool ConnectionSession::underWay() const { return UnderWay(g_GuiContext); }

bool ConnectionSession::stopRequested() const {
    return g_GuiContext.Connection_stop.load() || g_GuiContext.disconnectInProgress.load();
}

bool ConnectionSession::linkRegistered() const {
    return g_GuiContext.serviceLinkState.load() == Link::Registered;
}

GUIStatus ConnectionSession::previousStatus() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return previousStatus_;
}

ConnectionSession::Snapshot ConnectionSession::snapshotLocked() const {
    const GuiContext& ctx = g_GuiContext;
    return {status(),
            ctx.connectionState.load(),
            ctx.connectInProgress.load(),
            ctx.Connection_stop.load(),
            ctx.disconnectInProgress.load(),
            ctx.serviceLinkState.load()};
}

ConnectionSession::Snapshot ConnectionSession::snapshot() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return snapshotLocked();
}

bool ConnectionSession::Agrees(const Snapshot& s) {
    if (s.status != GUIStatus::Disconnected || s.link != Link::Registered)
        return true;
    return s.connectionState == GuiContext::Idle && !s.connectInProgress && !s.stopRequested &&
           !s.disconnectInProgress;
}

// --- transitions ----------------------------------------------------------------------------

bool ConnectionSession::publishDisconnectedLocked() {
    const GuiContext& ctx = g_GuiContext;
    if (ctx.connectInProgress.load()) {
        disconnectedOwed_ = true;
        return false;
    }
    if (ctx.disconnectInProgress.load())
        return false;  // the disconnect's end publishes it
    return StatusUpdater::queueStatus(GUIStatus::Disconnected);
}

void ConnectionSession::publish(GUIStatus status) {
    bool announce;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        announce = StatusUpdater::queueStatus(status);
    }
    Announce(announce);
}

void ConnectionSession::rememberPreviousStatus() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    previousStatus_ = status();
}

ConnectionSession::Announcement::~Announcement() {
    if (!owed_)
        return;
    try {
        StatusUpdater::announceQueued();
    } catch (...) {
        // A slot that threw has no caller to hear of it here; the others
        // were announced all the same.
    }
}

bool ConnectionSession::beginConnect(Announcement& announcement) {
    GuiContext& ctx = g_GuiContext;
    std::lock_guard<std::mutex> lock(statusMutex_);
    if (ctx.Connection_stop.load() || ctx.disconnectInProgress.load() || ctx.connectInProgress.load())
        return false;
    ctx.connectInProgress.store(true);
    disconnectedOwed_ = false;
    ctx.connectionState.store(GuiContext::Connecting);
    if (StatusUpdater::queueStatus(GUIStatus::Connecting))
        announcement.owed_ = true;
    return true;
}

bool ConnectionSession::holdForSecondFactor() {
    GuiContext& ctx = g_GuiContext;
    std::lock_guard<std::mutex> lock(statusMutex_);
    if (stopRequested())
        return false;
    ctx.connectionState.store(GuiContext::Connecting);
    return true;
}

void ConnectionSession::attemptConnected(int32_t profileId) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    g_GuiContext.connectionState.store(GuiContext::Connected);
    SetProfileStatus(profileId, ProfileStatus::Connected);
}

void ConnectionSession::requestStop() {
    GuiContext& ctx = g_GuiContext;
    std::lock_guard<std::mutex> lock(statusMutex_);
    // With no thread running nobody would be left to clear the flag for the
    // next connect.
    if (ctx.connectInProgress.load())
        ctx.Connection_stop.store(true);
}

void ConnectionSession::stopAttempt(int32_t profileId) {
    GuiContext& ctx = g_GuiContext;
    bool announce;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        ctx.Connection_stop.store(true);
        ctx.connectionState.store(GuiContext::Idle);
        SetProfileStatus(profileId, ProfileStatus::Idle);
        announce = publishDisconnectedLocked();
    }
    Announce(announce);
}

void ConnectionSession::releaseConnect(int32_t profileId, bool stopped) {
    GuiContext& ctx = g_GuiContext;
    bool announce = false;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        // Stopped: whatever stopped it, the thread leaves nothing connecting
        // behind.
        const bool owed = std::exchange(disconnectedOwed_, false) || stopped;
        if (owed && ctx.connectionState.load() != GuiContext::Connected) {
            ctx.connectionState.store(GuiContext::Idle);
            SetProfileStatus(profileId, ProfileStatus::Idle);
        }
        ctx.Connection_stop.store(false);
        ctx.connectInProgress.store(false);
        if (owed && ctx.connectionState.load() == GuiContext::Idle)
            announce = publishDisconnectedLocked();
    }
    Announce(announce);
}

bool ConnectionSession::beginDisconnect(bool force, bool& wasConnecting, Announcement& announcement) {
    GuiContext& ctx = g_GuiContext;
    std::lock_guard<std::mutex> lock(statusMutex_);
    wasConnecting = ctx.connectionState.load() == GuiContext::Connecting || ctx.connectInProgress.load();
    if (!force && (ctx.Connection_stop.load() || ctx.disconnectInProgress.load()))
        return false;
    ctx.disconnectInProgress.store(true);
    // A forced disconnect of a connect stops it also with no thread left
    // (a prompt was open); the disconnect's end clears the flag then.
    if (wasConnecting && (force || ctx.connectInProgress.load()))
        ctx.Connection_stop.store(true);
    if ((!force || wasConnecting) && StatusUpdater::queueStatus(GUIStatus::Disconnecting))
        announcement.owed_ = true;
    return true;
}

void ConnectionSession::endDisconnect(int32_t profileId) {
    GuiContext& ctx = g_GuiContext;
    bool announce = false;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        ctx.connectionState.store(GuiContext::Idle);
        SetProfileStatus(profileId, ProfileStatus::Idle);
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
            announce = StatusUpdater::queueStatus(GUIStatus::Disconnected);
    }
    Announce(announce);
}

bool ConnectionSession::connectionEnded() {
    GuiContext& ctx = g_GuiContext;
    bool announce;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        if (ctx.connectionState.load() == GuiContext::Connecting)
            return false;
        ctx.connectionState.store(GuiContext::Idle);
        previousStatus_ = GUIStatus::Disconnected;
        announce = publishDisconnectedLocked();
    }
    Announce(announce);
    return true;
}

void ConnectionSession::dropConnectionState() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    g_GuiContext.connectionState.store(GuiContext::Idle);
}

void ConnectionSession::serviceLost() {
    GuiContext& ctx = g_GuiContext;
    bool announce = false;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        ctx.serviceLinkState.store(Link::Lost);
        ctx.connectionState.store(GuiContext::Idle);
        if (ctx.connectInProgress.load()) {
            // The attempt cannot reach the service any more: it stops, and
            // its end publishes Disconnected.
            ctx.Connection_stop.store(true);
            disconnectedOwed_ = true;
        } else {
            announce = StatusUpdater::queueStatus(GUIStatus::Disconnected);
        }
    }
    Announce(announce);
}

void ConnectionSession::serviceUnreachable() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    g_GuiContext.serviceLinkState.store(Link::Lost);
}

void ConnectionSession::serviceRegistered() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    g_GuiContext.serviceLinkState.store(Link::Registered);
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
