/*
 * Drives the client's main window through its whole life. The constructor builds the view, puts
 * the prompt controllers on it, then connects the view's callbacks and the status, profile and
 * language signals. User input goes out to the owner and the profile updater, and state comes back
 * through showStatus and update. The rows shown and profileIds come from one pass over the store,
 * so a row index leads back to a profile id. Placement state is kept between openings, because a
 * close request hides the window and leaves the controller alive.
 */
#include "zorv_windows/wndMain.h"

#include <QPoint>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "app_controller.h"
#include "common/profileConfig.h"
#include "common/profileUpdater.h"
#include "common/zorv_error_interpreter.h"
#include "common/zorv_lng.h"
#include "connection_session.h"
#include "gui_clock.h"
#include "gui_common.h"
#include "gui_common_helpers.h"
#include "gui_context.h"
#include "gui_translation.h"
#include "statusUpdater.h"
#include "trayicon/trayicon_linux.h"
#include "zorv_windows/main_window_placement.h"
#include "zorv_windows/placement_on_toolkit.h"
#include "zorv_windows/push_host.h"
#include "zorv_windows/second_factor_host.h"
#include "zorv_windows/unsaved_texts.h"
#include "zorv_windows/view_states.h"
#include "zorv_windows/window_binding.h"
#include "zorv_windows/wndTrayMenu.h"

