// The tray popup menu's controller: owns its view (WndTrayLayout), feeds it
// from the status, profile and language notifications, answers its callbacks
// and, on X11 sessions, closes the menu on the first pointer press outside it
// (LinuxOutsideClick, drained by a 10 ms poll on the UI thread). The application controller makes
// one per opening and destroys it after it has closed, never inside one of its
// handlers. UI thread only.
#pragma once

#include <memory>

#include <QTimer>

#include "common/zorv_signal.h"
#include "gui_windows.h"
#include "statusUpdater.h"
#include "views/connection_status_data.h"
#include "views/wnd_tray_layout.h"
#include "zorv_windows/linuxOutsideClick.h"
#include "zorv_windows/tray_popup_placement.h"

namespace Zorv {
class WindowCalls;
}

namespace Zorv::UI {

// How a status is shown: the presentation entry of the group that the need-compliance flag
// selects, or an empty record when the settings hold no such group.
ConnectionStatusData StatusPresentation(GUIStatus status);

class TrayMenu final : public Zorv::TrayMenu {
public:
    // Builds the view and connects everything; the window stays hidden. `owner` is the
    // application controller whose requests the menu makes; it outlives the menu.
    explicit TrayMenu(WindowCalls* owner);
    // Stops the watcher and disconnects; neither hides the window nor calls onClosed.
    ~TrayMenu() override;
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    // Refreshes and shows the menu, gives it the focus and starts the watcher.
    void open();
    void openFocused() override { open(); }
    // Hides the menu, stops the watcher and its timer, then calls onClosed once.
    void close() override;
    bool isOpen() override;
    // Physical pixels.
    void setPosition(int x, int y) override;
    QSize getSize() const;
    // Copies the current status, its presentation and the profile name into the view.
    void update();
    void setReleaseCallback(ReleaseCallback callback) override { onClosed = std::move(callback); }
    // The view, for the tests of the menu.
    const std::shared_ptr<WndTrayLayout>& view() const { return menuWindow; }

private:
    void pollTick();
    void showStatus(GUIStatus status);

    WindowCalls* owner;
    // Declaration order is destruction order, reversed: the timer first, the view last.
    std::shared_ptr<WndTrayLayout> menuWindow;
    Zorv::scoped_connection themeConnection;
    Zorv::scoped_connection languageConnection;
    Zorv::scoped_connection statusConnection;
    Zorv::scoped_connection profileConnection;
    ReleaseCallback onClosed;
    bool isClosing = false;
    Zorv::LinuxOutsideClick outsideClick;
    QTimer pollTimer;
    // Keeps the menu inside the work area where no tray extension places it.
    std::unique_ptr<TrayPopupPlacement> placement;
};

}  // namespace Zorv::UI
