#include "gui_main.h"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/net_helper.h"
#include "common/profileConfig.h"
#include "common/profileGateway.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "connection_session.h"
#include "gui_clock.h"
#include "gui_common.h"
#include "gui_context.h"
#include "gui_error_ids.h"
#include "gui_translation.h"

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

void GuiMain::noteTrayClick(int x, int y) {
    post([this, x, y] {
        trayMenuX = x;
        trayMenuY = y;
    });
}

bool GuiMain::isOpenTrayMenu() const {
    return trayMenuOpen.load();
}

// --- the prompts of a past attempt close --------------------------------------------------
// A new generation makes the prompts of the old one unanswerable; the posted
// cancellation closes them, and the close of a push attempt closes its
// prompts, once they run on the loop.

void GuiMain::invalidateSecondFactorAttempt() {
    postPromptCancellation(Zorv::ConnectionSession::instance().invalidateSecondFactor());
}

void GuiMain::cancelSecondFactorReturn() {
    invalidateSecondFactorAttempt();
    connectFromTray = false;
    returnToTrayMenu = false;
}

void GuiMain::postPromptCancellation(uint64_t oldGeneration) {
    post([this, oldGeneration] { runPromptCancellation(oldGeneration); });
}

void GuiMain::runPromptCancellation(uint64_t g) {
    if (g == connectGeneration) {
        connectFromTray = false;
        returnToTrayMenu = false;
    }
    if (promptShown && g == promptTicket.generation) {
        closeSecondFactorPrompts();
        promptShown = false;
    }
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

// --- event-loop thread -----------------------------------------------------------------

void GuiMain::setTrayFrontend(const TrayFrontend& frontend) {
    trayFrontend = frontend;
}

void GuiMain::setConnectionCalls(const ConnectionCalls& calls) {
    connectionCalls = calls;
}

int GuiMain::connectAfresh() {
    return connectionCalls.connect != nullptr ? connectionCalls.connect(false, Zorv::AttemptTicket::Fresh()) : -1;
}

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
    if (trayFrontend.start != nullptr)
        trayFrontend.start();
    if (g_GuiContext.visibleArg) {
        if (Zorv::WindowMain* main = ensureMainWindow())
            main->openFocused();
    }
    if (trayFrontend.takeSessionNotice != nullptr && trayFrontend.takeSessionNotice()) {
        if (trayFrontend.fallbackAvailable != nullptr && trayFrontend.fallbackAvailable())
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
    if (trayFrontend.shutdownFallback != nullptr)
        trayFrontend.shutdownFallback();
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

void GuiMain::requestConnection(bool connect) {
    post([this, connect] { setConnection(connect, true); });
}

void GuiMain::setConnection(bool connect, bool fromTray) {
    Zorv::ConnectionSession& session = Zorv::ConnectionSession::instance();
    if (!connect) {
        cancelSecondFactorReturn();
        pushState.store(PushIdle);
        const uint64_t id = pushAttemptId.load();
        post([this, id] { runClosePush(id); });
        pushState.store(PushCancelled);
        closeSecondFactorPrompts();
        // An attempt still looking up its gateway has nothing at the service
        // to end: it ends here, and the look-up's answer finds it gone.
        if (session.cancelLookUp()) {
            GUIMAIN_LOG("Gateway look-up cancelled by the user");
            return;
        }
        if (!session.idle())
            if (connectionCalls.disconnect != nullptr)
                connectionCalls.disconnect("GUI requested disconnect", false, Zorv::AttemptTicket::Any());
        return;
    }

    // What is under way is refused without a word while the status shows it
    // (an expired push waits for its retry only while its attempt still
    // runs); with the status at Disconnected a Connect starts an attempt or
    // shows why not.
    if (pushState.load() == PushExpired || !connectGateOpen())
        return;
    // The expired push's attempt has ended: this connect is its retry.
    int32_t finished = PushFinishedAfterExpiry;
    if (pushState.compare_exchange_strong(finished, PushIdle)) {
        pushAtTray = false;
        closePushPrompts();
    }

    const Profile profile = CurrentProfileCopy();
    if (profile.id == -1 || profile.certificate.uniqId.empty()) {
        showError(Zorv::ErrorIds::kNoCertificate);
        return;
    }
    const QETAAddress* address = Zorv::AddressInUse(profile);
    const bool unresolvedName = address != nullptr && address->fa_ipaddr == 0 &&
                                address->kind() == AddressKind::DomainName && !address->fa_url.empty();
    if (address == nullptr || (address->fa_ipaddr == 0 && !unresolvedName)) {
        showError(Zorv::ErrorIds::kNoServerAddress);
        return;
    }
    prepareConnect(fromTray);
    if (unresolvedName)
        lookUpThenConnect(profile, address->fa_url);
    else
        connectAfresh();
}

bool GuiMain::connectGateOpen() {
    switch (Zorv::ConnectionSession::instance().userConnectGate()) {
    case Zorv::ConnectionSession::ConnectGate::Open:
        return true;
    case Zorv::ConnectionSession::ConnectGate::ServiceUnavailable:
        showError(Zorv::ErrorIds::kServiceUnavailable);
        return false;
    case Zorv::ConnectionSession::ConnectGate::UnderWay:
        break;
    }
    return false;
}

void GuiMain::prepareConnect(bool fromTray) {
    invalidateSecondFactorAttempt();
    returnToTrayMenu = false;
    connectGeneration = Zorv::ConnectionSession::instance().generation();
    connectFromTray = fromTray;
    promptPlacement = fromTray ? PlacementTray : PlacementMainWindow;
    closeSettingsWindow();
}

void GuiMain::lookUpThenConnect(const Profile& profile, const std::string& name) {
    Zorv::ConnectionSession& session = Zorv::ConnectionSession::instance();
    Zorv::ConnectionSession::LookUpGrant grant = session.beginLookUp(profile.id, name);
    // Connecting is shown at once, as for any attempt.
    grant.announce();
    if (!grant)
        return;
    const Zorv::LookUpTicket ticket = grant.ticket;
    GUIMAIN_LOG("Gateway look-up started");
    std::weak_ptr<Zorv::UiLoop> weakLoop = uiLoop();
    std::weak_ptr<bool> weakLife = life;
    auto lookUp = [this, profile, name, ticket, weakLoop, weakLife] {
        // The attempt's one look-up. Its address is kept in the stored
        // profile only once the answer is found to be the attempt's; the
        // request takes it as a value.
        const uint32_t address = resolveDNS_UL(name);
        std::shared_ptr<Zorv::UiLoop> target = weakLoop.lock();
        const bool posted = target && target->post([this, ticket, profileId = profile.id, name, address, weakLife] {
            // This controller is destroyed on the event-loop thread too.
            if (weakLife.expired() || closed.load()) {
                Zorv::ConnectionSession::instance().endLookUp(ticket);
                return;
            }
            answerLookUp(ticket, profileId, name, address);
        });
        if (!posted)
            Zorv::ConnectionSession::instance().endLookUp(ticket);
    };
    try {
        std::thread(std::move(lookUp)).detach();
    } catch (const std::system_error& e) {
        GUIMAIN_LOG((std::string("Gateway look-up thread not started: ") + e.what()).c_str());
        // No name was looked up: the attempt could not start.
        if (session.endLookUp(ticket)) {
            session.note(Zorv::RoadEnd::LookUpEnded);
            showError(Zorv::ErrorIds::kConnectionFailed);
        }
    }
}

void GuiMain::answerLookUp(Zorv::LookUpTicket ticket, int32_t profileId, const std::string& name, uint32_t address) {
    Zorv::ConnectionSession& session = Zorv::ConnectionSession::instance();
    // Cancelled, or ended by a disconnect, a switch of profile or a lost
    // service: the answer does nothing.
    if (!session.lookUpCurrent(ticket)) {
        GUIMAIN_LOG("Gateway look-up answered after its attempt ended");
        return;
    }
    // The answer is for the entry it asked about: after an edit of the entry
    // the attempt ends without a word, and the next Connect asks again.
    const Profile now = CurrentProfileCopy();
    const QETAAddress* entry = Zorv::AddressInUse(now);
    if (now.id != profileId || entry == nullptr || entry->kind() != AddressKind::DomainName || entry->fa_url != name) {
        GUIMAIN_LOG("Gateway look-up answered for an entry that has changed: the attempt ends");
        if (session.endLookUp(ticket))
            session.note(Zorv::RoadEnd::LookUpEnded);
        return;
    }
    if (address == 0) {
        if (session.endLookUp(ticket)) {
            session.note(Zorv::RoadEnd::LookUpFailed);
            showError(Zorv::ErrorIds::kServerNameNotResolved);
        }
        return;
    }
    if (!session.handOverLookUp(ticket, profileId, name, address))
        return;
    Zorv::KeepResolvedAddress(profileId, now.usingQetaAddr, name, address);
    if (connectAfresh() != 0 && session.endLookUp(ticket))
        session.note(Zorv::RoadEnd::LookUpEnded);
}
