#include "gui_main.h"

#include <utility>

#include "common/profileConfig.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "gui_clock.h"
#include "gui_common.h"
#include "gui_connect.h"
#include "gui_context.h"
#include "gui_translation.h"
#include "statusUpdater.h"
#include "trayicon/trayicon_linux.h"
#include "utils/net_helper.h"

using Zorv::AuthSecondFactorController;

#define GUIMAIN_LOG(text) GetLog()->WriteToLogFL(__FILE__, __LINE__, __func__, (text))

// Destroys the windows the process instance still holds when the process
// exits; the instance itself stays, for detached threads.
struct GuiMainExitReaper {
    GuiMain* main;
    ~GuiMainExitReaper() {
        main->closed.store(true);
        main->destroyWindows(true);
    }
};

GuiMain* GuiMain::instance() {
    // Never destroyed, so the mutex and the atomics stay usable by detached
    // threads until the process ends; only its windows go at exit.
    static GuiMain* const the = new GuiMain();
    static GuiMainExitReaper reaper{the};
    return the;
}

GuiMain::GuiMain() = default;

GuiMain::~GuiMain() {
    closed.store(true);
    destroyWindows(true);
}

void GuiMain::setUiLoop(std::shared_ptr<Zorv::UiLoop> newLoop) {
    std::lock_guard<std::mutex> lock(seamMutex);
    loop = std::move(newLoop);
}

std::shared_ptr<Zorv::UiLoop> GuiMain::uiLoop() const {
    std::lock_guard<std::mutex> lock(seamMutex);
    return loop;
}

void GuiMain::setWindowFactory(std::unique_ptr<Zorv::WindowFactory> newFactory) {
    factory = std::move(newFactory);
}

bool GuiMain::post(std::function<void()> work) {
    if (closed.load())
        return false;
    std::shared_ptr<Zorv::UiLoop> target = uiLoop();
    if (!target)
        return false;
    return target->post([this, work = std::move(work)] {
        if (!closed.load())
            work();
    });
}

// --- windows ---------------------------------------------------------------------------

void GuiMain::destroyWindows(bool atExit) {
    // Each window is taken out of its field before it is destroyed. Shutdown
    // takes the popups before the main window, the exit the main window first.
    std::unique_ptr<Zorv::TrayMenu> menu = std::move(trayMenu);
    trayMenuOpen.store(false);
    menu.reset();
    std::vector<std::unique_ptr<Zorv::TrayMenu>> released = std::move(releasedMenus);
    released.clear();
    std::unique_ptr<Zorv::WindowSettings> settings = std::move(settingsWindow);
    settings.reset();
    std::unique_ptr<Zorv::WindowMain> main;
    if (atExit) {
        main = std::move(mainWindow);
        main.reset();
    }
    std::unique_ptr<Zorv::WindowSecondFactor> secondFactor;
    if (!atExit) {
        secondFactor = std::move(secondFactorWindow);
        secondFactor.reset();
    }
    std::unique_ptr<Zorv::WindowPush> push = std::move(pushWindow);
    push.reset();
    secondFactor = std::move(secondFactorWindow);
    secondFactor.reset();
    main = std::move(mainWindow);
    main.reset();
}

void GuiMain::noteTrayMenuState() {
    trayMenuOpen.store(trayMenu && trayMenu->isOpen());
}

void GuiMain::closeTrayMenuIfAny() {
    if (trayMenu) {
        trayMenu->close();
        noteTrayMenuState();
    }
}

Zorv::WindowMain* GuiMain::ensureMainWindow() {
    if (!mainWindow && factory)
        mainWindow = factory->createMainWindow();
    return mainWindow.get();
}

bool GuiMain::ensureSecondFactorWindow() {
    if (!secondFactorWindow && factory)
        secondFactorWindow = factory->createSecondFactorWindow();
    return secondFactorWindow != nullptr;
}

bool GuiMain::ensurePushWindow() {
    if (!pushWindow && factory)
        pushWindow = factory->createPushWindow();
    return pushWindow != nullptr;
}

