// The fallback tray icon's controller: creates and destroys the one
// LinuxFallbackTray view, keeps its properties current from the application
// state and turns its four callbacks into calls of the application
// controller. Everything but the three signal slots runs on the event-loop
// thread.
#include "trayicon/linuxSniFallback.h"

#include <QString>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "app_controller.h"
#include "common/profileConfig.h"
#include "common/profileUpdater.h"
#include "common/zorv_lng.h"
#include "gui_clock.h"
#include "gui_common.h"
#include "gui_context.h"
#include "gui_ui_loop.h"
#include "linux_fallback_tray.h"
#include "statusUpdater.h"
#include "trayicon/trayicon_linux.h"
#include "zorv_windows/view_states.h"

namespace Zorv::TrayFallback {

using ZorvLinuxSni::LinuxFallbackTray;

namespace {

constexpr int kRefreshIntervalMs = 1000;

int viewsMade = 0;

std::shared_ptr<LinuxFallbackTray> MakeView() {
    ++viewsMade;
    return LinuxFallbackTray::create();
}

int64_t NowNs() {
    const Clock::Reading now = Clock::Monotonic();
    return now.sec * 1'000'000'000 + now.nsec;
}

int CurrentElapsed() {
    return ElapsedSeconds(NowNs(), StatusUpdater::connectedAt());
}

// Refresh steps 1 to 8.
void UpdateFields(LinuxFallbackTray& view) {
    const GUIStatus status = StatusUpdater::lastStatus();
    const bool english = GetLanguageID() == kLanguageEnglish;
    QString label;
    try {
        const GUI::ConnectStatus& entry =
            g_GuiContext.settings.connectionStatus(status, g_GuiContext.needCompliance.load() != 0);
        label = QString::fromStdString(english ? entry.en : entry.ru);
    } catch (const std::exception&) {
        // No presentation group for this flag: the status text stays empty.
    }
    view.set_english(english);
    view.set_status(ViewStatus(status));
    view.set_status_label(label);
    view.set_global_mode(true);
    // Copied under the profile lock: a rebuild of the store may replace the
    // profile meanwhile.
    const std::string profile = WithCurrentProfile([](Profile& current) {
        return current.humanReadName.empty() ? current.certificate.cn : current.humanReadName;
    });
    view.set_profile_label(QString::fromStdString(profile));
    view.set_elapsed_seconds(status == GUIStatus::Connected ? CurrentElapsed() : 0);
}

// Starts or stops the refresh timer of the live icon when `view` is its view.
void SyncTimerOf(const LinuxFallbackTray& view);
// The host began or stopped showing the menu of the live icon when `view` is
// its view.
void MenuShownOf(const LinuxFallbackTray& view, bool shown);

// Posts a refresh of `weak` to the event loop; nothing when the view is gone
// by then.
// The event loop of the application; null while there is none.
std::shared_ptr<UiLoop> AppLoop() {
    return TrayController().uiLoop();
}

void ScheduleRefresh(const std::weak_ptr<LinuxFallbackTray>& weak) {
    const std::shared_ptr<UiLoop> loop = AppLoop();
    if (!loop)
        return;
    loop->post([weak] {
        if (const std::shared_ptr<LinuxFallbackTray> view = weak.lock()) {
            UpdateFields(*view);
            SyncTimerOf(*view);
        }
    });
}

void Tick(const std::weak_ptr<LinuxFallbackTray>& weak) {
    const std::shared_ptr<LinuxFallbackTray> view = weak.lock();
    if (!view || !view->get_tray_visible() || StatusUpdater::lastStatus() != GUIStatus::Connected)
        return;
    view->set_elapsed_seconds(CurrentElapsed());
}

// One live fallback icon. Members in order of construction; destroyed in
// reverse: the timer stops, the slots disconnect, the view goes.
class FallbackTray {
public:
    FallbackTray() : view_(MakeView()) {
        view_->on_connect_requested([] {
            TrayController().requestConnection(StatusUpdater::lastStatus() == GUIStatus::Disconnected);
        });
        view_->on_open_requested([] {
            TrayController().showMainWindow();
        });
        view_->on_settings_requested([] {
            TrayController().showSettingsWindow();
        });
        // The popups that a later menu choice opens at the tray go next to the icon.
        view_->on_tray_clicked([](int x, int y) {
            TrayController().noteTrayClick(x, y);
        });
        // The elapsed time counts only while the host shows the menu.
        view_->on_menu_shown([view = view_.get()](bool shown) { MenuShownOf(*view, shown); });
        // Only the loop ends here: the shutdown and the unregistration follow
        // in the main sequence.
        view_->on_exit_requested([] {
            if (const std::shared_ptr<UiLoop> loop = AppLoop())
                loop->quit();
        });

        const std::weak_ptr<LinuxFallbackTray> weak = view_;
        status_ = StatusUpdater::statusChanged.connect([weak](GUIStatus) { ScheduleRefresh(weak); });
        profile_ = detail::ProfileUpdater::profileChanged.connect([weak](int32_t) { ScheduleRefresh(weak); });
        language_ = uiLanguageChanged.connect([weak](int) { ScheduleRefresh(weak); });

        UpdateFields(*view_);

        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(kRefreshIntervalMs);
        QObject::connect(timer_.get(), &QTimer::timeout, [weak] { Tick(weak); });
        syncTimer();
    }

