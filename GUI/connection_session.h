// The connection session: the one owner of a connection attempt and of the
// status it publishes. The attempt is one object here: its ticket (the
// second-factor generation and its number, attempt_ticket.h) that gates
// Connect, Disconnect and the prompts, the prompt it waits on, the look-up of
// the gateway's name, the connection thread with its run record, the stop
// request, the disconnect that ends it, and the state of the link to the
// service. They are private: Connect, Disconnect, the connection
// thread (gui_connect.cpp), the dispatcher, the housekeeping, the controller
// and the windows ask the session and ask it to move on; none of them keeps a
// flag of the attempt of its own, only the tickets the session issued.
//
// The session reaches the controller only through its listener: the one
// controller the composition root registers (RegisterController,
// app_controller.h) before the first connect. Until one is registered every
// request to show something is dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "attempt_run.h"
#include "attempt_ticket.h"
#include "common/profile.h"
#include "gui_context.h"
#include "second_factor_kind.h"
#include "statusUpdater.h"

namespace Zorv {

// Where a road of the connection ended, as the session announces it beside
// the status it publishes (ConnectionSession::roadEnded): what the tray icon
// shows follows from it. A few are no end of an attempt but facts of the
// service link or of the idle client that the icon shows all the same.
enum class RoadEnd {
    AttemptFailed,         // attempts used up, a final failure, an OTP error, a stop at the gateway stage
    UserNeeded,            // the gateway needs the user
    PushExpired,           // the push confirmation expired
    ServiceUnavailable,    // the attempt stopped because the service is unavailable
    ServiceLost,           // the liveness poll failed
    ServiceUnreachable,    // the link could not be made at start, or was lost there
    ServiceNotYetReached,  // the start-up watch gave up waiting for the first registration
    ServiceStopped,        // the service said it stops
    ServiceRegistered,     // the link is registered, at start or again after a loss
    ConnectionDropped,     // the service woke or reconnects of its own: the connection state is dropped
    ConnectionEnded,       // the service ended the connection
    AttemptConnected,      // the attempt reached the gateway
    Connected,             // Connected published on the service's access level
    LookUpEnded,           // the look-up's attempt ended: cancelled, its entry changed, its Connect refused
    LookUpFailed,          // the gateway's name did not resolve
    IdleRefresh,           // the idle client shows its state afresh
};

// What the session asks of the application controller: what to show. Called
// from any thread; each call returns at once.
class ConnectionSessionListener {
public:
    virtual ~ConnectionSessionListener() = default;

    // The gateway asks for a second factor of the attempt of `ticket`, which
    // the session holds for the prompt: true when it will be shown.
    virtual bool showSecondFactor(SecondFactorKind::Type type, AttemptTicket ticket) = 0;
    // The prompts of `oldGeneration` are no longer answerable: they close.
    virtual void secondFactorInvalidated(uint64_t oldGeneration) = 0;

    // A connect starts: the new push attempt id.
    virtual unsigned long beginPushAttempt() = 0;
    virtual void finishPushAttempt(unsigned long id) = 0;
    // The push confirmation of the attempt expired.
    virtual void expirePushAttempt() = 0;
    // Connected: an open push prompt closes.
    virtual void closePush() = 0;

    virtual void clearWakeQuiet() = 0;
    virtual void showError(std::string errorId) = 0;
    // As showError, held back for a while after a system wake.
    virtual void showErrorAuto(std::string errorId) = 0;
    virtual void showMainWindowAuto() = 0;
};

class ConnectionSession {
public:
    // Where the attempt stands.
    enum State : int32_t {
        Idle = 0,
        Connecting = 1,  // also while the gateway's name is looked up or a second-factor prompt is open
        Connected = 2,
    };
    using ServiceLink = GuiContext::ServiceLink;

    // The process's session. It is never destroyed: detached connection,
    // look-up and disconnect threads may use it until the process ends.
    static ConnectionSession& instance();

    // Set by RegisterController (app_controller.h); null removes it.
    void setListener(ConnectionSessionListener* listener);
    // The registered listener, or one that shows nothing.
    ConnectionSessionListener& listener() const;
    // A listener is registered (Connect and Disconnect do nothing before).
    bool hasListener() const { return listener_.load() != nullptr; }

    // The attempt's run record: what its connection thread keeps from
    // request to request, its texts, and what the dispatcher hands it.
    AttemptRun& run() { return run_; }

    // The connection thread waits, with no bound of its own, until `ready()`
    // holds or it is asked to stop; whoever makes `ready()` hold calls
    // wakeAttempt(). True when ready, false when asked to stop, also when
    // what it waited for is ready by then too.
    bool waitUnlessStopped(const std::function<bool()>& ready);
    void wakeAttempt();