Zorv::WindowMain* GuiMain::openMainWindowFocused() {
    closeTrayMenuIfAny();
    Zorv::WindowMain* main = ensureMainWindow();
    if (main)
        main->openFocused();
    return main;
}

bool GuiMain::promptsGoToMainWindow() const {
    return promptPlacement == PlacementMainWindow ||
           (promptPlacement == PlacementNotChosen && mainWindow && mainWindow->isOpen());
}

Zorv::WindowMain* GuiMain::openMainWindowForPrompt() {
    Zorv::WindowMain* main = ensureMainWindow();
    if (main && !main->isOpen())
        main->openFocused();
    return main;
}

void GuiMain::closeSecondFactorPrompts() {
    if (mainWindow)
        mainWindow->closeSecondFactor();
    if (secondFactorWindow)
        secondFactorWindow->close();
}

void GuiMain::closePushPrompts() {
    if (mainWindow)
        mainWindow->closePush();
    if (pushWindow)
        pushWindow->close();
}

// --- wake quiet period -----------------------------------------------------------------

bool GuiMain::inWakeQuiet() const {
    const int64_t wake = wakeAtMs.load();
    if (wake == 0)
        return false;
    const int64_t now = Zorv::Clock::SteadyMs();
    return now >= wake && now - wake < kWakeQuietMs;
}

bool GuiMain::wakeQuiet() const {
    return inWakeQuiet();
}

void GuiMain::noteWake() {
    GUIMAIN_LOG("Wake: automatic window show is suppressed, status is in the tray");
    wakeAtMs.store(Zorv::Clock::SteadyMs());
}

void GuiMain::clearWakeQuiet() {
    if (wakeAtMs.exchange(0) != 0)
        GUIMAIN_LOG("Wake: quiet period ended, automatic windows are shown again");
}

// --- window requests of any thread ----------------------------------------------------

void GuiMain::showMainWindow() {
    post([this] { openMainWindowFocused(); });
}

void GuiMain::showMainWindowAuto() {
    if (inWakeQuiet()) {
        GUIMAIN_LOG("Wake: main window is not shown automatically");
        return;
    }
    showMainWindow();
}

void GuiMain::showError(std::string errorId) {
    post([this, errorId = std::move(errorId)] {
        if (Zorv::WindowMain* main = openMainWindowFocused())
            main->showError(errorId);
    });
}

void GuiMain::showErrorAuto(std::string errorId) {
    if (!inWakeQuiet()) {
        showError(std::move(errorId));
        return;
    }
    GUIMAIN_LOG(("Wake: error " + errorId + " is kept in the main window without showing it").c_str());
    post([this, errorId = std::move(errorId)] {
        if (Zorv::WindowMain* main = ensureMainWindow())
            main->showError(errorId);
    });
}

void GuiMain::showMessage(std::string text) {
    post([this, text = std::move(text)] {
        if (Zorv::WindowMain* main = openMainWindowFocused())
            main->showMessage(text);
    });
}

void GuiMain::showSettingsWindow() {
    post([this] {
        if (!settingsWindow && factory)
            settingsWindow = factory->createSettingsWindow();
        if (!settingsWindow)
            return;
        Zorv::WindowHandle parent = nullptr;
        if (mainWindow && mainWindow->isOpen())
            parent = mainWindow->window();
        settingsWindow->openFocused(parent);
    });
}

void GuiMain::showTrayMenu(int x, int y) {
    post([this, x, y] {
        trayMenuX = x;
        trayMenuY = y;
        if (secondFactorWindow && secondFactorWindow->isOpen())
            secondFactorWindow->raise();
        else if (pushWindow && pushWindow->isWindowOpen())
            pushWindow->raise();
        else
            openTrayMenu();
    });
}

bool GuiMain::isOpenTrayMenu() const {
    return trayMenuOpen.load();
}

// --- event-loop thread -----------------------------------------------------------------

