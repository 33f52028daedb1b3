// For tests of the settings window's controller: the client's settings folder and log in a
// temporary folder, the client's seams with the service and the desktop kept out, and the look
// every case starts from.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "gui_common.h"
#include "gui_main.h"
#include "test_support.h"
#include "views/ui_runtime.h"
#include "zorv_windows/settings_view_on_toolkit.h"

namespace settings_test {

// A temporary folder that is the client's settings folder, with the client's log in it, while it
// lives; the settings folder before it comes back after.
class ClientSettingsFolder {
public:
    ClientSettingsFolder() {
        std::memcpy(saved_, settingsDir, sizeof saved_);
        std::snprintf(settingsDir, sizeof settingsDir, "%s", dir_.path().c_str());
        GetLog()->CreateLogFileInDir(dir_.path().c_str(), "ClientLog.csv");
    }
    ~ClientSettingsFolder() { std::memcpy(settingsDir, saved_, sizeof saved_); }
    ClientSettingsFolder(const ClientSettingsFolder&) = delete;
    ClientSettingsFolder& operator=(const ClientSettingsFolder&) = delete;

    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    zorv_test::TempDir dir_;
    char saved_[sizeof settingsDir];
};

// The client's seams of the settings window `view`: its tasks posted to the application's thread,
// every request to the service taken, nothing asked of the desktop to raise a window.
inline Zorv::UI::SettingsSeams quiet_seams(
    const std::shared_ptr<Zorv::UI::SettingsViewOnToolkit>& view) {
    Zorv::UI::SettingsSeams seams = Zorv::UI::ClientSettingsSeams(view, *GuiMain::instance());
    seams.post = [](std::function<void()> task) {
        return QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    seams.sendToService = [](ServicePipeMessage_t*) { return true; };
    seams.activateWindow = [](const char*) {};
    return seams;
}

// Russian and the dark appearance again, every window's texts with them: the look every case
// starts from.
inline void restore_look() {
    SetUILanguage(0);
    SetUITheme(0);
    Zorv::UI::RetranslateUI();
}

}  // namespace settings_test
