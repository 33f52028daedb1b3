#include "connection_session.h"

#include <utility>

#include "common/profileGateway.h"
#include "common/profileUpdater.h"

namespace Zorv {

namespace {

// The listener before the composition root registers one.
class SilentListener final : public ConnectionSessionListener {
public:
    bool showSecondFactor(SecondFactorKind::Type, AttemptTicket) override { return false; }
    void secondFactorInvalidated(uint64_t) override {}
    unsigned long beginPushAttempt() override { return 0; }
    void finishPushAttempt(unsigned long) override {}
    void expirePushAttempt() override {}
    void closePush() override {}
    void clearWakeQuiet() override {}
    void showError(std::string) override {}
    void showErrorAuto(std::string) override {}
    void showMainWindowAuto() override {}
};

// Announces what a transition queued, once its lock is released.
void Announce(bool announce) {
    if (announce)
        StatusUpdater::announceQueued();
}

}  // namespace

ConnectionSession& ConnectionSession::instance() {
    static ConnectionSession* const the = new ConnectionSession();
    return *the;
}

ConnectionSession::ConnectionSession() {
    // Never disconnected: the session lives as long as the process.
    detail::ProfileUpdater::profileChanged.connect([this](int32_t id) { profileSwitched(id); });
}

void ConnectionSession::setListener(ConnectionSessionListener* listener) {
    listener_.store(listener);
}

ConnectionSessionListener& ConnectionSession::listener() const {
    static SilentListener* const silent = new SilentListener();
    ConnectionSessionListener* registered = listener_.load();
    return registered != nullptr ? *registered : *silent;
}

// --- questions ------------------------------------------------------------------------------

bool ConnectionSession::underWayLocked() const {
    return state_.load() != Idle || threadRunning_.load() || stop_.load() || disconnecting_.load() || lookingUp_ ||
           disconnectsWaiting_ > 0;
}

ConnectionSession::ConnectGate ConnectionSession::userConnectGate() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    const bool underWay = underWayLocked();
    // What is under way is refused without a word only while the status
    // shows it.
    if (underWay && status() != GUIStatus::Disconnected)
        return ConnectGate::UnderWay;
    if (link_.load() != ServiceLink::Registered || g_GuiContext.serviceStoppedAtMs.load() != 0)
        return ConnectGate::ServiceUnavailable;
    return underWay ? ConnectGate::UnderWay : ConnectGate::Open;
}

bool ConnectionSession::idle() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return !underWayLocked() && status() == GUIStatus::Disconnected;
}

bool ConnectionSession::underWay() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return underWayLocked();
}

bool ConnectionSession::stopRequested() const {
    return stop_.load() || disconnecting_.load();
}

bool ConnectionSession::disconnectWaiting() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return disconnectsWaiting_ > 0;
}

bool ConnectionSession::lookingUp() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return lookingUp_;
}

uint64_t ConnectionSession::attempt() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return attempt_;
}

AttemptTicket ConnectionSession::currentTicket() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return {generation_.load(), attempt_};
}

bool ConnectionSession::attemptCurrentLocked(AttemptTicket ticket) const {
    return ticket.generation == generation_.load() && !ticket.fresh() && ticket.number == attempt_ &&
           promptPending_.load() && !stopRequested();
}

bool ConnectionSession::secondFactorAttemptCurrent(AttemptTicket ticket) const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return attemptCurrentLocked(ticket);
}

GUIStatus ConnectionSession::previousStatus() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return previousStatus_;
}

ConnectionSession::Snapshot ConnectionSession::snapshotLocked() const {
    return {status(),
            State(state_.load()),
            threadRunning_.load(),
            stop_.load(),
            disconnecting_.load(),
            promptPending_.load(),
            lookingUp_,
            link_.load()};
}

ConnectionSession::Snapshot ConnectionSession::snapshot() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return snapshotLocked();
}

bool ConnectionSession::Agrees(const Snapshot& s) {
    if (s.status != GUIStatus::Disconnected || s.link != ServiceLink::Registered)
        return true;
    return s.state == Idle && !s.threadRunning && !s.stopRequested && !s.disconnecting && !s.lookingUp;
}

// --- transitions ----------------------------------------------------------------------------

void ConnectionSession::askStopLocked() {
    stop_.store(true);
    attemptWake_.notify_all();
}