    FallbackTray(const FallbackTray&) = delete;
    FallbackTray& operator=(const FallbackTray&) = delete;

    const std::shared_ptr<LinuxFallbackTray>& view() const { return view_; }
    void refresh() {
        UpdateFields(*view_);
        syncTimer();
    }
    void tick() { Tick(view_); }
    // The host shows the menu or closed it; an opened menu shows the time at
    // once, not at the next tick.
    void menuShown(bool shown) {
        menuShown_ = shown;
        if (shown)
            tick();
        syncTimer();
    }
    // The timer runs only while a tick changes something the user sees (a
    // shown icon, connected, its menu open): a client whose menu is closed
    // is not woken every second for nothing. A status change, a show or the
    // menu's opening comes here again.
    void syncTimer() {
        const bool wanted = menuShown_ && view_->get_tray_visible() &&
                            StatusUpdater::lastStatus() == GUIStatus::Connected;
        if (wanted && !timer_->isActive())
            timer_->start();
        else if (!wanted && timer_->isActive())
            timer_->stop();
    }
    bool timerRunning() const { return timer_->isActive(); }

private:
    std::shared_ptr<LinuxFallbackTray> view_;
    scoped_connection status_;
    scoped_connection profile_;
    scoped_connection language_;
    std::unique_ptr<QTimer> timer_;
    bool menuShown_ = false;
};

// Event-loop thread only.
FallbackTray* fallback = nullptr;
bool stopped = false;

void SyncTimerOf(const LinuxFallbackTray& view) {
    if (fallback && fallback->view().get() == &view)
        fallback->syncTimer();
}

void MenuShownOf(const LinuxFallbackTray& view, bool shown) {
    if (fallback && fallback->view().get() == &view)
        fallback->menuShown(shown);
}

void HideAndDestroy() {
    if (!fallback)
        return;
    fallback->view()->set_tray_visible(false);
    std::unique_ptr<FallbackTray> ending(std::exchange(fallback, nullptr));
}

}  // namespace

int ElapsedSeconds(int64_t nowNs, int64_t connectedAtNs) {
    const int64_t elapsed = nowNs - connectedAtNs;
    return elapsed > 999'999'999 ? static_cast<int>(elapsed / 1'000'000'000) : 0;
}

std::shared_ptr<LinuxFallbackTray> CurrentView() {
    return fallback ? fallback->view() : nullptr;
}

bool Stopped() {
    return stopped;
}

void ResetForTest() {
    HideAndDestroy();
    stopped = false;
}

int ViewsMadeForTest() {
    return viewsMade;
}

void TickForTest() {
    if (fallback)
        fallback->tick();
}

bool TimerRunningForTest() {
    return fallback && fallback->timerRunning();
}

}  // namespace Zorv::TrayFallback

using namespace Zorv::TrayFallback;

void prepare_linux_tray_fallback() {
    if (stopped)
        return;
    // Made and dropped at once, never shown: it sets up the toolkit's
    // platform side early.
    MakeView();
}

void update_linux_tray_fallback(int icon_id, bool visible) {
    if (!visible) {
        HideAndDestroy();
        return;
    }
    if (stopped)
        return;
    if (!fallback)
        fallback = new FallbackTray();
    fallback->refresh();
    fallback->view()->set_icon_id(Zorv::ViewIcon(icon_id));
    fallback->view()->set_tray_visible(true);
    fallback->syncTimer();
}

void shutdown_linux_tray_fallback() {
    stopped = true;
    HideAndDestroy();
}