    // The published status: the value of the latest publication.
    static GUIStatus status() { return StatusUpdater::lastStatus(); }

    // The log line of a connect refused because the previous attempt's stop
    // is not finished.
    static constexpr const char* kStopStillSetLine = "Connect: aborted. Connection_stop is set";

    // --- questions -----------------------------------------------------------------------
    // What a user's Connect meets.
    enum class ConnectGate {
        Open,                // nothing under way: the connect may start
        UnderWay,            // the status shows a connect or a disconnect under way
        ServiceUnavailable,  // the link to the service is down or the service stopped
    };
    ConnectGate userConnectGate() const;
    // Nothing of a connection runs or holds: idle, no look-up, no connection
    // thread, no stop request, no disconnect, and Disconnected published.
    bool idle() const;
    // A connection runs or holds (a look-up, a connection thread, a stop
    // request, a disconnect, a state other than idle), whatever the status
    // shows.
    bool underWay() const;
    // A stop or a disconnect has been asked for and is not finished.
    bool stopRequested() const;
    // The stop request of the attempt's connection thread.
    bool stopFlag() const { return stop_.load(); }
    // A connection thread owns the attempt.
    bool threadRunning() const { return threadRunning_.load(); }
    // A disconnect runs.
    bool disconnecting() const { return disconnecting_.load(); }
    // The attempt waits on a second-factor prompt (open or awaited).
    bool promptPending() const { return promptPending_.load(); }
    // The attempt looks up the gateway's name.
    bool lookingUp() const;
    // A forced disconnect waits for the running one to end.
    bool disconnectWaiting() const;
    State state() const { return State(state_.load()); }
    bool connected() const { return state() == Connected; }
    ServiceLink link() const { return link_.load(); }
    // The link to the service is registered.
    bool linkRegistered() const { return link() == ServiceLink::Registered; }
    // The second-factor generation: a prompt of an older one is not
    // answerable.
    uint64_t generation() const { return generation_.load(); }
    // The number of the latest attempt that owned a connection thread.
    uint64_t attempt() const;
    // The ticket of that attempt, in the current generation.
    AttemptTicket currentTicket() const;
    // A fresh ticket of the current generation: a connect with it is refused
    // once a disconnect has begun a new one.
    AttemptTicket freshTicket() const { return {generation(), 0}; }
    // The prompt of the attempt of `ticket` may still be answered.
    bool secondFactorAttemptCurrent(AttemptTicket ticket) const;
    // The published status as the dispatcher last remembered it before an
    // access-level change; Disconnected after the service ended the
    // connection.
    GUIStatus previousStatus() const;

    // The attempt and the published status, read together under the lock.
    struct Snapshot {
        GUIStatus status;
        State state;
        bool threadRunning;
        bool stopRequested;
        bool disconnecting;
        bool promptPending;
        bool lookingUp;
        ServiceLink link;
    };
    Snapshot snapshot() const;
    // What the user sees is true of the snapshot: Disconnected is shown only
    // while nothing of a connection runs or holds, or while the link to the
    // service is down (a Connect then shows that error).
    static bool Agrees(const Snapshot& snapshot);

    // --- the ends of the roads ---------------------------------------------------------
    // Announced on the thread of the transition that reached it, once the
    // session's lock is released, after the status it published (unless
    // another thread was announcing, which carries that status).
    signal<RoadEnd>& roadEnded() { return roadEnded_; }
    // A road that ends without a transition of the session's own (the
    // service's stop message, the start-up watch, the idle refresh, the
    // end of a look-up by its ticket): announced now.
    void note(RoadEnd end);

    // --- transitions, each decided and published under the session's lock ----------
    // Publishes `status` (the access levels the service reports).
    void publish(GUIStatus status);
    // Publishes `status`, then announces the road's end.
    void publish(GUIStatus status, RoadEnd end);
    // The dispatcher remembers the published status before an access-level
    // change.
    void rememberPreviousStatus();

    // The announcement of the statuses a gate queued, made once the
    // session's lock is released: by announce(), or when it is let go. A
    // caller that holds a lock of its own lets it go after releasing that
    // lock, so no slot runs under it.
    class Announcement {
    public:
        Announcement() = default;
        Announcement(Announcement&& other) noexcept : owed_(std::exchange(other.owed_, false)) {}
        Announcement(const Announcement&) = delete;
        Announcement& operator=(const Announcement&) = delete;
        Announcement& operator=(Announcement&&) = delete;
        ~Announcement();

        // Announces what is owed, once.
        void announce();

    private:
        friend class ConnectionSession;
        bool owed_ = false;
    };