int GuiMain::init() {
    if (initialised)
        return 0;
    initialised = true;
    closed.store(false);
    std::shared_ptr<Zorv::UiLoop> target = uiLoop();
    if (target) {
        target->setAppId("zorvlink");
        target->installTranslator();
    }
    SetUILanguage(GetLanguageID());
    start_linux_tray_frontend();
    if (g_GuiContext.visibleArg) {
        if (Zorv::WindowMain* main = ensureMainWindow())
            main->openFocused();
    }
    if (take_tray_extension_session_notice()) {
        if (linux_tray_fallback_available())
            showMessage(Zorv::tr("До нового входа в сеанс GNOME используется системное меню значка "
                                 "Зорвлинка. После нового входа будет доступно меню приложения.",
                                 ""));
        else
            showMessage(Zorv::tr("Значок Зорвлинка появится после нового входа в сеанс GNOME. До "
                                 "этого используйте главное окно приложения.",
                                 ""));
    }
    return 0;
}

void GuiMain::shutdown() {
    cancelSecondFactorReturn();
    shutdown_linux_tray_fallback();
    initialised = false;
    pushAtTray = false;
    closed.store(true);
    destroyWindows(false);
}

void GuiMain::openTrayMenu() {
    if (trayMenu && trayMenu->isOpen()) {
        noteTrayMenuState();
        return;
    }
    if (!trayMenu) {
        if (!factory)
            return;
        trayMenu = factory->createTrayMenu();
        if (!trayMenu)
            return;
        trayMenu->setReleaseCallback([this](Zorv::TrayMenu* menu) { releaseTrayMenu(menu); });
    }
    trayMenu->setPosition(trayMenuX, trayMenuY);
    trayMenu->openFocused();
    noteTrayMenuState();
}

void GuiMain::releaseTrayMenu(Zorv::TrayMenu* menu) {
    if (!trayMenu || trayMenu.get() != menu)
        return;
    // The menu travels with a closure that does nothing and dies when the loop
    // releases it, never inside the menu's own handler that called us.
    auto carried = std::make_shared<std::unique_ptr<Zorv::TrayMenu>>(std::move(trayMenu));
    trayMenuOpen.store(false);
    std::shared_ptr<Zorv::UiLoop> target = uiLoop();
    if (!target || !target->post([carried] {}))
        releasedMenus.push_back(std::move(*carried));
}

void GuiMain::closeSettingsWindow() {
    if (settingsWindow)
        settingsWindow->close();
}

void GuiMain::setConnection(bool connect, bool fromTray) {
    GuiContext& ctx = g_GuiContext;
    if (!connect) {
        cancelSecondFactorReturn();
        pushState.store(PushIdle);
        const uint64_t id = pushAttemptId.load();
        post([this, id] { runClosePush(id); });
        pushState.store(PushCancelled);
        closeSecondFactorPrompts();
        if (ctx.connectionState.load() != 0 || ctx.connectInProgress.load() ||
            Zorv::StatusUpdater::lastStatus() != Zorv::GUIStatus::Disconnected)
            Disconnect("GUI requested disconnect", false, 0, 0);
        return;
    }

    const int32_t push = pushState.load();
    if (ctx.connectionState.load() != 0 || ctx.connectInProgress.load() || ctx.Connection_stop.load() ||
        ctx.disconnectInProgress.load() || push == PushExpired || push == PushFinishedAfterExpiry)
        return;
    if (ctx.serviceLinkState.load() != 0 || ctx.serviceStoppedAtMs.load() != 0) {
        showError("01-0129-0");
        return;
    }

    // The profile is read as a copy: the name is resolved outside the
    // profile lock, and the address found is stored back under it.
    const Profile profile = CurrentProfileCopy();
    const bool hasCertificate = profile.id != -1 && !profile.certificate.uniqId.empty();
    const int32_t index = profile.usingQetaAddr;
    const bool validEntry = index >= 0 && index <= 3 && size_t(index) < profile.qetaAddrs.size();
    bool hasAddress = false;
    bool namedEntry = false;
    if (validEntry) {
        const QETAAddress& address = profile.qetaAddrs[size_t(index)];
        namedEntry = address.type == 2 && !address.fa_url.empty();
        if (address.fa_ipaddr != 0) {
            hasAddress = true;
        } else if (address.type == 2 && hasCertificate) {
            const uint32_t resolved = resolveDNS_UL(address.fa_url);
            if (resolved != 0) {
                hasAddress = true;
                WithCurrentProfile([&](Profile& current) {
                    if (current.id == profile.id && size_t(index) < current.qetaAddrs.size() &&
                        current.qetaAddrs[size_t(index)].type == 2 &&
                        current.qetaAddrs[size_t(index)].fa_url == address.fa_url)
                        current.qetaAddrs[size_t(index)].fa_ipaddr = resolved;
                });
            }
        }
    }

    if (hasCertificate && hasAddress) {
        invalidateSecondFactorAttempt();
        connectFromTray = false;
        returnToTrayMenu = false;
        connectGeneration = generation.load();
        connectFromTray = fromTray;
        promptPlacement = fromTray ? PlacementTray : PlacementMainWindow;
        closeSettingsWindow();
        Connect(false, 0, 0);
        return;
    }
    if (!hasCertificate)
        showError("01-0120-0");
    else if (namedEntry)
        showError("01-0624-0");
    else
        showError("01-0119-0");
}