bool ConnectionSession::waitUnlessStopped(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(statusMutex_);
    attemptWake_.wait(lock, [&] { return ready() || stop_.load(); });
    // A stop wins over an answer that came with it: once a disconnect is
    // granted nothing of the attempt may go to the service.
    return !stop_.load();
}

void ConnectionSession::wakeAttempt() {
    // Under the lock, so the wake never falls between a waiter's look and its wait.
    std::lock_guard<std::mutex> lock(statusMutex_);
    attemptWake_.notify_all();
}

bool ConnectionSession::publishDisconnectedLocked() {
    if (threadRunning_.load()) {
        disconnectedOwed_ = true;
        return false;
    }
    if (disconnecting_.load())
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

void ConnectionSession::publish(GUIStatus status, RoadEnd end) {
    publish(status);
    note(end);
}

void ConnectionSession::note(RoadEnd end) {
    roadEnded_(end);
}

void ConnectionSession::rememberPreviousStatus() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    previousStatus_ = status();
}

ConnectionSession::Announcement::~Announcement() {
    try {
        announce();
    } catch (...) {
        // A slot that threw has no caller to hear of it here; the others
        // were announced all the same.
    }
}

void ConnectionSession::Announcement::announce() {
    if (std::exchange(owed_, false))
        StatusUpdater::announceQueued();
}

ConnectionSession::ConnectGrant ConnectionSession::beginConnect(bool autoMode, AttemptTicket ticket) {
    ConnectGrant grant;
    std::lock_guard<std::mutex> lock(statusMutex_);
    if (ticket.generation != generation_.load())
        return grant;
    if (!ticket.fresh() && (ticket.number != attempt_ || !promptPending_.load()))
        return grant;
    if (autoMode && promptPending_.load())
        return grant;
    // A look-up under way is its attempt's: only the fresh connect it was
    // handed over to continues it.
    if (lookingUp_ && (!lookUpHandedOver_ || autoMode || !ticket.fresh()))
        return grant;
    // A forced disconnect waiting for the running one would end this connect.
    if (stop_.load() || disconnecting_.load() || threadRunning_.load() || disconnectsWaiting_ > 0)
        return grant;
    if (lookingUp_) {
        grant.gateway = lookUpAddress_;
        lookingUp_ = false;
        lookUpHandedOver_ = false;
    }
    threadRunning_.store(true);
    disconnectedOwed_ = false;
    state_.store(Connecting);
    promptPending_.store(false);
    // The look-up published Connecting already.
    if (status() != GUIStatus::Connecting && StatusUpdater::queueStatus(GUIStatus::Connecting))
        grant.announcement.owed_ = true;
    grant.ticket = {ticket.generation, ++attempt_};
    return grant;
}

uint64_t ConnectionSession::invalidateSecondFactor() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    const uint64_t old = generation_.load();
    generation_.store(old + 1);
    promptPending_.store(false);
    return old;
}

bool ConnectionSession::holdForSecondFactor(AttemptTicket ticket) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    if (ticket.generation != generation_.load() || ticket.fresh() || ticket.number != attempt_ || stopRequested())
        return false;
    state_.store(Connecting);
    promptPending_.store(true);
    return true;
}

bool ConnectionSession::secondFactorAnswered(AttemptTicket ticket, bool reconnectStarted) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    if (ticket.generation != generation_.load())
        return false;
    if (!reconnectStarted && ticket.number == attempt_)
        promptPending_.store(false);
    return true;
}

void ConnectionSession::attemptConnected(int32_t profileId) {
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        state_.store(Connected);
        SetProfileStatus(profileId, ProfileStatus::Connected);
    }
    note(RoadEnd::AttemptConnected);
}

void ConnectionSession::requestStop() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    // With no thread running nobody would be left to clear the flag for the
    // next connect.
    if (threadRunning_.load())
        askStopLocked();
}

void ConnectionSession::stopAttempt(int32_t profileId, RoadEnd end) {
    bool announce;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        askStopLocked();
        state_.store(Idle);
        SetProfileStatus(profileId, ProfileStatus::Idle);
        announce = publishDisconnectedLocked();
    }
    Announce(announce);
    note(end);
}