    // What a connect's gate grants: the new attempt's ticket, and the
    // gateway address a look-up of this attempt found (0: none, the thread
    // looks the profile's entry up at each request until it answers).
    // Refused: a fresh ticket.
    struct ConnectGrant {
        AttemptTicket ticket;
        uint32_t gateway = 0;
        Announcement announcement;

        explicit operator bool() const { return !ticket.fresh(); }
        void announce() { announcement.announce(); }
    };
    // Gate of a connect. A fresh `ticket` starts an attempt in its
    // generation; an issued one answers that attempt's prompt. Refused for
    // another generation, a prompt not awaited, an automatic connect while a
    // prompt is awaited, a look-up under way (other than one handed over,
    // below), a running connection thread, an unfinished stop, a running
    // disconnect or one waiting for it.
    // Granted: the connect owns the connection thread, is connecting and
    // Connecting is queued for the grant's announcement.
    ConnectGrant beginConnect(bool autoMode, AttemptTicket ticket);
    // A new generation: the prompts of the old one, returned, are no longer
    // answerable, and the attempt waits on none.
    uint64_t invalidateSecondFactor();
    // The attempt of `ticket` asks for a second factor: refused for another
    // attempt and once a stop or a disconnect was asked for; otherwise the
    // state stays connecting while the prompt is open.
    bool holdForSecondFactor(AttemptTicket ticket);
    // The prompt's answer was sent and Connect called with its ticket: the
    // attempt waits on no prompt any more unless that Connect started the
    // next attempt. False when the generation is no longer current.
    bool secondFactorAnswered(AttemptTicket ticket, bool reconnectStarted);
    // The attempt reached the gateway: connected (the status follows with
    // the service's access level); RoadEnd::AttemptConnected.
    void attemptConnected(int32_t profileId);
    // Something outside the attempt asks the running connection thread to
    // stop; nothing when none runs.
    void requestStop();
    // The attempt stops for good, at `end`: the stop flag, the idle state and
    // the profile's status Idle; Disconnected goes out once the connection
    // thread lets go (releaseConnect).
    void stopAttempt(int32_t profileId, RoadEnd end);
    // The connect that owns the connection thread ends, last thing of its
    // thread; `stopped` when it ended without a connection or a prompt. The
    // stop flag and the thread released, then the Disconnected owed to it
    // published, unless a disconnect runs, whose end publishes it.
    void releaseConnect(int32_t profileId, bool stopped);

    // --- the look-up of the gateway's name, the attempt's first stage ------------------
    // What the look-up's gate grants: its ticket (none when refused).
    struct LookUpGrant {
        LookUpTicket ticket;
        Announcement announcement;

        explicit operator bool() const { return bool(ticket); }
        void announce() { announcement.announce(); }
    };
    // A user's Connect on a profile whose gateway in use is a name without
    // an address: refused while anything is under way; otherwise the
    // attempt is connecting and Connecting is queued for the grant's
    // announcement.
    LookUpGrant beginLookUp(int32_t profileId, const std::string& name);
    // The look-up of `ticket` is the attempt's, and still wanted.
    bool lookUpCurrent(LookUpTicket ticket) const;
    // The look-up of `ticket` found `address` for `name` of profile
    // `profileId`: when it is still the attempt's and the name is the one it
    // asked for, the next fresh Connect takes the address over as the
    // attempt's gateway. False when the answer is for nothing any more.
    bool handOverLookUp(LookUpTicket ticket, int32_t profileId, const std::string& name, uint32_t address);
    // The attempt of `ticket` ends in its look-up stage (the answer came to
    // nothing, or the Connect it was handed to did not start): idle and
    // Disconnected. False when it had ended already.
    bool endLookUp(LookUpTicket ticket);
    // The user's Disconnect during the look-up: its attempt ends, idle and
    // Disconnected, RoadEnd::LookUpEnded. False when no look-up runs.
    bool cancelLookUp();
    // The active profile became `profileId`: a look-up for another profile
    // ends with its attempt.
    void profileSwitched(int32_t profileId);

    // --- disconnects ----------------------------------------------------------------
    // What a disconnect's gate grants: whether the disconnect runs, whether
    // a connect was under way, and the generation whose prompts are no
    // longer answerable (none when the gate began no new one).
    struct DisconnectGrant {
        bool granted = false;
        bool wasConnecting = false;
        std::optional<uint64_t> invalidatedGeneration;
        Announcement announcement;