// --- second factor ---------------------------------------------------------------------

bool GuiMain::attemptCurrentLocked(uint64_t g, uint64_t a) const {
    const GuiContext& ctx = g_GuiContext;
    return g == generation.load() && a != 0 && a == attemptCounter && ctx.secondFactorPending.load() &&
           !ctx.Connection_stop.load() && !ctx.disconnectInProgress.load();
}

unsigned long GuiMain::beginSecondFactorConnection(unsigned long g, bool autoMode, unsigned long a) {
    GuiContext& ctx = g_GuiContext;
    std::lock_guard<std::mutex> lock(mutex);
    if (g != generation.load() || ctx.Connection_stop.load() || ctx.disconnectInProgress.load())
        return 0;
    if (a != 0 && (a != attemptCounter || !ctx.secondFactorPending.load()))
        return 0;
    if (autoMode && ctx.secondFactorPending.load())
        return 0;
    bool idle = false;
    if (!ctx.connectInProgress.compare_exchange_strong(idle, true))
        return 0;
    ctx.secondFactorPending.store(false);
    return static_cast<unsigned long>(++attemptCounter);
}

bool GuiMain::secondFactorAttemptCurrent(unsigned long g, unsigned long a) const {
    std::lock_guard<std::mutex> lock(mutex);
    return attemptCurrentLocked(g, a);
}

void GuiMain::invalidateSecondFactorAttempt() {
    uint64_t old;
    {
        std::lock_guard<std::mutex> lock(mutex);
        old = generation.fetch_add(1);
        g_GuiContext.secondFactorPending.store(false);
    }
    postPromptCancellation(old);
}

void GuiMain::cancelSecondFactorReturn() {
    invalidateSecondFactorAttempt();
    connectFromTray = false;
    returnToTrayMenu = false;
}

void GuiMain::queueSecondFactorCancellation(unsigned long g) {
    postPromptCancellation(g);
}

bool GuiMain::beginSecondFactorDisconnect(unsigned long g, unsigned long a, bool force, bool& wasConnecting) {
    GuiContext& ctx = g_GuiContext;
    uint64_t old;
    bool granted = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (a != 0 && (g != generation.load() || a != attemptCounter || !ctx.secondFactorPending.load()))
            return false;
        old = generation.fetch_add(1);
        ctx.secondFactorPending.store(false);
        wasConnecting = ctx.connectionState.load() == 1 || ctx.connectInProgress.load();
        if (force) {
            ctx.disconnectInProgress.store(true);
            granted = true;
        } else {
            bool idle = false;
            granted = !ctx.Connection_stop.load() && ctx.disconnectInProgress.compare_exchange_strong(idle, true);
        }
        if (granted && wasConnecting && ctx.connectInProgress.load())
            ctx.Connection_stop.store(true);
    }
    postPromptCancellation(old);
    return granted;
}

