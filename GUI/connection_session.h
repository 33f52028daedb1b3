// The connection session: the one owner of a connection's transitions and of
// the status they publish, and the link upward to the application
// controller. It alone writes the connection's state in g_GuiContext
// (connectionState, connectInProgress, Connection_stop, disconnectInProgress,
// serviceLinkState) and the status the dispatcher remembers; Connect,
// Disconnect, the connection thread (gui_connect.cpp), the dispatcher and the
// housekeeping decide through it; the controller and the windows ask it and
// read the published status back from it.
//
// The session reaches the controller only through its listener: the one
// controller the composition root registers (RegisterController,
// app_controller.h) before the first connect. Until one is registered every
// gate refuses and every request to show something is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/profile.h"
#include "gui_context.h"
#include "second_factor_kind.h"
#include "statusUpdater.h"

namespace Zorv {

// What the session asks of the application controller. Called from any
// thread; each call returns at once.
class ConnectionSessionListener {
public:
    virtual ~ConnectionSessionListener() = default;

    // The second-factor generation a fresh connect belongs to.
    virtual unsigned long currentGeneration() const = 0;
    // Gate of a connect: the new attempt number, 0 = refused. On success the
    // connect owns connectInProgress.
    virtual unsigned long beginSecondFactorConnection(unsigned long generation, bool autoMode,
                                                      unsigned long attempt) = 0;
    // Gate of a disconnect; `force` is Disconnect's wait argument.
    virtual bool beginSecondFactorDisconnect(unsigned long generation, unsigned long attempt, bool force,
                                             bool& wasConnecting) = 0;
    // The gateway asks for a second factor: true when the prompt will be shown.
    virtual bool showSecondFactor(SecondFactorKind::Type type, unsigned long generation,
                                  unsigned long attempt) = 0;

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
    // The process's session. It is never destroyed: detached connection and
    // disconnect threads may use it until the process ends.
    static ConnectionSession& instance();

    // Set by RegisterController (app_controller.h); null removes it.
    void setListener(ConnectionSessionListener* listener);
    // The registered listener, or one that refuses every gate and shows
    // nothing.
    ConnectionSessionListener& listener() const;

    // The published status: the value of the latest publication.
    static GUIStatus status() { return StatusUpdater::lastStatus(); }

    // --- questions -----------------------------------------------------------------------
    // What a user's Connect meets.
    enum class ConnectGate {
        Open,                // nothing under way: the connect may start
        UnderWay,            // the status shows a connect or a disconnect under way
        ServiceUnavailable,  // the link to the service is down or the service stopped
    };
    ConnectGate userConnectGate() const;
    // Nothing of a connection runs or holds: idle, no connection thread, no
    // stop request, no disconnect, and Disconnected published.
    bool idle() const;
    // A connection runs or holds (a connection thread, a stop request, a
    // disconnect, a state other than idle), whatever the status shows.
    bool underWay() const;
    // A stop or a disconnect has been asked for and is not finished.
    bool stopRequested() const;
    // The link to the service is registered.
    bool linkRegistered() const;
    // The published status as the dispatcher last remembered it before an
    // access-level change; Disconnected after the service ended the
    // connection.
    GUIStatus previousStatus() const;

    // The state and the published status, read together under the lock.
    struct Snapshot {
        GUIStatus status;
        int32_t connectionState;
        bool connectInProgress;
        bool stopRequested;
        bool disconnectInProgress;
        GuiContext::ServiceLink link;
    };
    Snapshot snapshot() const;
    // What the user sees is true of the snapshot: Disconnected is shown only
    // while nothing of a connection runs or holds, or while the link to the
    // service is down (a Connect then shows that error).
    static bool Agrees(const Snapshot& snapshot);

    // --- transitions, each decided and published under the session's lock ----------
    // Publishes `status` (the access levels the service reports).
    void publish(GUIStatus status);
    // The dispatcher remembers the published status before an access-level
    // change.
    void rememberPreviousStatus();

    // The announcement of what a transition published, made when it is
    // destroyed: a caller that decides under a lock of its own declares it
    // before taking that lock, so no slot runs under it.
    class Announcement {
    public:
        Announcement() = default;
        Announcement(const Announcement&) = delete;
        Announcement& operator=(const Announcement&) = delete;
        ~Announcement();

