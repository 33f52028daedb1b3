/*
 * Keeps the one registered controller in an atomic pointer and hands out narrow views of it. Each
 * request loads the pointer anew and falls back to a shared do-nothing object, so callers get a
 * usable reference either way.
 */
#include "app_controller.h"

#include <atomic>

namespace Zorv {

namespace {

// The views while no controller is registered: nothing happens.
class NoController final : public TrayCalls, public ServiceCalls {
public:
    std::shared_ptr<UiLoop> uiLoop() const override { return nullptr; }
    void showMainWindow() override {}
    void showSettingsWindow() override {}
    void showTrayMenu(int, int) override {}
    void noteTrayClick(int, int) override {}
    void requestConnection(bool) override {}
    void noteWake() override {}
    void clearWakeQuiet() override {}
    bool isOpenTrayMenu() const override { return false; }
    void showMainWindowAuto() override {}
    void showError(std::string) override {}
    void showPush(std::string, int) override {}
};

std::atomic<AppController*> registered{nullptr};

NoController& Nobody() {
    // Never destroyed: detached threads may ask until the process ends.
    static NoController* const nobody = new NoController();
    return *nobody;
}

}  // namespace

void RegisterController(AppController* controller) {
    // Only the pointer is kept: nothing here deletes the controller.
    registered.store(controller);
    // Null is passed on too; the session then falls back to its own silent listener.
    ConnectionSession::instance().setListener(controller);
}

TrayCalls& TrayController() {
    // Loaded once, so the test and the dereference see the same pointer.
    if (AppController* controller = registered.load())
        return *controller;
    return Nobody();
}

ServiceCalls& ServiceController() {
    if (AppController* controller = registered.load())
        return *controller;
    return Nobody();
}

}  // namespace Zorv
