// The connection session: the one owner of a connection's transitions and of
// the status they publish, and the link upward to the application
// controller. Connect, Disconnect and the connection thread (gui_connect.cpp)
// decide through it; the controller and the windows read the published
// status back from it.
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

    // --- transitions, each decided and published under the session's lock ----------
    // Publishes `status`.
    void publish(GUIStatus status);
    // A connect has stopped: Disconnected, unless a disconnect runs, whose
    // end publishes it.
    void publishStopped();
    // The attempt stops for good: the stop flag, the idle state, the
    // profile's status Idle and publishStopped.
    void stopAttempt(int32_t profileId);
    // The connect that owns connectInProgress ends: the stop flag and the
    // flag released, last, and the Disconnected a disconnect left to it
    // published before a new connect can publish Connecting.
    void releaseConnect(int32_t profileId);
    // A disconnect has sent its request and waited out its pause: the idle
    // state, then Disconnected, or, while the connection thread it stopped
    // still runs, left owed to that thread's releaseConnect.
    void endDisconnect(int32_t profileId);

    // Detached disconnect threads that have not ended yet.
    int activeDisconnectThreads() const { return disconnectThreads_.load(); }
    void disconnectThreadStarted() { disconnectThreads_.fetch_add(1); }
    void disconnectThreadEnded() { disconnectThreads_.fetch_sub(1); }

private:
    ConnectionSession() = default;

    std::atomic<ConnectionSessionListener*> listener_{nullptr};
    std::atomic<int> disconnectThreads_{0};
    // The statuses of connects and disconnects are decided and published
    // under this lock, so they reach the windows in the order of the
    // decisions. Disconnected offers Connect, so it is published only once
    // nothing that refuses a connect is left: a connect stopped while a
    // disconnect runs leaves it to the disconnect's end, and a disconnect
    // that ends before the connection thread it stopped leaves it to that
    // thread's end.
    std::mutex statusMutex_;
    bool disconnectedOwed_ = false;  // guarded by statusMutex_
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
