// The settings window controller made with the client's own functions.

// Before the toolkit's headers: the certificate store's NSS headers name a member "slots".
#include "certificate_module.h"

#include <cmath>
#include <cstring>

#include <QQuickWindow>
#include <QWindow>

#include "app_controller.h"
#include "gui_common.h"
#include "gui_common_helpers.h"
#include "gui_service.h"
#include "trayicon/trayicon_linux.h"
#include "utils/utl_ipc_af_client.h"
#include "views/theme.h"
#include "zorv_windows/settings_view_on_toolkit.h"
#include "zorv_windows/settings_work_area.h"
#include "zorv_windows/window_binding.h"

namespace Zorv::UI {

// Builds the functions the controller calls instead of reaching the client directly. They are
// stored now and run later, so what they capture matters: owner is held by plain pointer, the
// window only weakly, so that the seams alone never keep it alive.
SettingsSeams ClientSettingsSeams(const std::shared_ptr<SettingsViewOnToolkit>& view, WindowCalls& owner) {
    SettingsSeams seams;
    // The owner outlives its windows, and so every task they post.
    seams.post = [owner = &owner](std::function<void()> task) {
        // The loop is asked for on each call, not captured once; without one the post returns
        // false and the task is dropped.
        std::shared_ptr<Zorv::UiLoop> loop = owner->uiLoop();
        return loop && loop->post(std::move(task));
    };
    seams.refreshCertificates = [] { return GetAllCertificatesForClient(); };
    seams.createLogs = [](std::string& error) { return create_logs(error); };
    seams.openDirectory = [](const std::string& path) { return openDirectory(path); };
    seams.sendToService = [](ServicePipeMessage_t* record) { return IPC_SendToService(record); };
    seams.workAreaAt = [](int x, int y) { return Zorv::settingsWorkAreaAt(x, y); };
    seams.activateWindow = [](const char* title) { activate_window(title); };
    seams.anchorGeometry = [](WindowHandle handle) -> std::optional<SettingsAnchor> {
        auto* window = static_cast<QWindow*>(handle);
        if (window == nullptr)
            return std::nullopt;
        // Qt reports logical pixels, so each value is multiplied by the ratio and rounded: a width
        // of 801 at 1.5 is 1201.5 and becomes 1202.
        const double scale = window->devicePixelRatio();
        const QPoint position = window->framePosition();
        SettingsAnchor anchor;
        anchor.x = int32_t(std::lround(position.x() * scale));
        anchor.y = int32_t(std::lround(position.y() * scale));
        // A negative size is raised to 0 first, since the unsigned cast would otherwise turn it
        // into a huge number.
        anchor.width = uint32_t(std::lround(std::max(0, window->width()) * scale));
        anchor.height = uint32_t(std::lround(std::max(0, window->height()) * scale));
        anchor.scale = scale;
        return anchor;
    };
    // strnlen stops at the buffer's size, so a text that fills it without a terminating zero is
    // not read past the end.
    seams.serviceVersionText = [] { return std::string(versionText, strnlen(versionText, sizeof versionText)); };
    std::weak_ptr<WndSettingsLayout> weak = view->facade();
    seams.initUI = [weak] {
        std::shared_ptr<WndSettingsLayout> window = weak.lock();
        // When the window is already gone, the caller gets a default-constructed connection and
        // nothing is bound.
        return window ? InitUI(window) : Zorv::scoped_connection();
    };
    seams.setThemeLanguage = [weak](int language) {
        if (std::shared_ptr<WndSettingsLayout> window = weak.lock())
            window->global<Theme>().set_language_index(language);
    };
    return seams;
}

// The view goes to both the controller and the seams. Its adapter holds the facade strongly, which
// is what lets the seams' weak pointers lock later.
std::unique_ptr<Zorv::WindowSettings> MakeSettingsWindow(WindowCalls& owner) {
    auto view = std::make_shared<SettingsViewOnToolkit>(WndSettingsLayout::create());
    return std::make_unique<WindowSettings>(view, ClientSettingsSeams(view, owner));
}

}  // namespace Zorv::UI
