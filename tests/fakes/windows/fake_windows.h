// Recording stand-ins for the windows and the tray menu that GuiMain drives,
// and the factory that makes them. Every creation, call and destruction goes
// into one WindowJournal ("main.create", "main.showError(01-0129-0)",
// "tray_menu.destroy", ...). A window is open while shown, unless the test
// set its open answer. User actions (closing the main window, releasing the
// tray menu, picking its connect row, rejecting or retrying a push, answering
// a prompt) are functions of the fakes. Event-loop thread only, like the
// windows they stand for.
//
// The main window and the popup carry the second-factor prompt in one of two
// ways, chosen by FakeWindowState::hostController before they are created:
// the auto-answering SecondFactorAnswerer, or the client's own prompt
// controller on a RecordingSecondFactorHost whose user follows the answer's
// mode (Accept answers with its login and secret, Reject closes the prompt).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/zorv_signal.h"
#include "gui_main.h"
#include "gui_windows.h"
#include "second_factor_answerer.h"
#include "second_factor_host.h"
#include "window_journal.h"

namespace zorv_test::windows {

class FakeWindowMain;
class FakeWindowSettings;
class FakeWindowSecondFactor;
class FakeWindowPush;
class FakeTrayMenu;

// What the fakes share with the test: the journal, the controller they call
// back, the answer of the prompts, the open answers, and the live windows
// (null when none).
struct FakeWindowState {
    GuiMain* owner = nullptr;
    std::shared_ptr<WindowJournal> journal;
    std::shared_ptr<SecondFactorAnswer> answer = std::make_shared<SecondFactorAnswer>();
    // The windows made from now on host the client's prompt controller.
    bool hostController = false;
    // Set: isOpen()/isWindowOpen() give this instead of the visibility.
    std::optional<bool> mainOpenAnswer, secondFactorOpenAnswer, pushOpenAnswer, menuOpenAnswer;
    // What else happens while a second-factor prompt is being shown: run
    // once, by the next prompt that opens (in the main window or the popup),
    // before its window call returns.
    std::function<void()> whileShowingPrompt;
    FakeWindowMain* main = nullptr;
    FakeWindowSettings* settings = nullptr;
    FakeWindowSecondFactor* secondFactor = nullptr;
    FakeWindowPush* push = nullptr;
    FakeTrayMenu* menu = nullptr;
    int menusCreated = 0;
};

// The push prompt controller of the main window and of the popup.
struct FakePushPrompt {
    bool open = false;
    bool expired = false;
    bool canRetry = false;
};

class FakeWindowMain : public Zorv::WindowMain {
public:
    explicit FakeWindowMain(std::shared_ptr<FakeWindowState> state);
    ~FakeWindowMain() override;

    void openFocused() override;
    bool isOpen() override;
    void showError(const std::string& errorId) override;
    void showMessage(const std::string& text) override;
    void showSecondFactor(Zorv::AuthSecondFactorController::Type type, Zorv::AttemptTicket ticket) override;
    void closeSecondFactor() override;
    void raisePrompt() override;
    void showPush(const std::string& text, int seconds) override;
    void closePush() override;
    void expirePush(bool canRetry) override;
    bool isPushPromptOpen() override;
    Zorv::WindowHandle window() override;

    // User actions.
    void userClose();
    void userRejectPush();
    void userRetryPush();
    SecondFactorAnswerer& secondFactor() { return secondFactor_; }
    // With hostController: the prompt's view and controller, else null.
    RecordingSecondFactorHost* promptHost() { return host_.get(); }
    Zorv::AuthSecondFactorController* promptController() { return controller_.get(); }
    const FakePushPrompt& pushPrompt() const { return push_; }
    bool visible() const { return visible_; }

private:
    std::shared_ptr<FakeWindowState> state_;
    SecondFactorAnswerer secondFactor_;
    FakePushPrompt push_;
    bool visible_ = false;
    std::shared_ptr<RecordingSecondFactorHost> host_;
    std::unique_ptr<Zorv::AuthSecondFactorController> controller_;
};

class FakeWindowSettings : public Zorv::WindowSettings {
public:
    explicit FakeWindowSettings(std::shared_ptr<FakeWindowState> state);
    ~FakeWindowSettings() override;
    void openFocused(Zorv::WindowHandle parent) override;
    void close() override;
    bool visible() const { return visible_; }

private:
    std::shared_ptr<FakeWindowState> state_;
    bool visible_ = false;
};

class FakeWindowSecondFactor : public Zorv::WindowSecondFactor {
public:
    explicit FakeWindowSecondFactor(std::shared_ptr<FakeWindowState> state);
    ~FakeWindowSecondFactor() override;
    void open(Zorv::AuthSecondFactorController::Type type, int x, int y, Zorv::AttemptTicket ticket) override;
    void close() override;
    bool isOpen() override;
    void raise() override;