        explicit operator bool() const { return granted; }
        void announce() { announcement.announce(); }
    };
    // Gate of a disconnect; `force` is Disconnect's wait argument. An issued
    // `ticket` restricts it to that prompt's attempt: refused for another,
    // leaving everything as it was. Otherwise a new generation begins.
    // Without `force` refused while a stop or a disconnect is unfinished;
    // with it, a disconnect that runs is waited for first, so two never
    // overlap (and the running one leaves Disconnected to the waiting one's
    // end). Granted: the disconnect runs, a look-up ends, a running
    // connection thread is asked to stop, and Disconnecting is queued for
    // the grant's announcement (with `force` only when a connect was under
    // way).
    DisconnectGrant beginDisconnect(AttemptTicket ticket, bool force);
    // The running disconnect has sent its request and waited out its pause:
    // the idle state, then Disconnected, or, while the connection thread it
    // stopped still runs, left owed to that thread's releaseConnect.
    void endDisconnect(int32_t profileId);

    // The service reports the connection ended: unless connecting, idle
    // and Disconnected (held back while a connection thread or a disconnect
    // still runs), RoadEnd::ConnectionEnded. True when it acted.
    bool connectionEnded();
    // The service reports a wake or a reconnect of its own: idle, with no
    // publication (a connect follows, or the status the service reports);
    // RoadEnd::ConnectionDropped.
    void dropConnectionState();

    // The liveness poll failed: the link is lost, a running attempt is
    // stopped, and Disconnected goes out once nothing runs;
    // RoadEnd::ServiceLost.
    void serviceLost();
    // The link could not be made at start, or was lost there: lost, nothing
    // published; RoadEnd::ServiceUnreachable.
    void serviceUnreachable();
    // The link is registered (again); RoadEnd::ServiceRegistered.
    void serviceRegistered();

    // Detached disconnect threads that have not ended yet.
    int activeDisconnectThreads() const { return disconnectThreads_.load(); }
    void disconnectThreadStarted() { disconnectThreads_.fetch_add(1); }
    void disconnectThreadEnded() { disconnectThreads_.fetch_sub(1); }

    // Tests only: the attempt as `change` sets it up from the present one
    // (the status is not touched); resetForTest also starts the numbers
    // afresh, with the link registered.
    void setForTest(const std::function<void(Snapshot&)>& change);
    void resetForTest();

private:
    ConnectionSession();

    // Under the lock.
    bool underWayLocked() const;
    bool lookUpCurrentLocked(LookUpTicket ticket) const;
    bool attemptCurrentLocked(AttemptTicket ticket) const;
    // Disconnected now, or owed to the connection thread's end while one
    // runs, or left to the disconnect's end while one runs. True when the
    // caller is to announce.
    bool publishDisconnectedLocked();
    // The look-up stage ends with its attempt; true when the caller is to
    // announce.
    bool endLookUpLocked();
    Snapshot snapshotLocked() const;
    // Asks the running connection thread to stop, waking it where it waits.
    void askStopLocked();

    std::atomic<ConnectionSessionListener*> listener_{nullptr};
    signal<RoadEnd> roadEnded_;
    std::atomic<int> disconnectThreads_{0};
    // The attempt is changed and its statuses are queued under this lock, so
    // they reach the windows in the order of the decisions; they are
    // announced after it is released, so a slot may ask the session.
    // Disconnected offers Connect, so it is published only once nothing that
    // refuses a connect is left. The atomics are also read without the lock.
    mutable std::mutex statusMutex_;
    // Signalled when a disconnect ends, for a forced one that waits.
    std::condition_variable disconnectEnded_;
    // Signalled when the connection thread is asked to stop, or what it
    // waits for is ready.
    std::condition_variable attemptWake_;
    AttemptRun run_;
    std::atomic<int32_t> state_{Idle};
    std::atomic<bool> threadRunning_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> disconnecting_{false};
    std::atomic<bool> promptPending_{false};
    std::atomic<ServiceLink> link_{ServiceLink::NotYetRegistered};
    std::atomic<uint64_t> generation_{0};  // written under the lock
    uint64_t attempt_ = 0;                 // guarded by statusMutex_
    // The look-up stage, guarded by statusMutex_: its ticket (the latest
    // issued), the profile and the name it asks for, and the address it
    // handed over to the Connect that follows.
    bool lookingUp_ = false;
    bool lookUpHandedOver_ = false;
    LookUpTicket lookUpTicket_;
    int32_t lookUpProfile_ = -1;
    std::string lookUpName_;
    uint32_t lookUpAddress_ = 0;
    // Forced disconnects waiting for the running one, guarded by statusMutex_.
    int disconnectsWaiting_ = 0;
    bool disconnectedOwed_ = false;                      // guarded by statusMutex_
    GUIStatus previousStatus_ = GUIStatus::Disconnected;  // guarded by statusMutex_
};

}  // namespace Zorv
