/*
 * Plays the windows GuiMain drives without a screen: opening, closing and raising are written to a
 * shared journal, while visibility and prompt flags stand in for what would be shown. The factory
 * builds one FakeWindowState, and each fake it makes holds that state, registers a raw pointer to
 * itself there and clears it when destroyed, so the test can reach the live window. GuiMain comes
 * in through the overridden methods; the user functions go the other way and call back into
 * state_->owner. Owner and journal must be set before a window is made, because constructors use
 * them.
 */
#include "fake_windows.h"

#include <utility>

#include "statusUpdater.h"

namespace zorv_test::windows {

namespace {

// The journal shows the prompt type as its enum number, so expected lines depend on the order of
// the enumerators.
std::string Type(Zorv::AuthSecondFactorController::Type type) {
    return std::to_string(static_cast<int>(type));
}

std::string Flag(bool value) {
    return value ? "true" : "false";
}

// The user of a hosted prompt follows the answer's mode.
RecordingSecondFactorHost::Script ScriptOf(const SecondFactorAnswer& answer) {
    // A mode other than Accept or Reject leaves the script's default action in place; login and
    // secret are copied in every case.
    RecordingSecondFactorHost::Script script;
    if (answer.mode == SecondFactorAnswer::Accept)
        script.action = RecordingSecondFactorHost::Script::Answer;
    else if (answer.mode == SecondFactorAnswer::Reject)
        script.action = RecordingSecondFactorHost::Script::Reject;
    script.login = answer.login;
    script.secret = answer.secret;
    return script;
}

// The work the test set to happen while a prompt is being shown, once.
void WhileShowingPrompt(FakeWindowState& state) {
    // The exchange empties the slot before the work runs, so work that makes another prompt open
    // does not start itself again, and it may store new work for a later prompt.
    if (std::function<void()> work = std::exchange(state.whileShowingPrompt, nullptr))
        work();
}

}  // namespace

// --- main window -------------------------------------------------------------------------

FakeWindowMain::FakeWindowMain(std::shared_ptr<FakeWindowState> state)
    : state_(std::move(state)), secondFactor_(*state_->owner, state_->journal, "main", state_->answer) {
    // state_ is declared before secondFactor_ and so is filled first; the initialisers read state_
    // because the parameter has been moved from. hostController is read only here, so changing it
    // later does not affect this window.
    state_->main = this;
    state_->journal->record("main", "create");
    if (state_->hostController) {
        host_ = std::make_shared<RecordingSecondFactorHost>(state_->journal, "main");
        controller_ = std::make_unique<Zorv::AuthSecondFactorController>(host_, state_->owner);
    }
}

FakeWindowMain::~FakeWindowMain() {
    // The controller goes while the window is still registered, so anything its destruction
    // records comes before "main.destroy".
    controller_.reset();
    state_->main = nullptr;
    state_->journal->record("main", "destroy");
}

void FakeWindowMain::openFocused() {
    visible_ = true;
    state_->journal->record("main", "openFocused");
}

bool FakeWindowMain::isOpen() {
    // The test's answer wins even when it is false: with mainOpenAnswer set to false, a shown
    // window reports closed while visible() stays true.
    return state_->mainOpenAnswer.value_or(visible_);
}

void FakeWindowMain::showError(const std::string& errorId) {
    state_->journal->record("main", "showError", {errorId});
}

void FakeWindowMain::showMessage(const std::string& text) {
    state_->journal->record("main", "showMessage", {text});
}

void FakeWindowMain::showSecondFactor(Zorv::AuthSecondFactorController::Type type, Zorv::AttemptTicket ticket) {
    state_->journal->record("main", "showSecondFactor",
                            {Type(type), std::to_string(ticket.generation), std::to_string(ticket.number)});
    if (!controller_) {
        secondFactor_.open(type, ticket);
    } else {
        // The answer is read at the moment of the prompt, so a test can change it between two
        // prompts of the same window. act() plays the user within this call, so the prompt may
        // already be answered or rejected when whileShowingPrompt runs.
        controller_->open(type, ticket);
        host_->setScript(ScriptOf(*state_->answer));
        host_->act();
    }
    WhileShowingPrompt(*state_);
}

void FakeWindowMain::closeSecondFactor() {
    state_->journal->record("main", "closeSecondFactor");
    if (controller_)
        controller_->close();
    else
        secondFactor_.close();
}

void FakeWindowMain::raisePrompt() {
    state_->journal->record("main", "raisePrompt");
}

void FakeWindowMain::showPush(const std::string& text, int seconds) {
    state_->journal->record("main", "showPush", {text, std::to_string(seconds)});
    // The flags are open, expired, canRetry; a new push starts unexpired even when the previous
    // one had run out.
    push_ = {true, false, false};
}

void FakeWindowMain::closePush() {
    state_->journal->record("main", "closePush");
    push_ = {};
}

void FakeWindowMain::expirePush(bool canRetry) {
    state_->journal->record("main", "expirePush", {Flag(canRetry)});
    // Expiry does not touch the open flag: after showPush, expirePush(true) gives open, expired
    // and retryable, while on a closed prompt open stays false and a retry is still refused.
    push_.expired = true;
    push_.canRetry = canRetry;
}

bool FakeWindowMain::isPushPromptOpen() {
    return push_.open;
}

Zorv::WindowHandle FakeWindowMain::window() {
    return this;
}

void FakeWindowMain::userClose() {
    // Hidden before the reject, so code reached from it already sees a closed window unless
    // mainOpenAnswer is set. Only an open hosted prompt is rejected; the auto-answerer is left as
    // it is.
    visible_ = false;
    state_->journal->record("main", "userClose");
    if (controller_ && controller_->isOpen())
        controller_->reject();
}

void FakeWindowMain::userRejectPush() {
    state_->journal->record("main", "userRejectPush");
    // The prompt is cleared before the owner is called, so isPushPromptOpen() is already false if
    // the owner asks during these calls.
    push_ = {};
    state_->owner->closePush();
    state_->owner->setConnection(false, false);
}

void FakeWindowMain::userRetryPush() {
    state_->journal->record("main", "userRetryPush");
    // The press is journaled even when it has no effect; the owner hears of it only if the push is
    // open, has expired and allows a retry.
    if (push_.open && push_.expired && push_.canRetry)
        state_->owner->retryPush();
}

// --- settings window -----------------------------------------------------------------------

FakeWindowSettings::FakeWindowSettings(std::shared_ptr<FakeWindowState> state) : state_(std::move(state)) {
    state_->settings = this;
    state_->journal->record("settings", "create");
}

FakeWindowSettings::~FakeWindowSettings() {
    state_->settings = nullptr;
    state_->journal->record("settings", "destroy");
}

void FakeWindowSettings::openFocused(Zorv::WindowHandle parent) {
    visible_ = true;
    // The journal names the parent instead of printing a pointer, which would differ between runs:
    // "none" for null, "main" for the live main window, "unknown" for anything else.
    std::string over = "none";
    if (parent != nullptr)
        over = state_->main != nullptr && parent == state_->main ? "main" : "unknown";
    state_->journal->record("settings", "openFocused", {over});
}

void FakeWindowSettings::close() {
    visible_ = false;
    state_->journal->record("settings", "close");
}

// --- second-factor popup -------------------------------------------------------------------

FakeWindowSecondFactor::FakeWindowSecondFactor(std::shared_ptr<FakeWindowState> state)
    : state_(std::move(state)), prompt_(*state_->owner, state_->journal, "second_factor", state_->answer) {
    state_->secondFactor = this;
    state_->journal->record("second_factor", "create");
    if (state_->hostController) {
        host_ = std::make_shared<RecordingSecondFactorHost>(state_->journal, "second_factor");
        controller_ = std::make_unique<Zorv::AuthSecondFactorController>(host_, state_->owner);
        // A prompt that closes by itself, for example after an answer, also hides the popup,
        // without a "close" entry from this window.
        hideOnClose_ = controller_->closed.connect([this] { visible_ = false; });
    }
}

FakeWindowSecondFactor::~FakeWindowSecondFactor() {
    // Disconnect before the controller is destroyed, so a closed signal sent on its way out cannot
    // reach the lambda, which holds a bare this.
    hideOnClose_.disconnect();
    controller_.reset();
    state_->secondFactor = nullptr;
    state_->journal->record("second_factor", "destroy");
}

void FakeWindowSecondFactor::open(Zorv::AuthSecondFactorController::Type type, int x, int y,
                                  Zorv::AttemptTicket ticket) {
    state_->journal->record("second_factor", "open",
                            {Type(type), std::to_string(x), std::to_string(y), std::to_string(ticket.generation),
                             std::to_string(ticket.number)});
    if (!controller_) {
        prompt_.close();
        visible_ = true;
        prompt_.open(type, ticket);
    } else {
        // The order matters: closing a previous prompt may fire closed, which hides the window, so
        // visible_ is set after it. It is also set before open() and act(), because an answer
        // given there may close the prompt, and setting it later would show a window that has just
        // been hidden.
        controller_->close();
        visible_ = true;
        controller_->open(type, ticket);
        host_->setScript(ScriptOf(*state_->answer));
        host_->act();
    }
    WhileShowingPrompt(*state_);
}

void FakeWindowSecondFactor::close() {
    state_->journal->record("second_factor", "close");
    if (controller_)
        controller_->close();
    else
        prompt_.close();
    visible_ = false;
}

void FakeWindowSecondFactor::userClose() {
    state_->journal->record("second_factor", "userClose");
    // The user's close rejects the prompt, whereas close() from the owner only closes it. The
    // window still counts as visible while the reject runs, unlike in the main window's
    // userClose().
    if (controller_)
        controller_->reject();
    else
        prompt_.reject();
    visible_ = false;
}

bool FakeWindowSecondFactor::isOpen() {
    return state_->secondFactorOpenAnswer.value_or(visible_);
}

void FakeWindowSecondFactor::raise() {
    state_->journal->record("second_factor", "raise");
}

// --- push popup ----------------------------------------------------------------------------

FakeWindowPush::FakeWindowPush(std::shared_ptr<FakeWindowState> state) : state_(std::move(state)) {
    state_->push = this;
    state_->journal->record("push", "create");
}

FakeWindowPush::~FakeWindowPush() {
    state_->push = nullptr;
    state_->journal->record("push", "destroy");
}

void FakeWindowPush::open(const std::string& text, int seconds) {
    state_->journal->record("push", "open", {text, std::to_string(seconds)});
    visible_ = true;
    // Visibility and prompt state are kept apart: isWindowOpen() follows visible_ or the test's
    // override, isPushPromptOpen() only this.
    prompt_ = {true, false, false};
}

void FakeWindowPush::close() {
    state_->journal->record("push", "close");
    visible_ = false;
    prompt_ = {};
}

void FakeWindowPush::setPosition(int x, int y) {
    // The position is only journaled, not kept.
    state_->journal->record("push", "setPosition", {std::to_string(x), std::to_string(y)});
}

bool FakeWindowPush::isWindowOpen() {
    return state_->pushOpenAnswer.value_or(visible_);
}

void FakeWindowPush::raise() {
    state_->journal->record("push", "raise");
}

void FakeWindowPush::expirePush(bool canRetry) {
    state_->journal->record("push", "expirePush", {Flag(canRetry)});
    prompt_.expired = true;
    prompt_.canRetry = canRetry;
}

bool FakeWindowPush::isPushPromptOpen() {
    return prompt_.open;
}

void FakeWindowPush::userReject() {
    state_->journal->record("push", "userReject");
    // Clears the prompt but not visible_; the popup stays shown until close() is called.
    prompt_ = {};
    state_->owner->closePush();
    state_->owner->setConnection(false, false);
}

void FakeWindowPush::userRetry() {
    state_->journal->record("push", "userRetry");
    if (prompt_.open && prompt_.expired && prompt_.canRetry)
        state_->owner->retryPush();
}

// --- tray menu -----------------------------------------------------------------------------

FakeTrayMenu::FakeTrayMenu(std::shared_ptr<FakeWindowState> state)
    : state_(std::move(state)), shown_(std::make_shared<int>(int(Zorv::StatusUpdater::lastStatus()))) {
    state_->menu = this;
    // Counts menus made, not menus alive; the destructor leaves it alone.
    ++state_->menusCreated;
    state_->journal->record("tray_menu", "create");
    // The handler captures weak pointers instead of this, because a posted task can run after the
    // menu is gone; it then finds the cell expired and does nothing. The loop is held weakly too,
    // so the link does not keep it alive.
    std::weak_ptr<int> cell = shown_;
    std::weak_ptr<Zorv::UiLoop> loop = state_->owner->uiLoop();
    statusLink_ = Zorv::StatusUpdater::statusChanged.connect([cell, loop](Zorv::GUIStatus status) {
        if (auto target = loop.lock()) {
            // The status changes only when the loop runs the task. Until then the menu shows the
            // old one, and userPickConnect() acts on that old one.
            target->post([cell, status] {
                if (auto shown = cell.lock())
                    *shown = int(status);
            });
        }
    });
}

FakeTrayMenu::~FakeTrayMenu() {
    // userRelease() may already have unregistered this menu and a newer one may have taken its
    // place, so only its own entry is cleared.
    if (state_->menu == this)
        state_->menu = nullptr;
    state_->journal->record("tray_menu", "destroy");
}

bool FakeTrayMenu::isOpen() {
    return state_->menuOpenAnswer.value_or(visible_);
}

void FakeTrayMenu::close() {
    visible_ = false;
    state_->journal->record("tray_menu", "close");
}

void FakeTrayMenu::setPosition(int x, int y) {
    state_->journal->record("tray_menu", "setPosition", {std::to_string(x), std::to_string(y)});
}

void FakeTrayMenu::openFocused() {
    visible_ = true;
    state_->journal->record("tray_menu", "openFocused");
}

void FakeTrayMenu::setReleaseCallback(ReleaseCallback callback) {
    release_ = std::move(callback);
}

void FakeTrayMenu::userRelease() {
    visible_ = false;
    state_->journal->record("tray_menu", "release");
    // Unregistered before the callback, so a menu created inside it can register itself without
    // being cleared afterwards.
    if (state_->menu == this)
        state_->menu = nullptr;
    if (release_)
        release_(this);
    state_->journal->record("tray_menu", "releaseReturned");
}

void FakeTrayMenu::userPickConnect() {
    state_->journal->record("tray_menu", "userPickConnect", {std::to_string(*shown_)});
    // Shown Disconnected gives setConnection(true, true), Disconnecting gives no call, and any
    // other status gives setConnection(false, true).
    if (*shown_ != int(Zorv::GUIStatus::Disconnecting))
        state_->owner->setConnection(*shown_ == int(Zorv::GUIStatus::Disconnected), true);
}

// --- factory -------------------------------------------------------------------------------

FakeWindowFactory::FakeWindowFactory(GuiMain& owner, std::shared_ptr<WindowJournal> journal)
    : state_(std::make_shared<FakeWindowState>()) {
    // The owner is kept as a raw pointer, so it must outlive the calls the fakes make to it.
    state_->owner = &owner;
    state_->journal = std::move(journal);
}

std::shared_ptr<FakeWindowState> FakeWindowFactory::install(GuiMain& owner, std::shared_ptr<WindowJournal> journal) {
    auto factory = std::make_unique<FakeWindowFactory>(owner, std::move(journal));
    // The state is taken before the factory is moved away, as the local pointer is null
    // afterwards. Shared ownership lets the test read it even after the owner drops the factory.
    std::shared_ptr<FakeWindowState> state = factory->state();
    owner.setWindowFactory(std::move(factory));
    return state;
}

std::unique_ptr<Zorv::WindowMain> FakeWindowFactory::createMainWindow() {
    return std::make_unique<FakeWindowMain>(state_);
}

std::unique_ptr<Zorv::WindowSettings> FakeWindowFactory::createSettingsWindow() {
    return std::make_unique<FakeWindowSettings>(state_);
}

std::unique_ptr<Zorv::WindowSecondFactor> FakeWindowFactory::createSecondFactorWindow() {
    return std::make_unique<FakeWindowSecondFactor>(state_);
}

std::unique_ptr<Zorv::WindowPush> FakeWindowFactory::createPushWindow() {
    return std::make_unique<FakeWindowPush>(state_);
}

std::unique_ptr<Zorv::TrayMenu> FakeWindowFactory::createTrayMenu() {
    // Each call makes a new menu, which replaces the one registered in the state; a released menu
    // may still exist beside it.
    return std::make_unique<FakeTrayMenu>(state_);
}

}  // namespace zorv_test::windows