    // The user closes the window: the prompt is rejected, the window hides.
    void userClose();
    SecondFactorAnswerer& prompt() { return prompt_; }
    // With hostController: the prompt's view and controller, else null.
    RecordingSecondFactorHost* promptHost() { return host_.get(); }
    Zorv::AuthSecondFactorController* promptController() { return controller_.get(); }
    bool visible() const { return visible_; }

private:
    std::shared_ptr<FakeWindowState> state_;
    SecondFactorAnswerer prompt_;
    bool visible_ = false;
    std::shared_ptr<RecordingSecondFactorHost> host_;
    std::unique_ptr<Zorv::AuthSecondFactorController> controller_;
    Zorv::scoped_connection hideOnClose_;
};

class FakeWindowPush : public Zorv::WindowPush {
public:
    explicit FakeWindowPush(std::shared_ptr<FakeWindowState> state);
    ~FakeWindowPush() override;
    void open(const std::string& text, int seconds) override;
    void close() override;
    void setPosition(int x, int y) override;
    bool isWindowOpen() override;
    void raise() override;
    void expirePush(bool canRetry) override;
    bool isPushPromptOpen() override;

    void userReject();
    void userRetry();
    const FakePushPrompt& prompt() const { return prompt_; }
    bool visible() const { return visible_; }

private:
    std::shared_ptr<FakeWindowState> state_;
    FakePushPrompt prompt_;
    bool visible_ = false;
};

class FakeTrayMenu : public Zorv::TrayMenu {
public:
    explicit FakeTrayMenu(std::shared_ptr<FakeWindowState> state);
    ~FakeTrayMenu() override;
    bool isOpen() override;
    void close() override;
    void setPosition(int x, int y) override;
    void openFocused() override;
    void setReleaseCallback(ReleaseCallback callback) override;

    // The menu hides itself on a user action and calls its release callback;
    // the journal shows "tray_menu.release" before and
    // "tray_menu.releaseReturned" after that call.
    void userRelease();
    // The connect row as the menu shows it: Connect while the status shown is
    // Disconnected, Disconnect for the others, nothing (the row is disabled)
    // while it is Disconnecting; the menu stays open.
    void userPickConnect();
    bool visible() const { return visible_; }
    // The status the menu shows: the last one announced, reaching the menu
    // through the UI loop as on the real menu.
    int shownStatus() const { return *shown_; }

private:
    std::shared_ptr<FakeWindowState> state_;
    ReleaseCallback release_;
    bool visible_ = false;
    std::shared_ptr<int> shown_;
    Zorv::scoped_connection statusLink_;
};

class FakeWindowFactory : public Zorv::WindowFactory {
public:
    FakeWindowFactory(GuiMain& owner, std::shared_ptr<WindowJournal> journal);

    // Installs a new factory in `owner`; the state stays with the test.
    static std::shared_ptr<FakeWindowState> install(GuiMain& owner, std::shared_ptr<WindowJournal> journal);

    std::shared_ptr<FakeWindowState> state() const { return state_; }

    std::unique_ptr<Zorv::WindowMain> createMainWindow() override;
    std::unique_ptr<Zorv::WindowSettings> createSettingsWindow() override;
    std::unique_ptr<Zorv::WindowSecondFactor> createSecondFactorWindow() override;
    std::unique_ptr<Zorv::WindowPush> createPushWindow() override;
    std::unique_ptr<Zorv::TrayMenu> createTrayMenu() override;

private:
    std::shared_ptr<FakeWindowState> state_;
};

}  // namespace zorv_test::windows
