// The main window's controller: owns the window (WndMainLayout) and the second-factor and push
// prompt controllers bound to it, fills it from the profile store, the connection status and the
// UI language, turns its callbacks into requests of the application controller and the profile
// updater, shows messages and catalogue errors in its message box, and opens, places and closes
// the window.
//
// Everything runs on the UI thread except the status and profile slots, which run on whatever
// thread emits and only post a closure through the controller's UI loop. A posted closure holds the view
// and the controller's life weakly and does nothing once either is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/zorv_signal.h"
#include "gui_windows.h"
#include "statusUpdater.h"
#include "views/wnd_main_layout.h"
#include "zorv_windows/authPushController.h"
#include "zorv_windows/authSecondFactorController.h"
#include "zorv_windows/placement_types.h"

namespace Zorv {
class WindowCalls;
}

namespace Zorv::UI {

class FacadePlacementWindow;
class ToolkitPlacementTimer;

class WindowMain final : public Zorv::WindowMain {
public:
    // Builds the view and the prompt controllers and wires everything; the window stays hidden
    // and its profile list empty until openFocused. Requests go to `owner`, which outlives the
    // window.
    explicit WindowMain(WindowCalls* owner);
    // Disconnects the slots, stops the placement, destroys the push then the second-factor
    // controller (neither calls the controller), drops the theme binding and releases the view last.
    ~WindowMain() override;
    WindowMain(const WindowMain&) = delete;
    WindowMain& operator=(const WindowMain&) = delete;

    // Refreshes the profile list, places the window, shows it un-minimised and raises it.
    void openFocused() override;
    // Visible and not minimised.
    bool isOpen() override;
    void showMessage(const std::string& text) override;
    // The catalogue's title and description of the id; the id itself as the detail.
    void showError(const std::string& errorId) override;
    void showSecondFactor(AuthSecondFactorController::Type type, AttemptTicket ticket) override;
    void closeSecondFactor() override;
    // The prompts are inside the window: nothing to raise.
    void raisePrompt() override {}
    void showPush(const std::string& text, int seconds) override;
    void closePush() override;
    void expirePush(bool canRetry) override;
    bool isPushPromptOpen() override;
    bool isSecondFactorPromptOpen() const;
    WindowHandle window() override;

    // Copies the usable profiles of the store into the view's list and selects the active one.
    void update();
    // Un-minimises a minimised window; nothing else.
    void confirmShownByInput();

    // The placement steps on this window and this controller's placement state.
    std::optional<detail::PlacementPoint> placementTarget(bool useDefaultSize,
                                                          std::optional<detail::PlacementPoint> requested);
    void placeBeforeShow();
    void confirmPlacement(bool keep);

    // For the tests of the window.
    const std::shared_ptr<WndMainLayout>& layout() const { return view; }
    const std::vector<int32_t>& rowProfileIds() const { return profileIds; }
    const std::optional<detail::PlacementPoint>& placement() const { return lastPlacement; }

private:
    struct Life {
        WindowMain* controller;
    };

    // Sets the minimised state to false when the view reads minimised, then answers whether the
    // window is visible and not minimised.
    bool unminimizeAndCheckUsable();
    CloseRequestResponse onCloseRequested();
    void showStatus(GUIStatus status);

    WindowCalls* owner;
    // Declaration order is construction order; destruction runs it backwards, the view last.
    std::shared_ptr<WndMainLayout> view;
    Zorv::scoped_connection themeConnection;
    std::unique_ptr<AuthSecondFactorController> secondFactor;
    std::unique_ptr<AuthPushController> push;
    std::shared_ptr<FacadePlacementWindow> placementWindow;
    std::unique_ptr<ToolkitPlacementTimer> placementTimer;
    bool placementPending = false;
    std::optional<detail::PlacementPoint> lastPlacement;
    std::optional<detail::PlacementPoint> savedPosition;
    std::vector<int32_t> profileIds;
    Zorv::scoped_connection statusConnection;
    Zorv::scoped_connection profileConnection;
    Zorv::scoped_connection languageConnection;
    // Goes first: from then on no posted closure reaches this controller.
    std::shared_ptr<Life> life;
};

}  // namespace Zorv::UI
