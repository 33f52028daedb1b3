// The desktop client's application controller: owns the window controllers,
// carries out every request to show a window, an error or a message, opens
// the tray menu, turns the user's connect and disconnect requests into
// Connect and Disconnect, holds windows back for a while after a system wake,
// and keeps the push bookkeeping and the prompts' placement that let a stale
// prompt, push or window request do nothing; the attempt's own numbers are
// the connection session's.
//
// Any thread may call the operations marked so; they post closures to the UI
// loop, which run later on the event-loop thread. Windows are touched only
// there. A closure carries the numbers it was made for and re-reads the state
// it depends on when it runs.
//
// It is the application controller that the rest of the client reaches
// through the narrow views of app_controller.h: the composition root
// registers the process's instance (RegisterController) before the tray
// frontends and the first connect.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_controller.h"
#include "connection_session.h"
#include "gui_ui_loop.h"
#include "gui_windows.h"

class GuiMain : public Zorv::AppController {
public:
    // The automatic window shows stay back this long after a system wake.
    static constexpr int64_t kWakeQuietMs = 600000;

    // Push-confirmation states.
    enum PushState : int32_t {
        PushIdle = 0,
        PushWaiting = 1,
        PushExpired = 2,
        PushFinishedAfterExpiry = 3,
        PushCancelled = 4,
    };

    // Where prompts are shown.
    enum Placement : int32_t {
        PlacementNotChosen = 0,  // main window when open, else next to the tray
        PlacementMainWindow = 1,
        PlacementTray = 2,
    };

    // The one instance of the process. It is never destroyed, so that
    // detached threads may call it until the process ends; the windows it
    // still holds are destroyed at process exit.
    static GuiMain* instance();

    // A controller of its own (tests); the process uses instance().
    GuiMain();
    // Destroys the windows still held, as at process exit.
    ~GuiMain() override;
    GuiMain(const GuiMain&) = delete;
    GuiMain& operator=(const GuiMain&) = delete;

    // Seams, installed before init. Without a loop every post is dropped;
    // without a factory no window is made.
    void setUiLoop(std::shared_ptr<Zorv::UiLoop> loop);
    std::shared_ptr<Zorv::UiLoop> uiLoop() const override;
    void setWindowFactory(std::unique_ptr<Zorv::WindowFactory> factory);
    // The tray frontend's calls init and shutdown make, handed over by the
    // composition root: the tray frontend reaches the controller only
    // through its interface, and the controller reaches the frontend only
    // through these. A call not handed over is not made.
    struct TrayFrontend {
        bool (*start)() = nullptr;
        // The desktop shell's tray extension asks for a new login once.
        bool (*takeSessionNotice)() = nullptr;
        bool (*fallbackAvailable)() = nullptr;
        void (*shutdownFallback)() = nullptr;
    };
    void setTrayFrontend(const TrayFrontend& frontend);

    // Connect and Disconnect of the connection code, which the composition
    // root hands over likewise: the user's connect and disconnect requests
    // become these calls. A call not handed over is not made (a connect then
    // counts as refused).
    struct ConnectionCalls {
        int (*connect)(bool autoMode, Zorv::AttemptTicket ticket) = nullptr;
        void (*disconnect)(const char* reason, bool wait, Zorv::AttemptTicket ticket) = nullptr;
    };
    void setConnectionCalls(const ConnectionCalls& calls);

    // --- any thread -----------------------------------------------------------------
    void showMainWindow() override;
    // Inside the wake quiet period only logs.
    void showMainWindowAuto() override;
    void showError(std::string errorId) override;
    // Inside the wake quiet period the error waits in the main window, which
    // is created when missing but not opened.
    void showErrorAuto(std::string errorId) override;
    void showMessage(std::string text);
    void showSettingsWindow() override;
    // A click on the tray icon at the physical position (x, y).
    void showTrayMenu(int x, int y) override;
    // Remembers (x, y) as the last click on the tray icon, where the popups at
    // the tray open, without opening anything (the fallback tray's host
    // reports it).
    void noteTrayClick(int x, int y) override;
    // Starts the wake quiet period now.
    void noteWake() override;
    // Ends the wake quiet period.
    void clearWakeQuiet() override;
    bool wakeQuiet() const;
    // The tray menu is open. Read from a mirror that the event-loop thread
    // keeps, so the service's receive thread may ask.
    bool isOpenTrayMenu() const override;

    // --- event-loop thread (callers on other threads post to the loop) -------------
    // Once, before the loop runs; 0.
    int init();
    // After the loop has ended. Posts made afterwards are dropped, and
    // closures still queued do nothing.
    void shutdown();
    void openTrayMenu();
    void closeSettingsWindow() override;
    // The user's connect (true) or disconnect request; `fromTray` when it came
    // from the tray menu.
    void setConnection(bool connect, bool fromTray) override;
    // Any thread: setConnection(connect, true), posted to the event loop.
    void requestConnection(bool connect) override;
    // Takes the menu out and destroys it from a posted closure.
    void releaseTrayMenu(Zorv::TrayMenu* menu);

    // --- second factor (any thread unless noted) ------------------------------------
    // The attempt's tickets and the gates are the connection session's; these
    // ask it, and close the prompts a gate made stale.
    // The prompt of the attempt of `ticket` may still be answered.
    bool secondFactorAttemptCurrent(Zorv::AttemptTicket ticket) const override;
    // A new generation; the prompts of the old one close.
    void invalidateSecondFactorAttempt();
    // From the connection attempt: true when the prompt will be shown.
    bool showSecondFactor(Zorv::SecondFactorKind::Type type, Zorv::AttemptTicket ticket) override;
    // The prompts of an older generation close.
    void secondFactorInvalidated(uint64_t oldGeneration) override;
    // Event-loop thread: the prompt's answer was sent and Connect called
    // with its ticket; `reconnectStarted` when that Connect returned 0.
    void finishSecondFactor(Zorv::AttemptTicket ticket, bool reconnectStarted) override;
    void queueSecondFactorCancellation(uint64_t generation);
    // As invalidateSecondFactorAttempt, and the prompt no longer returns to
    // the tray menu. Event-loop thread.
    void cancelSecondFactorReturn();