void ConnectionSession::releaseConnect(int32_t profileId, bool stopped) {
    bool announce = false;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        // Stopped: whatever stopped it, the thread leaves nothing connecting
        // behind.
        const bool owed = std::exchange(disconnectedOwed_, false) || stopped;
        if (owed && state_.load() != Connected) {
            state_.store(Idle);
            SetProfileStatus(profileId, ProfileStatus::Idle);
        }
        stop_.store(false);
        threadRunning_.store(false);
        if (owed && state_.load() == Idle)
            announce = publishDisconnectedLocked();
    }
    Announce(announce);
}

// --- the look-up stage ----------------------------------------------------------------------

ConnectionSession::LookUpGrant ConnectionSession::beginLookUp(int32_t profileId, const std::string& name) {
    LookUpGrant grant;
    std::lock_guard<std::mutex> lock(statusMutex_);
    if (underWayLocked())
        return grant;
    lookingUp_ = true;
    lookUpHandedOver_ = false;
    lookUpProfile_ = profileId;
    lookUpName_ = name;
    lookUpAddress_ = 0;
    disconnectedOwed_ = false;
    state_.store(Connecting);
    if (StatusUpdater::queueStatus(GUIStatus::Connecting))
        grant.announcement.owed_ = true;
    lookUpTicket_ = {lookUpTicket_.number + 1};
    grant.ticket = lookUpTicket_;
    return grant;
}

bool ConnectionSession::lookUpCurrentLocked(LookUpTicket ticket) const {
    return lookingUp_ && !lookUpHandedOver_ && ticket == lookUpTicket_;
}

bool ConnectionSession::lookUpCurrent(LookUpTicket ticket) const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return lookUpCurrentLocked(ticket);
}

bool ConnectionSession::handOverLookUp(LookUpTicket ticket, int32_t profileId, const std::string& name,
                                       uint32_t address) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    if (!lookUpCurrentLocked(ticket) || profileId != lookUpProfile_ || name != lookUpName_ || address == 0)
        return false;
    lookUpHandedOver_ = true;
    lookUpAddress_ = address;
    return true;
}

bool ConnectionSession::endLookUpLocked() {
    lookingUp_ = false;
    lookUpHandedOver_ = false;
    lookUpAddress_ = 0;
    state_.store(Idle);
    return publishDisconnectedLocked();
}

bool ConnectionSession::endLookUp(LookUpTicket ticket) {
    bool announce;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        if (!lookingUp_ || ticket != lookUpTicket_)
            return false;
        announce = endLookUpLocked();
    }
    Announce(announce);
    return true;
}

bool ConnectionSession::cancelLookUp() {
    bool announce;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        if (!lookingUp_)
            return false;
        announce = endLookUpLocked();
    }
    Announce(announce);
    note(RoadEnd::LookUpEnded);
    return true;
}

void ConnectionSession::profileSwitched(int32_t profileId) {
    bool announce;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        if (!lookingUp_ || profileId == lookUpProfile_)
            return;
        announce = endLookUpLocked();
    }
    Announce(announce);
}

// --- disconnects ----------------------------------------------------------------------------

ConnectionSession::DisconnectGrant ConnectionSession::beginDisconnect(AttemptTicket ticket, bool force) {
    DisconnectGrant grant;
    std::unique_lock<std::mutex> lock(statusMutex_);
    if (!ticket.fresh() &&
        (ticket.generation != generation_.load() || ticket.number != attempt_ || !promptPending_.load()))
        return grant;
    // Disconnects never overlap: a forced one lets the running one end
    // first, so no end writes over what a later one began.
    if (force && disconnecting_.load()) {
        ++disconnectsWaiting_;
        disconnectEnded_.wait(lock, [this] { return !disconnecting_.load(); });
        --disconnectsWaiting_;
    }
    const uint64_t old = generation_.load();
    generation_.store(old + 1);
    grant.invalidatedGeneration = old;
    promptPending_.store(false);
    const bool wasConnecting = state_.load() == Connecting || threadRunning_.load() || lookingUp_;
    grant.wasConnecting = wasConnecting;
    if (!force && (stop_.load() || disconnecting_.load()))
        return grant;
    grant.granted = true;
    disconnecting_.store(true);
    // A look-up's answer, when it comes, finds its attempt ended.
    lookingUp_ = false;
    lookUpHandedOver_ = false;
    // A forced disconnect of a connect stops it also with no thread left
    // (a prompt was open); the disconnect's end clears the flag then.
    if (wasConnecting && (force || threadRunning_.load()))
        askStopLocked();
    if ((!force || wasConnecting) && StatusUpdater::queueStatus(GUIStatus::Disconnecting))
        grant.announcement.owed_ = true;
    return grant;
}

