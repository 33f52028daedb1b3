// GuiMain's prompts and push bookkeeping: the second-factor prompts of the
// session's attempt tickets, which gate Connect, Disconnect and the prompts,
// and the push attempt id with its state; every posted closure carries the
// ticket or the id it was made for and does nothing once that is no longer
// current.
#include <utility>

#include "connection_session.h"
#include "gui_context.h"
#include "gui_main.h"
#include "gui_translation.h"

using Zorv::SecondFactorKind;

// --- second factor ---------------------------------------------------------------------

namespace {

Zorv::ConnectionSession& Session() {
    return Zorv::ConnectionSession::instance();
}

}  // namespace

bool GuiMain::secondFactorAttemptCurrent(Zorv::AttemptTicket ticket) const {
    return Session().secondFactorAttemptCurrent(ticket);
}

void GuiMain::secondFactorInvalidated(uint64_t oldGeneration) {
    postPromptCancellation(oldGeneration);
}

void GuiMain::queueSecondFactorCancellation(uint64_t g) {
    postPromptCancellation(g);
}

// The session's hold is taken on the caller's side before anything is queued; if it is refused, no
// prompt is posted. runPromptShow opens the window later and checks the ticket again, because it
// can go stale in the queue.
bool GuiMain::showSecondFactor(SecondFactorKind::Type type, Zorv::AttemptTicket ticket) {
    if (!Session().holdForSecondFactor(ticket))
        return false;
    post([this, type, ticket] { runPromptShow(type, ticket); });
    return true;
}

// Counts only for the prompt now shown, so a repeated answer ends here: the first accepted one
// clears promptShown. If the session turns the answer down, the flags stay as they are.
void GuiMain::finishSecondFactor(Zorv::AttemptTicket ticket, bool reconnectStarted) {
    if (!promptShown || ticket != promptTicket)
        return;
    if (!Session().secondFactorAnswered(ticket, reconnectStarted))
        return;
    promptShown = false;
    const bool backToMenu = returnToTrayMenu;
    connectFromTray = false;
    returnToTrayMenu = false;
    // The menu comes back only if it was open before the prompt and the reconnect of this same
    // generation is still going.
    if (Session().generation() == ticket.generation && reconnectStarted && backToMenu &&
        !Session().stopRequested() && Session().state() != Zorv::ConnectionSession::Idle)
        openTrayMenu();
}

void GuiMain::runPromptShow(SecondFactorKind::Type type, Zorv::AttemptTicket ticket) {
    if (!secondFactorAttemptCurrent(ticket))
        return;
    closeSecondFactorPrompts();
    promptShown = true;
    promptTicket = ticket;
    // Read before closeTrayMenuIfAny, which would lose the answer. A value already true is kept,
    // so a second prompt in a row still remembers the menu the first one closed.
    if (!returnToTrayMenu && connectFromTray && trayMenu)
        returnToTrayMenu = trayMenu->isOpen();
    closeTrayMenuIfAny();
    if (promptsGoToMainWindow()) {
        if (Zorv::WindowMain* main = openMainWindowForPrompt()) {
            main->showSecondFactor(type, ticket);
            main->raisePrompt();
        }
    } else if (ensureSecondFactorWindow()) {
        secondFactorWindow->open(type, trayMenuX, trayMenuY, ticket);
    }
    // The ticket can go stale while the window opens, so it is tested again. Comparing
    // promptTicket keeps this from closing a prompt that has meanwhile replaced this one.
    if (!secondFactorAttemptCurrent(ticket) && promptShown && promptTicket == ticket) {
        closeSecondFactorPrompts();
        promptShown = false;
    }
}

// --- push confirmation -------------------------------------------------------------------

unsigned long GuiMain::beginPushAttempt() {
    // fetch_add gives the old value, hence the + 1: 4 becomes 5 and 5 is returned. The id moves
    // before the state is set, so closures queued for the earlier attempt cannot take the new
    // PushWaiting for their own.
    const uint64_t id = pushAttemptId.fetch_add(1) + 1;
    pushState.store(PushWaiting);
    return static_cast<unsigned long>(id);
}

void GuiMain::showPush(std::string text, int timeoutSec) {
    const uint64_t id = pushAttemptId.load();
    post([this, text = std::move(text), timeoutSec, id] { runShowPush(text, timeoutSec, id); });
}

void GuiMain::runShowPush(const std::string& text, int timeoutSec, uint64_t id) {
    if (id != pushAttemptId.load() || pushState.load() != PushWaiting || Session().stopRequested() ||
        Session().state() != Zorv::ConnectionSession::Connecting)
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
    // A failed exchange overwrites its first argument, so the expected state sits in a local. Only
    // a waiting attempt can expire, which gives one post per expiry however often this is called.
    int32_t waiting = PushWaiting;
    if (!pushState.compare_exchange_strong(waiting, PushExpired))
        return;
    const uint64_t id = pushAttemptId.load();
    post([this, id] { runExpirePush(id); });
}

void GuiMain::runExpirePush(uint64_t id) {
    const int32_t state = pushState.load();
    // PushFinishedAfterExpiry passes too, since finishPushAttempt may run while this closure is
    // queued. Retry is then offered at once; after plain PushExpired it comes with runFinishPush.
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

void GuiMain::finishPushAttempt(unsigned long id) {
    if (id != pushAttemptId.load())
        return;
    // An attempt that has already expired keeps its prompt and gets retry enabled by
    // runFinishPush; one in another state is closed.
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
    // With no prompt left to offer a retry, a message tells of the expiry. Only one caller can win
    // this exchange, so retryPush and the message cannot both follow.
    int32_t finished = PushFinishedAfterExpiry;
    if (!pushState.compare_exchange_strong(finished, PushIdle))
        return;
    if (Zorv::WindowMain* main = openMainWindowFocused())
        main->showMessage(Zorv::tr("Срок действия запроса истёк", "Push"));
}

void GuiMain::retryPush() {
    if (Session().underWay())
        return;
    // Succeeds once per finished attempt, so a repeated call finds PushIdle and starts no second
    // connection.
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
    // With id 7 still current, the id becomes 8 and 8 is returned; if another attempt has taken
    // over, the id stays and the result is 0.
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
    return {promptTicket,     promptShown,      connectGeneration, connectFromTray, promptPlacement,
            returnToTrayMenu, trayMenuX,        trayMenuY,         pushAtTray};
}