    // --- push confirmation -----------------------------------------------------------
    // A connect starts: the new push attempt id, state waiting.
    unsigned long beginPushAttempt() override;
    void showPush(std::string text, int timeoutSec) override;
    void expirePushAttempt() override;
    void closePush() override;
    void closePushAttempt(unsigned long id);
    void finishPushAttempt(unsigned long id) override;
    // Event-loop thread: the user retries an expired request.
    void retryPush() override;
    unsigned long restartPushAttempt(unsigned long id);
    int32_t pushStateNow() const { return pushState.load(); }
    unsigned long pushAttemptNow() const { return static_cast<unsigned long>(pushAttemptId.load()); }

    // The prompt record, read on the event-loop thread.
    struct PromptRecord {
        Zorv::AttemptTicket promptTicket;
        bool promptShown;
        uint64_t connectGeneration;
        bool connectFromTray;
        int32_t promptPlacement;
        bool returnToTrayMenu;
        int32_t trayMenuX;
        int32_t trayMenuY;
        bool pushAtTray;
    };
    PromptRecord promptRecord() const;

private:
    friend struct GuiMainExitReaper;

    // Posts `work` to the loop unless shut down; it runs only while the
    // controller is not shut down.
    bool post(std::function<void()> work);
    bool inWakeQuiet() const;
    // Tray menu, settings window, then at exit the main window, the push and
    // the second-factor popup; at shutdown the second-factor and the push
    // popup, then the main window.
    void destroyWindows(bool atExit);

    void closeTrayMenuIfAny();
    Zorv::WindowMain* ensureMainWindow();
    bool ensureSecondFactorWindow();
    bool ensurePushWindow();
    void noteTrayMenuState();
    // Closes the tray menu, creates the main window when missing and opens
    // it; null when no window can be made.
    Zorv::WindowMain* openMainWindowFocused();
    // Prompts go to the main window by promptPlacement: 1, or 0 while the
    // main window is open; else next to the tray.
    bool promptsGoToMainWindow() const;
    // The main window, opened and focused first when it is not open.
    Zorv::WindowMain* openMainWindowForPrompt();
    void closeSecondFactorPrompts();
    void closePushPrompts();

    // The user's connect past its refusals (event-loop thread): Connect, or,
    // for a gateway name without an address, the attempt's look-up on a
    // thread of its own, whose answer comes back to the loop; or the error
    // id of what is missing.
    bool connectGateOpen();
    // A fresh connect of the user through the handed-over Connect: 0 when it started.
    int connectAfresh();
    // Where the prompts of the connect go, and the settings window closes.
    void prepareConnect(bool fromTray);
    void lookUpThenConnect(const Profile& profile, const std::string& name);
    void answerLookUp(Zorv::LookUpTicket ticket, int32_t profileId, const std::string& name, uint32_t address);

    // Closures of the event-loop thread.
    void runPromptCancellation(uint64_t oldGeneration);
    void runPromptShow(Zorv::SecondFactorKind::Type type, Zorv::AttemptTicket ticket);
    void runShowPush(const std::string& text, int timeoutSec, uint64_t id);
    void runExpirePush(uint64_t id);
    void runClosePush(uint64_t id);
    void runFinishPush(uint64_t id);
    void postPromptCancellation(uint64_t oldGeneration);

    std::atomic<int64_t> wakeAtMs{0};
    std::atomic<int32_t> pushState{PushIdle};
    std::atomic<uint64_t> pushAttemptId{0};
    bool initialised = false;
    bool pushAtTray = false;
    Zorv::AttemptTicket promptTicket;
    bool promptShown = false;
    uint64_t connectGeneration = 0;
    bool connectFromTray = false;
    int32_t promptPlacement = PlacementNotChosen;
    bool returnToTrayMenu = false;
    int32_t trayMenuX = 0;
    int32_t trayMenuY = 0;
    std::unique_ptr<Zorv::WindowSecondFactor> secondFactorWindow;
    std::unique_ptr<Zorv::WindowPush> pushWindow;
    std::unique_ptr<Zorv::WindowMain> mainWindow;
    std::unique_ptr<Zorv::WindowSettings> settingsWindow;
    std::unique_ptr<Zorv::TrayMenu> trayMenu;

    // Mirror of "the tray menu is open" for other threads.
    std::atomic<bool> trayMenuOpen{false};
    // Set by shutdown, cleared by init: posts are dropped, queued closures
    // do nothing.
    std::atomic<bool> closed{false};
    // Set before init, on the event-loop thread.
    TrayFrontend trayFrontend;
    ConnectionCalls connectionCalls;
    // Released menus whose destruction could not be posted; destroyed with
    // the other windows, never inside their own handler.
    std::vector<std::unique_ptr<Zorv::TrayMenu>> releasedMenus;

    // Expires with the controller: a look-up's answer finds it gone.
    std::shared_ptr<bool> life = std::make_shared<bool>(true);

    mutable std::mutex seamMutex;  // guards loop
    std::shared_ptr<Zorv::UiLoop> loop;
    std::unique_ptr<Zorv::WindowFactory> factory;  // event-loop thread
};