void ConnectionSession::endDisconnect(int32_t profileId) {
    bool announce = false;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        if (!disconnecting_.load())
            return;  // nothing of a later attempt is this disconnect's to end
        state_.store(Idle);
        SetProfileStatus(profileId, ProfileStatus::Idle);
        // No connect can begin while the disconnect runs: a connection
        // thread seen here is the one this disconnect stopped, and it may
        // still be in a reply or a pause. Its end clears the stop flag and
        // publishes Disconnected; until then a Connect would be refused.
        const bool running = threadRunning_.load();
        // A forced disconnect may have set the stop flag with no connection
        // thread left to clear it (a prompt was open); nothing else clears it now.
        if (!running)
            stop_.store(false);
        disconnecting_.store(false);
        if (running)
            disconnectedOwed_ = true;
        else if (disconnectsWaiting_ == 0)  // else the waiting one's end publishes it
            announce = StatusUpdater::queueStatus(GUIStatus::Disconnected);
    }
    disconnectEnded_.notify_all();
    Announce(announce);
}

bool ConnectionSession::connectionEnded() {
    bool announce;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        if (state_.load() == Connecting)
            return false;
        state_.store(Idle);
        previousStatus_ = GUIStatus::Disconnected;
        announce = publishDisconnectedLocked();
    }
    Announce(announce);
    note(RoadEnd::ConnectionEnded);
    return true;
}

void ConnectionSession::dropConnectionState() {
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        // A look-up keeps its attempt connecting.
        if (!lookingUp_)
            state_.store(Idle);
    }
    note(RoadEnd::ConnectionDropped);
}

void ConnectionSession::serviceLost() {
    bool announce = false;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        link_.store(ServiceLink::Lost);
        state_.store(Idle);
        lookingUp_ = false;
        lookUpHandedOver_ = false;
        if (threadRunning_.load()) {
            // The attempt cannot reach the service any more: it stops, and
            // its end publishes Disconnected.
            askStopLocked();
            disconnectedOwed_ = true;
        } else {
            announce = StatusUpdater::queueStatus(GUIStatus::Disconnected);
        }
    }
    Announce(announce);
    note(RoadEnd::ServiceLost);
}

void ConnectionSession::serviceUnreachable() {
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        link_.store(ServiceLink::Lost);
    }
    note(RoadEnd::ServiceUnreachable);
}

void ConnectionSession::serviceRegistered() {
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        link_.store(ServiceLink::Registered);
    }
    note(RoadEnd::ServiceRegistered);
}

// --- tests ----------------------------------------------------------------------------------

void ConnectionSession::setForTest(const std::function<void(Snapshot&)>& change) {
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        Snapshot s = snapshotLocked();
        change(s);
        state_.store(s.state);
        threadRunning_.store(s.threadRunning);
        stop_.store(s.stopRequested);
        attemptWake_.notify_all();
        ended = disconnecting_.load() && !s.disconnecting;
        disconnecting_.store(s.disconnecting);
        promptPending_.store(s.promptPending);
        lookingUp_ = s.lookingUp;
        if (!lookingUp_)
            lookUpHandedOver_ = false;
        link_.store(s.link);
    }
    if (ended)
        disconnectEnded_.notify_all();
}

void ConnectionSession::resetForTest() {
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        state_.store(Idle);
        threadRunning_.store(false);
        stop_.store(false);
        disconnecting_.store(false);
        promptPending_.store(false);
        link_.store(ServiceLink::Registered);
        generation_.store(0);
        attempt_ = 0;
        lookingUp_ = false;
        lookUpHandedOver_ = false;
        lookUpProfile_ = -1;
        lookUpName_.clear();
        lookUpAddress_ = 0;
        disconnectedOwed_ = false;
        previousStatus_ = GUIStatus::Disconnected;
    }
    run_.resetForTest();
    disconnectEnded_.notify_all();
}

}  // namespace Zorv
