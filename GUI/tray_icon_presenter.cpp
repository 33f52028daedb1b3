#include "tray_icon_presenter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/zorv_lng.h"
#include "connection_session.h"
#include "gui_tray_icon_id.h"
#include "statusUpdater.h"
#include "trayicon/trayicon_linux.h"

namespace Zorv::TrayIconPresenter {

namespace {

// Message-table rows of the tooltips.
constexpr int kTooltipDisconnected = 42;
constexpr int kTooltipConnecting = 43;
constexpr int kTooltipConnected = 44;

constexpr int kFrames = int(TrayIconId::LastFrame) - int(TrayIconId::FirstFrame) + 1;
constexpr int kFrameMs = 1000;

// Icon 1, the light style, is never asked for: the check always says dark.
bool IsDarkTheme() {
    return true;
}

std::atomic<AnimationSleep> animationSleep{nullptr};

class Presenter {
public:
    void statusPublished(GUIStatus status) {
        std::unique_lock<std::mutex> lock(mutex_);
        switch (status) {
        case GUIStatus::Connecting:
            startAnimationLocked();
            break;
        case GUIStatus::Disconnected:
            endAnimationLocked();
            break;
        case GUIStatus::Connected:
            // Until the attempt itself is connected the animation goes on.
            if (ConnectionSession::instance().connected())
                endAnimationLocked();
            break;
        default:
            break;
        }
    }

    void roadEnded(RoadEnd end) {
        std::lock_guard<std::mutex> lock(mutex_);
        switch (end) {
        case RoadEnd::AttemptFailed:
        case RoadEnd::LookUpFailed:
            // A failure shows the error only while the service cannot be
            // reached; otherwise the user may simply try again.
            if (ConnectionSession::instance().linkRegistered())
                showLocked(TrayIconId::Disconnected);
            else
                showLocked(TrayIconId::Error);
            break;
        case RoadEnd::UserNeeded:
        case RoadEnd::PushExpired:
        case RoadEnd::ServiceRegistered:
        case RoadEnd::ConnectionDropped:
        case RoadEnd::ConnectionEnded:
        case RoadEnd::LookUpEnded:
            showLocked(TrayIconId::Disconnected);
            break;
        case RoadEnd::ServiceUnavailable:
        case RoadEnd::ServiceLost:
        case RoadEnd::ServiceUnreachable:
        case RoadEnd::ServiceNotYetReached:
        case RoadEnd::ServiceStopped:
            showLocked(TrayIconId::Error);
            break;
        case RoadEnd::Connected:
            showLocked(TrayIconId::Connected);
            break;
        case RoadEnd::AttemptConnected:
            // Connected may have been published before the attempt was.
            if (StatusUpdater::lastStatus() == GUIStatus::Connected)
                endAnimationLocked();
            break;
        case RoadEnd::IdleRefresh:
            if (!errorShows_)
                showLocked(TrayIconId::Disconnected);
            break;
        }
    }

    int showStartIcon() {
        std::lock_guard<std::mutex> lock(mutex_);
        const int answer = set_tray_icon(int(IsDarkTheme() ? TrayIconId::Disconnected : TrayIconId::DisconnectedLight));
        if (answer == 0)
            set_tray_icon_tooltip(LNGS(kTooltipDisconnected));
        return answer;
    }

    bool errorShows() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errorShows_;
    }
    bool animating() {
        std::lock_guard<std::mutex> lock(mutex_);
        return animating_;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        errorShows_ = false;
    }

private:
    // The error icon is sticky: it stays remembered until another icon
    // shows, and the animation's end keeps it.
    void showLocked(TrayIconId id) {
        errorShows_ = id == TrayIconId::Error;
        set_tray_icon(int(id));
        set_tray_icon_tooltip(LNGS(id == TrayIconId::Connected ? kTooltipConnected : kTooltipDisconnected));
    }

    // One animation at a time: a Connecting published while it runs keeps
    // it going, also when its end was asked for and not reached yet.
    void startAnimationLocked() {
        if (animating_) {
            errorShows_ = false;
            endWanted_ = false;
            return;
        }
        // A connect starts from the disconnected icon, whatever showed before.
        showLocked(TrayIconId::Disconnected);
        set_tray_icon_tooltip(LNGS(kTooltipConnecting));
        animating_ = true;
        endWanted_ = false;
        try {
            std::thread([this] { animate(); }).detach();
        } catch (const std::system_error&) {
            animating_ = false;
        }
    }

    void endAnimationLocked() {
        if (!animating_)
            return;
        endWanted_ = true;
        frameWait_.notify_all();
    }

    // Frames 10 to 14, one a frame's time, the first at once, until its end
    // is asked for; then the icon the session's state asks for.
    void animate() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (int frame = 0; !endWanted_; frame = (frame + 1) % kFrames) {
            set_tray_icon(int(TrayIconId::FirstFrame) + frame);
            if (const AnimationSleep sleep = animationSleep.load(); sleep != nullptr) {
                lock.unlock();
                sleep(kFrameMs);
                lock.lock();
            } else {
                frameWait_.wait_for(lock, std::chrono::milliseconds(kFrameMs), [this] { return endWanted_; });
            }
        }
        if (errorShows_)
            showLocked(TrayIconId::Error);
        else if (ConnectionSession::instance().connected())
            showLocked(TrayIconId::Connected);
        else
            showLocked(TrayIconId::Disconnected);
        animating_ = false;
        endWanted_ = false;
    }

    std::mutex mutex_;
    // Wakes the animation's wait when its end is asked for.
    std::condition_variable frameWait_;
    // All guarded by mutex_.
    bool errorShows_ = false;
    bool animating_ = false;
    bool endWanted_ = false;
};

// Never destroyed: detached animation threads and the announcing threads may
// use it until the process ends.
Presenter& ThePresenter() {
    static Presenter* const the = new Presenter();
    return *the;
}

}  // namespace

void Start() {
    static std::once_flag started;
    std::call_once(started, [] {
        Presenter& presenter = ThePresenter();
        // Never disconnected: the presenter follows the session for the life
        // of the process.
        StatusUpdater::statusChanged.connect([&presenter](GUIStatus status) { presenter.statusPublished(status); });
        ConnectionSession::instance().roadEnded().connect([&presenter](RoadEnd end) { presenter.roadEnded(end); });
    });
}

int ShowStartIcon() {
    return ThePresenter().showStartIcon();
}

bool ErrorIconShows() {
    return ThePresenter().errorShows();
}

bool AnimationRunning() {
    return ThePresenter().animating();
}

AnimationSleep SetAnimationSleep(AnimationSleep sleep) {
    return animationSleep.exchange(sleep);
}

void ResetForTest() {
    ThePresenter().reset();
}

}  // namespace Zorv::TrayIconPresenter
