#include "tray_icon_presenter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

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

// What the tray frontend is handed, in the order it was decided: an icon, a
// tooltip, or both.
struct Paint {
    int icon = -1;        // none when negative
    std::string tooltip;  // none when empty
    // The start icon: its tooltip only once the icon shows, and the
    // frontend's answer for the one who waits for it.
    bool tooltipOnlyIfShown = false;
    std::shared_ptr<int> answer;
};

Paint Show(int icon, std::string tooltip) {
    Paint paint;
    paint.icon = icon;
    paint.tooltip = std::move(tooltip);
    return paint;
}

// The presenter decides under its lock and never calls the tray frontend
// there: set_tray_icon may make blocking round trips on the session bus, and
// no announcing thread is to wait on them. Its own thread, the painter, hands
// the decisions over one after the other. (The frontend then applies the
// icon on the event loop, with bus calls of its own there; that wait is the
// frontend's, not the announcers'.)
class Presenter {
public:
    Presenter() {
        try {
            std::thread([this] { paintForever(); }).detach();
            painter_ = true;
        } catch (const std::system_error&) {
            // Without a thread of its own the deciding thread hands its
            // icon over itself, after letting go of the lock.
        }
    }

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
        handOverLocked(lock);
    }

    void roadEnded(RoadEnd end) {
        std::unique_lock<std::mutex> lock(mutex_);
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
        handOverLocked(lock);
    }

    // Waits for the frontend's answer: the start needs it.
    int showStartIcon() {
        std::unique_lock<std::mutex> lock(mutex_);
        Paint start;
        start.icon = int(IsDarkTheme() ? TrayIconId::Disconnected : TrayIconId::DisconnectedLight);
        start.tooltip = LNGS(kTooltipDisconnected);
        start.tooltipOnlyIfShown = true;
        start.answer = std::make_shared<int>(0);
        const std::shared_ptr<int> answer = start.answer;
        const uint64_t mine = queueLocked(std::move(start));
        handOverLocked(lock);
        changed_.wait(lock, [&] { return shown_ >= mine; });
        return *answer;
    }

    bool errorShows() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errorShows_;
    }
    bool animating() {
        std::lock_guard<std::mutex> lock(mutex_);
        return animating_ || shown_ < animationEnd_;
    }
    bool awaitShown(int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t decided = decided_;
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shown_ >= decided; });
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        errorShows_ = false;
    }

private:
    // Queues `paint` behind everything decided before it; its number in the
    // order of decisions.
    uint64_t queueLocked(Paint paint) {
        queue_.push_back(std::move(paint));
        changed_.notify_all();
        return ++decided_;
    }

    // The painter takes over what was queued; without one the calling
    // thread hands it over itself, outside the lock.
    void handOverLocked(std::unique_lock<std::mutex>& lock) {
        if (!painter_)
            paintQueuedLocked(lock);
    }

    // The error icon is sticky: it stays remembered until another icon
    // shows, and the animation's end keeps it.
    uint64_t showLocked(TrayIconId id) {
        errorShows_ = id == TrayIconId::Error;
        return queueLocked(
            Show(int(id), LNGS(id == TrayIconId::Connected ? kTooltipConnected : kTooltipDisconnected)));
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
        queueLocked(Show(-1, LNGS(kTooltipConnecting)));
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
        changed_.notify_all();
    }

    // Frames 10 to 14, one a frame's time, the first at once, until its end
    // is asked for; then the icon the session's state asks for. A frame's
    // time starts once the frame shows, so a frontend that stalls holds the
    // animation back instead of gathering frames behind it.
    void animate() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (int frame = 0; !endWanted_; frame = (frame + 1) % kFrames) {
            const uint64_t mine = queueLocked(Show(int(TrayIconId::FirstFrame) + frame, {}));
            handOverLocked(lock);
            changed_.wait(lock, [&] { return shown_ >= mine || endWanted_; });
            if (endWanted_)
                break;
            if (const AnimationSleep sleep = animationSleep.load(); sleep != nullptr) {
                lock.unlock();
                sleep(kFrameMs);
                lock.lock();
            } else {
                changed_.wait_for(lock, std::chrono::milliseconds(kFrameMs), [this] { return endWanted_; });
            }
        }
        if (errorShows_)
            animationEnd_ = showLocked(TrayIconId::Error);
        else if (ConnectionSession::instance().connected())
            animationEnd_ = showLocked(TrayIconId::Connected);
        else
            animationEnd_ = showLocked(TrayIconId::Disconnected);
        animating_ = false;
        endWanted_ = false;
        handOverLocked(lock);
    }

    // The painter: whatever is queued, in order, for the life of the process.
    void paintForever() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queue_.empty(); });
            paintQueuedLocked(lock);
        }
    }

    // Hands the queue over in order, outside the lock; one thread at a time
    // (another one that finds it busy leaves its own to it).
    void paintQueuedLocked(std::unique_lock<std::mutex>& lock) {
        if (painting_)
            return;
        painting_ = true;
        while (!queue_.empty()) {
            Paint paint = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            int answer = 0;
            if (paint.icon >= 0)
                answer = set_tray_icon(paint.icon);
            if (!paint.tooltip.empty() && (!paint.tooltipOnlyIfShown || answer == 0))
                set_tray_icon_tooltip(paint.tooltip.c_str());
            if (paint.answer)
                *paint.answer = answer;
            lock.lock();
            ++shown_;
            changed_.notify_all();
        }
        painting_ = false;
    }

    std::mutex mutex_;
    // Signalled when something is queued, shown, or the animation's end is
    // asked for.
    std::condition_variable changed_;
    bool painter_ = false;  // set once, before anything is decided
    // All guarded by mutex_.
    bool errorShows_ = false;
    bool animating_ = false;
    bool endWanted_ = false;
    std::deque<Paint> queue_;
    bool painting_ = false;
    uint64_t decided_ = 0;       // paints queued so far
    uint64_t shown_ = 0;         // of those, handed over to the frontend
    uint64_t animationEnd_ = 0;  // the last animation's final icon
};

// Never destroyed: its painter, detached animation threads and the announcing
// threads may use it until the process ends.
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

bool AwaitShown(int timeoutMs) {
    return ThePresenter().awaitShown(timeoutMs);
}

AnimationSleep SetAnimationSleep(AnimationSleep sleep) {
    return animationSleep.exchange(sleep);
}

void ResetForTest() {
    ThePresenter().reset();
}

}  // namespace Zorv::TrayIconPresenter