namespace Zorv::UI {

namespace {

constexpr int64_t kNsPerMs = 1'000'000;

// Joins whole seconds and the nanosecond remainder into one count: 2 s and 500 ns give
// 2,000,000,500.
int64_t MonotonicNs() {
    const Zorv::Clock::Reading now = Zorv::Clock::Monotonic();
    return now.sec * 1'000'000'000 + now.nsec;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The store's usable profiles as the chooser lists them, copied under the store's lock.
struct ProfileRows {
    std::vector<int32_t> ids;
    QStringList names;
    int selected = -1;
};

ProfileRows ReadProfileRows() {
    return WithProfileConfig([](ProfileConfig& store) {
        ProfileRows rows;
        for (const Profile& profile : store.profiles) {
            if (profile.isEmptyNoAddr())
                continue;
            // The size before the append is the row this profile is about to take. Skipped
            // profiles do not count: with ids 7 (skipped), 9 and 12 and in_use 12, the rows are 9
            // and 12 and selected becomes 1. If the profile in use is itself skipped, selected
            // stays -1.
            if (profile.id == store.in_use)
                rows.selected = int(rows.names.size());
            rows.ids.push_back(profile.id);
            rows.names.append(Text(profile.humanReadName.empty() ? profile.certificate.cn
                                                                 : profile.humanReadName));
        }
        return rows;
    });
}

}  // namespace

WindowMain::WindowMain(WindowCalls* owner_)
    : owner(owner_), life(std::make_shared<Life>(Life{this})) {
    // 1, 2: the view, then the prompt controllers on it.
    view = WndMainLayout::create();
    secondFactor = std::make_unique<AuthSecondFactorController>(
        std::make_shared<SecondFactorHostAdapter<WndMainLayout>>(view), owner);
    push = MakePushController(view, owner);
    // 3.
    themeConnection = InitUI(view);
    placementWindow = std::make_shared<FacadePlacementWindow>(std::weak_ptr<WindowComponent>(view));
    // 4.
    view->on_close_requested([this] { return onCloseRequested(); });
    // 5.
    view->set_app_mode(AppMode::Certificate);
    // 6.
    view->on_profile_selected([this](int index) {
        // Until the first update() profileIds is empty, so any index is ignored; so is -1, which
        // stands for no selection.
        if (index < 0 || size_t(index) >= profileIds.size())
            return;
        // The switch stands in memory when the store cannot be saved; the box says so.
        const std::optional<int> saved = detail::ProfileUpdater::updateActiveProfile(profileIds[size_t(index)]);
        if (saved && *saved != 0)
            showMessage(Zorv::tr(kUnsavedProfileText, ""));
    });
    view->on_chooser_action_allowed([this] { return unminimizeAndCheckUsable(); });
    view->on_connect_clicked([this] {
        // The button is a toggle: the first argument is true when the session is Disconnected at
        // the click and false in any other state, so a click during connecting passes false.
        if (unminimizeAndCheckUsable())
            owner->setConnection(ConnectionSession::status() == GUIStatus::Disconnected, false);
    });
    view->on_settings_requested([this] {
        if (unminimizeAndCheckUsable())
            owner->showSettingsWindow();
    });
    view->on_feedback_requested([] {
        if (ConnectionSession::instance().connected())
            feedback();
    });
    // 7: any thread; the closure runs on the UI thread while the controller and the view live.
    std::weak_ptr<WndMainLayout> weakView = view;
    std::weak_ptr<Life> weakLife = life;
    std::weak_ptr<UiLoop> weakLoop = owner->uiLoop();
    statusConnection = StatusUpdater::statusChanged.connect([weakView, weakLife, weakLoop](GUIStatus status) {
        if (std::shared_ptr<UiLoop> loop = weakLoop.lock()) {
            // The view and the life token are locked inside the closure, not in the slot. The
            // closure runs on the UI thread, where the controller is also destroyed, so
            // destruction cannot fall between the check and the call.
            loop->post([weakView, weakLife, status] {
                std::shared_ptr<WndMainLayout> shown = weakView.lock();
                std::shared_ptr<Life> alive = weakLife.lock();
                if (shown && alive)
                    alive->controller->showStatus(status);
            });
        }
    });
    // Read after the slot is connected: a change that arrives in between is posted and applied
    // later instead of being missed.
    showStatus(StatusUpdater::lastStatus());
    // 8: any thread, as the status slot.
    profileConnection = detail::ProfileUpdater::profileChanged.connect([weakView, weakLife, weakLoop](int32_t) {
        if (std::shared_ptr<UiLoop> loop = weakLoop.lock()) {
            loop->post([weakView, weakLife] {
                std::shared_ptr<WndMainLayout> shown = weakView.lock();
                std::shared_ptr<Life> alive = weakLife.lock();
                if (shown && alive)
                    alive->controller->update();
            });
        }
    });
    // 9.
    view->on_request_connection_time([this] {
        view->set_connection_time(StatusUpdater::connectedAt() / kNsPerMs, MonotonicNs() / kNsPerMs);
    });
    // 10: emitted on the UI thread, applied at once.
    view->global<Theme>().set_language_index(GetLanguageID());
    // Holds the view weakly and needs no life token, because it touches nothing of the controller.
    languageConnection = uiLanguageChanged.connect([weakView](int languageId) {
        if (std::shared_ptr<WndMainLayout> shown = weakView.lock())
            shown->global<Theme>().set_language_index(languageId);
    });
}

WindowMain::~WindowMain() {
    // Members go in reverse order: the life token (posted closures stop here), the language,
    // profile and status slots, the profile ids, the placement, the push then the second-factor
    // controller, the theme binding and the view last. The timer goes before the window it moves.
    life.reset();
    languageConnection.disconnect();
    profileConnection.disconnect();
    statusConnection.disconnect();
    profileIds.clear();
    placementTimer.reset();
    placementWindow.reset();
}

void WindowMain::showStatus(GUIStatus status) {
    view->set_status_info(StatusPresentation(status));
    view->set_status(ViewStatus(status));
}

void WindowMain::update() {
    // The view is written after the lock is released: its bindings and handlers may read the store.
    ProfileRows rows = ReadProfileRows();
    // The ids are replaced before the view is written, so a selection callback raised by the
    // setters below already looks up the new rows. The names go before the index, which refers to
    // them.
    profileIds = std::move(rows.ids);
    view->set_profiles(rows.names);
    view->set_profile_index(rows.selected);
}

bool WindowMain::unminimizeAndCheckUsable() {
    if (view->is_minimized())
        view->set_minimized(false);
    return isOpen();
}

bool WindowMain::isOpen() {
    return view->is_visible() && !view->is_minimized();
}

void WindowMain::confirmShownByInput() {
    if (view->is_minimized())
        view->set_minimized(false);
}

void WindowMain::showMessage(const std::string& text) {
    view->show_message_box(Text(text), Text(Zorv::tr("Закрыть", "")), true, MessageBoxType::detailed, QString(),
                           Text(Zorv::tr("Зорвлинк", "")));
}

void WindowMain::showError(const std::string& errorId) {
    std::string title;
    std::string description;
    // Without an interpreter the title and description stay empty, and the box still shows the
    // error id as its detail.
    if (g_errorInterpreter) {
        title = g_errorInterpreter->getTitle(errorId);
        description = g_errorInterpreter->getDescription(errorId);
    }
    view->show_message_box(Text(description), Text(Zorv::tr("Закрыть", "")), true, MessageBoxType::detailed, Text(errorId),
                           Text(title));
}

void WindowMain::showSecondFactor(AuthSecondFactorController::Type type, AttemptTicket ticket) {
    secondFactor->open(type, ticket);
}

void WindowMain::closeSecondFactor() {
    secondFactor->close();
}

void WindowMain::showPush(const std::string& text, int seconds) {
    push->open(text, seconds);
}

void WindowMain::closePush() {
    push->close();
}

void WindowMain::expirePush(bool canRetry) {
    push->expire(canRetry);
}

bool WindowMain::isPushPromptOpen() {
    return push->isOpen();
}

bool WindowMain::isSecondFactorPromptOpen() const {
    return secondFactor->isOpen();
}

WindowHandle WindowMain::window() {
    return view->window();
}

void WindowMain::openFocused() {
    update();
    // Taken before placeBeforeShow, which works on lastPlacement: keep must tell whether a
    // placement existed before this opening.
    const bool keep = lastPlacement.has_value();
    placeBeforeShow();
    // Sampled once before show(), so that the activation and the pointer exit both go by the state
    // the window had before this call.
    const bool visible = view->is_visible();
    activate_application(!visible);
    if (!visible)
        view->dispatch_pointer_exit_event();
    view->show();
    confirmPlacement(keep);
    view->set_minimized(false);
    view->window()->raise();
}

CloseRequestResponse WindowMain::onCloseRequested() {
    // The position is remembered only for a visible window that has been placed; placeBeforeShow
    // receives it at the next opening.
    if (lastPlacement && view->is_visible()) {
        const QPoint at = view->position();
        savedPosition = detail::PlacementPoint{at.x(), at.y()};
    }
    // Closing the window counts as the user's refusal of a prompt that is open. With no open
    // prompt nothing is rejected.
    if (push->isOpen())
        push->reject();
    if (secondFactor->isOpen())
        secondFactor->reject();
    owner->closeSettingsWindow();
    return CloseRequestResponse::HideWindow;
}

std::optional<detail::PlacementPoint> WindowMain::placementTarget(bool useDefaultSize,
                                                                  std::optional<detail::PlacementPoint> requested) {
    return detail::placementTarget(*placementWindow, useDefaultSize, requested);
}

void WindowMain::placeBeforeShow() {
    detail::placeBeforeShow(*placementWindow, lastPlacement, savedPosition, placementPending);
}

void WindowMain::confirmPlacement(bool keep) {
    if (!placementPending)
        return;
    // The timer is created at the first placement that needs confirming and reused by later ones.
    if (!placementTimer)
        placementTimer = std::make_unique<ToolkitPlacementTimer>();
    detail::confirmPlacement(placementWindow, *placementTimer, lastPlacement, placementPending, keep);
}

}  // namespace Zorv::UI
