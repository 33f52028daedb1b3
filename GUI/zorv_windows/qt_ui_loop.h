// The UI loop of the client on the toolkit: posts go to the application's
// event loop, run() is its exec, quit() is posted behind the work already
// queued. Creating it makes a language switch re-translate every window.
#pragma once

#include <atomic>
#include <string>

#include "gui_ui_loop.h"

namespace Zorv::UI {

class QtUiLoop : public Zorv::UiLoop {
public:
    // Needs the QGuiApplication; installs the re-translation of every window
    // as the client's re-translation hook.
    QtUiLoop();
    // Removes the hook again.
    ~QtUiLoop() override;
    QtUiLoop(const QtUiLoop&) = delete;
    QtUiLoop& operator=(const QtUiLoop&) = delete;

    // Refused once quit() was called, or when there is no application.
    bool post(std::function<void()> task) override;
    int run() override;
    void quit() override;
    // The application's name and desktop file name: the Wayland app id and
    // the X11 class of every window made afterwards.
    void setAppId(const std::string& id) override;
    void installTranslator() override;
    void retranslateAll() override;

private:
    std::atomic<bool> quitting_{false};
};

}  // namespace Zorv::UI
