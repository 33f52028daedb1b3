/*
 * Runs the tray popup from construction to closing. The constructor creates a hidden view,
 * subscribes it to language, status and profile signals, and wires its buttons. open() refreshes
 * the view, places and shows it, then starts the outside-click watcher and its timer; pollTick()
 * and the view's callbacks all end in close(). isClosing links the two: open() clears it, close()
 * sets it, and while it is set close() and pollTick() do nothing. Signals from other threads are
 * posted to the UI loop before they touch the view.
 */
#include "zorv_windows/wndTrayMenu.h"

#include <exception>

#include <QColor>
#include <QString>

#include "app_controller.h"
#include "common/profileConfig.h"
#include "common/profileUpdater.h"
#include "common/zorv_lng.h"
#include "connection_session.h"
#include "gui_clock.h"
#include "gui_common.h"
#include "gui_connect.h"
#include "gui_context.h"
#include "gui_settings.h"
#include "trayicon/trayicon_linux.h"
#include "utils/utl_ipc_af_client.h"
#include "zorv_windows/view_states.h"
#include "zorv_windows/window_binding.h"

namespace Zorv::UI {

namespace {

QColor toColor(uint32_t argb) {
    const GUI::Rgba rgba = GUI::ArgbToColor(argb);
    return QColor(rgba.red, rgba.green, rgba.blue, rgba.alpha);
}

// Milliseconds of the clock that stamps the connection's start (StatusUpdater::connectedAt).
int64_t monotonicMs() {
    const Clock::Reading now = Clock::Monotonic();
    // Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12345.
    return now.sec * 1000 + now.nsec / 1000000;
}

}  // namespace

ConnectionStatusData StatusPresentation(GUIStatus status) {
    ConnectionStatusData data;
    try {
        // The compliance flag is read on every call, so a changed flag shows at the next status
        // refresh.
        const GUI::ConnectStatus& entry = g_GuiContext.settings.connectionStatus(
            status, g_GuiContext.needCompliance.load() != 0);
        data.ru = QString::fromStdString(entry.ru);
        data.en = QString::fromStdString(entry.en);
        data.color = toColor(entry.color_value);
        data.color_light = toColor(entry.color_light_value);
    } catch (const std::exception&) {
        // Settings without that group: nothing to show.
        return ConnectionStatusData{};
    }
    return data;
}

TrayMenu::TrayMenu(WindowCalls* owner_) : owner(owner_) {
    // 1, 2: the view and its per-window set-up.
    menuWindow = WndTrayLayout::create();
    themeConnection = InitUI(menuWindow);
    placement = std::make_unique<TrayPopupPlacement>(menuWindow);
    // 3.
    menuWindow->set_app_mode(AppMode::Certificate);
    menuWindow->global<Theme>().set_language_index(GetLanguageID());
    // 4: emitted on the UI thread.
    std::weak_ptr<WndTrayLayout> weakView = menuWindow;
    // The weak pointer keeps the subscription from prolonging the view's life.
    languageConnection = uiLanguageChanged.connect([weakView](int id) {
        if (auto view = weakView.lock())
            view->global<Theme>().set_language_index(id);
    });
    // 5: any thread; the task runs on the UI thread while the view lives.
    std::shared_ptr<UiLoop> loop = owner->uiLoop();
    std::weak_ptr<UiLoop> weakLoop = loop;
    // Only weak pointers are captured, so a task still queued when the menu goes finds no view and
    // does nothing.
    statusConnection = StatusUpdater::statusChanged.connect([weakView, weakLoop](GUIStatus s) {
        if (auto target = weakLoop.lock()) {
            target->post([weakView, s] {
                if (auto view = weakView.lock()) {
                    view->set_status_info(StatusPresentation(s));
                    view->set_status(ViewStatus(s));
                }
            });
        }
    });
    // 6.
    showStatus(StatusUpdater::lastStatus());
    // 7.
    profileConnection = detail::ProfileUpdater::profileChanged.connect([this, weakView, weakLoop](int32_t) {
        if (auto target = weakLoop.lock()) {
            // update() needs this, so the task relies on the view dying together with the menu
            // that holds it.
            target->post([this, weakView] {
                if (weakView.lock())
                    update();
            });
        }
    });
    // 8.
    menuWindow->on_request_connection_time([this] {
        // Both arguments are milliseconds of the same clock, so they can be subtracted to get the
        // connection's age.
        menuWindow->invoke_set_connection_time(StatusUpdater::connectedAt() / 1000000,
                                               monotonicMs());
    });
    // The qualified name reaches the base class's handler, which must return a response; the plain
    // on_close_requested below is the view's own callback.
    menuWindow->WindowComponent::on_close_requested([this] {
        close();
        return CloseRequestResponse::HideWindow;
    });
    menuWindow->on_close_requested([this] { close(); });
    menuWindow->on_deactivation_requested([this] { close(); });
    menuWindow->on_connect_clicked([this] {
        // The status is read at the click: Disconnected asks for a connection, any other status
        // asks to end it.
        owner->setConnection(ConnectionSession::status() == GUIStatus::Disconnected, true);
    });
    menuWindow->on_open_requested([this] {
        // owner is still used after close(), so onClosed must not destroy the menu.
        close();
        owner->showMainWindow();
    });
    menuWindow->on_exit_requested([this] {
        close();
        // The connection and the service registration are ended before the loop is told to quit.
        Disconnect("Application exit from tray menu", true, Zorv::AttemptTicket::Any());
        UnRegisterInService(0);
        if (std::shared_ptr<UiLoop> target = owner->uiLoop())
            target->quit();
    });

    pollTimer.setInterval(10);
    pollTimer.setSingleShot(false);
    // No context object is needed: the sender is a member, so the connection ends with it.
    QObject::connect(&pollTimer, &QTimer::timeout, [this] { pollTick(); });
}

TrayMenu::~TrayMenu() {
    pollTimer.stop();
    outsideClick.stop();
}

void TrayMenu::showStatus(GUIStatus status) {
    menuWindow->set_status_info(StatusPresentation(status));
    menuWindow->set_status(ViewStatus(status));
}

void TrayMenu::update() {
    showStatus(StatusUpdater::lastStatus());
    // Copied under the profile lock: the store may be replaced meanwhile.
    const std::string name = WithCurrentProfile([](Profile& profile) {
        // The certificate's cn stands in for a missing readable name.
        return profile.humanReadName.empty() ? profile.certificate.cn : profile.humanReadName;
    });
    menuWindow->set_profile_name(QString::fromStdString(name));
}

void TrayMenu::open() {
    isClosing = false;
    update();
    // Read before ShowAtTray, which would make the answer meaningless.
    const bool hidden = !menuWindow->is_visible();
    activate_application(hidden);
    placement->beforeShow();
    ShowAtTray(menuWindow, true);
    menuWindow->window()->raise();
    menuWindow->window()->requestActivate();
    menuWindow->invoke_focus_menu();
    // Reopening a menu that is already open restarts the watcher instead of starting it twice.
    outsideClick.stop();
    // If the watcher does not start, there is nothing to poll, and closing is left to the view's
    // callbacks.
    if (outsideClick.start())
        pollTimer.start();
}

void TrayMenu::close() {
    // Hiding the window can bring a deactivation request, which calls close() again; the flag
    // keeps onClosed to one call per opening.
    if (isClosing)
        return;
    isClosing = true;
    pollTimer.stop();
    outsideClick.stop();
    menuWindow->hide();
    if (onClosed)
        onClosed(this);
}

bool TrayMenu::isOpen() {
    return menuWindow->is_visible();
}

void TrayMenu::setPosition(int x, int y) {
    placement->setClick(QPoint(x, y));
}

QSize TrayMenu::getSize() const {
    return menuWindow->size();
}

void TrayMenu::pollTick() {
    if (isClosing || !menuWindow->is_visible())
        return;
    const QPoint position = menuWindow->position();
    const QSize size = menuWindow->size();
    // The rectangle is read afresh on each tick, so the test follows a menu that has moved or
    // changed size.
    if (outsideClick.poll(position.x(), position.y(), size.width(), size.height()))
        close();
}

}  // namespace Zorv::UI