    private:
        friend class ConnectionSession;
        bool owed_ = false;
    };

    // Connect start, the gate's last step: refused while a connection thread
    // runs, a stop is unfinished or a disconnect runs; otherwise the connect
    // owns connectInProgress, is connecting and Connecting is published.
    bool beginConnect(Announcement& announcement);
    // The attempt asks for a second factor: refused once a stop or a
    // disconnect was asked for; otherwise the state stays connecting while
    // the prompt is open.
    bool holdForSecondFactor();
    // The attempt reached the gateway: connected (the status follows with
    // the service's access level).
    void attemptConnected(int32_t profileId);
    // Something outside the attempt asks the running connection thread to
    // stop; nothing when none runs.
    void requestStop();
    // The attempt stops for good: the stop flag, the idle state and the
    // profile's status Idle; Disconnected goes out once the connection
    // thread lets go (releaseConnect).
    void stopAttempt(int32_t profileId);
    // The connect that owns connectInProgress ends, last thing of its
    // thread; `stopped` when it ended without a connection or a prompt. The
    // stop flag and connectInProgress released, then the Disconnected owed
    // to it published, unless a disconnect runs, whose end publishes it.
    void releaseConnect(int32_t profileId, bool stopped);

    // Disconnect start, the gate's last step; `force` is Disconnect's wait
    // argument. Granted: the disconnect runs, a running connection thread
    // is asked to stop, and Disconnecting is published (with `force` only
    // when a connect was under way). `wasConnecting`: a connect was under
    // way.
    bool beginDisconnect(bool force, bool& wasConnecting, Announcement& announcement);
    // A disconnect has sent its request and waited out its pause: the idle
    // state, then Disconnected, or, while the connection thread it stopped
    // still runs, left owed to that thread's releaseConnect.
    void endDisconnect(int32_t profileId);

    // The service reports the connection ended: unless connecting, idle
    // and Disconnected (held back while a connection thread or a disconnect
    // still runs). True when it acted.
    bool connectionEnded();
    // The service reports a wake or a reconnect of its own: idle, with no
    // publication (a connect follows, or the status the service reports).
    void dropConnectionState();

    // The liveness poll failed: the link is lost, a running attempt is
    // stopped, and Disconnected goes out once nothing runs.
    void serviceLost();
    // The link could not be made at start, or was lost there: lost, nothing
    // published.
    void serviceUnreachable();
    // The link is registered (again).
    void serviceRegistered();

    // Detached disconnect threads that have not ended yet.
    int activeDisconnectThreads() const { return disconnectThreads_.load(); }
    void disconnectThreadStarted() { disconnectThreads_.fetch_add(1); }
    void disconnectThreadEnded() { disconnectThreads_.fetch_sub(1); }

private:
    ConnectionSession() = default;

    // Disconnected now, or owed to the connection thread's end while one
    // runs, or left to the disconnect's end while one runs. Under the lock;
    // true when the caller is to announce.
    bool publishDisconnectedLocked();
    Snapshot snapshotLocked() const;

    std::atomic<ConnectionSessionListener*> listener_{nullptr};
    std::atomic<int> disconnectThreads_{0};
    // The connection's state (the flags of g_GuiContext) is written and its
    // statuses are queued under this lock, so they reach the windows in the
    // order of the decisions; they are announced after it is released, so a
    // slot may ask the session. Disconnected offers Connect, so it is
    // published only once nothing that refuses a connect is left.
    mutable std::mutex statusMutex_;
    bool disconnectedOwed_ = false;                      // guarded by statusMutex_
    GUIStatus previousStatus_ = GUIStatus::Disconnected;  // guarded by statusMutex_
};

// The entry of the profile's gateways in use (usingQetaAddr 0..3 and below
// the count), or null.
const QETAAddress* AddressInUse(const Profile& profile);

// The address of the gateway in use of `profile` (a copy): the entry's IPv4
// address or, for a domain name without one, the name resolved now, which is
// kept in the stored profile of that id while its entry still holds that
// name. 0 when there is no entry in use (usingQetaAddr 0..3 and below the
// count) or the name does not resolve.
uint32_t ResolveGateway(const Profile& profile);

// The stored status of the profile `profileId`; nothing for -1.
void SetProfileStatus(int32_t profileId, ProfileStatus status);

}  // namespace Zorv