bool GuiMain::showSecondFactor(AuthSecondFactorController::Type type, unsigned long g, unsigned long a) {
    GuiContext& ctx = g_GuiContext;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (g != generation.load() || a == 0 || a != attemptCounter || ctx.Connection_stop.load() ||
            ctx.disconnectInProgress.load())
            return false;
        ctx.connectionState.store(1);
        ctx.secondFactorPending.store(true);
    }
    post([this, type, g = uint64_t(g), a = uint64_t(a)] { runPromptShow(type, g, a); });
    return true;
}

void GuiMain::finishSecondFactor(unsigned long g, unsigned long a, bool reconnectStarted) {
    GuiContext& ctx = g_GuiContext;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (g != generation.load() || !promptShown || g != promptGeneration || a != promptAttempt)
            return;
        if (!reconnectStarted && a == attemptCounter)
            ctx.secondFactorPending.store(false);
    }
    promptShown = false;
    const bool backToMenu = returnToTrayMenu;
    connectFromTray = false;
    returnToTrayMenu = false;
    if (generation.load() == g && reconnectStarted && backToMenu && !ctx.Connection_stop.load() &&
        !ctx.disconnectInProgress.load() && ctx.connectionState.load() != 0)
        openTrayMenu();
}

unsigned long GuiMain::currentGeneration() const {
    return static_cast<unsigned long>(generation.load());
}

unsigned long GuiMain::currentAttempt() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<unsigned long>(attemptCounter);
}

void GuiMain::postPromptCancellation(uint64_t oldGeneration) {
    post([this, oldGeneration] { runPromptCancellation(oldGeneration); });
}

void GuiMain::runPromptCancellation(uint64_t g) {
    if (g == connectGeneration) {
        connectFromTray = false;
        returnToTrayMenu = false;
    }
    if (promptShown && g == promptGeneration) {
        closeSecondFactorPrompts();
        promptShown = false;
    }
}

void GuiMain::runPromptShow(AuthSecondFactorController::Type type, uint64_t g, uint64_t a) {
    if (!secondFactorAttemptCurrent(g, a))
        return;
    closeSecondFactorPrompts();
    promptShown = true;
    promptGeneration = g;
    promptAttempt = a;
    if (!returnToTrayMenu && connectFromTray && trayMenu)
        returnToTrayMenu = trayMenu->isOpen();
    closeTrayMenuIfAny();
    if (promptsGoToMainWindow()) {
        if (Zorv::WindowMain* main = openMainWindowForPrompt()) {
            main->showSecondFactor(type, g, a);
            main->raisePrompt();
        }
    } else if (ensureSecondFactorWindow()) {
        secondFactorWindow->open(type, trayMenuX, trayMenuY, g, a);
    }
    if (!secondFactorAttemptCurrent(g, a) && promptShown && promptGeneration == g && promptAttempt == a) {
        closeSecondFactorPrompts();
        promptShown = false;
    }
}

// --- push confirmation -------------------------------------------------------------------

unsigned long GuiMain::beginPushAttempt() {
    const uint64_t id = pushAttemptId.fetch_add(1) + 1;
    pushState.store(PushWaiting);
    return static_cast<unsigned long>(id);
}

void GuiMain::showPush(std::string text, int timeoutSec) {
    const uint64_t id = pushAttemptId.load();
    post([this, text = std::move(text), timeoutSec, id] { runShowPush(text, timeoutSec, id); });
}

void GuiMain::runShowPush(const std::string& text, int timeoutSec, uint64_t id) {
    const GuiContext& ctx = g_GuiContext;
    if (id != pushAttemptId.load() || pushState.load() != PushWaiting || ctx.Connection_stop.load() ||
        ctx.disconnectInProgress.load() || ctx.connectionState.load() != 1)
        return;
    closePushPrompts();
    pushAtTray = false;
    closeTrayMenuIfAny();
    if (promptsGoToMainWindow()) {
        if (Zorv::WindowMain* main = openMainWindowForPrompt())
            main->showPush(text, timeoutSec);
    } else if (ensurePushWindow()) {
        pushWindow->setPosition(trayMenuX, trayMenuY);
        pushAtTray = true;
        pushWindow->open(text, timeoutSec);
    }
}

void GuiMain::expirePushAttempt() {
    int32_t waiting = PushWaiting;
    if (!pushState.compare_exchange_strong(waiting, PushExpired))
        return;
    const uint64_t id = pushAttemptId.load();
    post([this, id] { runExpirePush(id); });
}

void GuiMain::runExpirePush(uint64_t id) {
    const int32_t state = pushState.load();
    if (id != pushAttemptId.load() || (state != PushExpired && state != PushFinishedAfterExpiry))
        return;
    const bool canRetry = state == PushFinishedAfterExpiry;
    if (mainWindow)
        mainWindow->expirePush(canRetry);
    if (pushWindow)
        pushWindow->expirePush(canRetry);
}

void GuiMain::closePush() {
    pushState.store(PushIdle);
    const uint64_t id = pushAttemptId.load();
    post([this, id] { runClosePush(id); });
}

void GuiMain::closePushAttempt(unsigned long id) {
    if (id != pushAttemptId.load())
        return;
    pushState.store(PushIdle);
    post([this, id = uint64_t(id)] { runClosePush(id); });
}

void GuiMain::runClosePush(uint64_t id) {
    if (id != pushAttemptId.load())
        return;
    closePushPrompts();
    if (pushAtTray) {
        pushAtTray = false;
        openTrayMenu();
    }
}

void GuiMain::finishPushAttempt(unsigned long id) {
    if (id != pushAttemptId.load())
        return;
    int32_t expired = PushExpired;
    if (pushState.compare_exchange_strong(expired, PushFinishedAfterExpiry))
        post([this, id = uint64_t(id)] { runFinishPush(id); });
    else
        closePushAttempt(id);
}

void GuiMain::runFinishPush(uint64_t id) {
    if (id != pushAttemptId.load() || pushState.load() != PushFinishedAfterExpiry)
        return;
    if ((mainWindow && mainWindow->isPushPromptOpen()) || (pushWindow && pushWindow->isPushPromptOpen())) {
        if (mainWindow)
            mainWindow->expirePush(true);
        if (pushWindow)
            pushWindow->expirePush(true);
        return;
    }
    int32_t finished = PushFinishedAfterExpiry;
    if (!pushState.compare_exchange_strong(finished, PushIdle))
        return;
    if (Zorv::WindowMain* main = openMainWindowFocused())
        main->showMessage(Zorv::tr("Срок действия запроса истёк", "Push"));
}

void GuiMain::retryPush() {
    const GuiContext& ctx = g_GuiContext;
    if (ctx.connectionState.load() != 0 || ctx.connectInProgress.load() || ctx.Connection_stop.load() ||
        ctx.disconnectInProgress.load())
        return;
    int32_t finished = PushFinishedAfterExpiry;
    if (!pushState.compare_exchange_strong(finished, PushIdle))
        return;
    const bool atTray = pushAtTray;
    pushAtTray = false;
    closePushPrompts();
    setConnection(true, atTray);
}

unsigned long GuiMain::restartPushAttempt(unsigned long id) {
    if (pushState.load() != PushWaiting)
        return 0;
    uint64_t expected = id;
    if (!pushAttemptId.compare_exchange_strong(expected, expected + 1) || pushState.load() != PushWaiting)
        return 0;
    const uint64_t next = uint64_t(id) + 1;
    post([this, next] {
        if (next != pushAttemptId.load() || pushState.load() != PushWaiting)
            return;
        pushAtTray = false;
        closePushPrompts();
    });
    return static_cast<unsigned long>(next);
}

GuiMain::PromptRecord GuiMain::promptRecord() const {
    return {promptGeneration, promptAttempt,    promptShown, connectGeneration, connectFromTray,
            promptPlacement,  returnToTrayMenu, trayMenuX,   trayMenuY,         pushAtTray};
}
