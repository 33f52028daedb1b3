// The settings window's controller: owns the view, answers its callbacks by changing the profile
// store, the UI preferences and the service's local network settings, keeps the view current
// when the active profile, the language or the connection status change elsewhere, sizes and
// places the window when it opens, and runs the window's background jobs.
//
// Everything here runs on the UI thread. Signal slots and workers only post tasks to the UI loop;
// a task carries a weak handle of the view and of the controller's life and does nothing once
// either is gone. The certificate-refresh and log-export threads are owned and joined (before the
// same job starts again and in the destructor); the local-settings worker is detached and holds
// copies only. The controller sees the view through SettingsView alone, so it builds without the
// toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/profile.h"
#include "common/zorv_signal.h"
#include "gui_windows.h"
#include "utils/utl_ipc_af_common.h"
#include "zorv_windows/placement_types.h"
#include "zorv_windows/settings_view.h"

namespace Zorv::UI {

// Geometry of an anchor window: physical position and size, and its scale factor.
struct SettingsAnchor {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    double scale = 1;
};

// What the controller calls outside itself. The window layer fills every member with the client's
// own functions; the tests put stand-ins in. The job members are copied into the workers, so
// they must be callable from any thread and must not refer to the controller.
struct SettingsSeams {
    // Queues a task for the UI thread (the controller's UI loop); false when dropped.
    std::function<bool(std::function<void()>)> post;
    // GetAllCertificatesForClient: 0 or an error code; may throw.
    std::function<int()> refreshCertificates;
    // create_logs: the folder and ok; on failure an error id or a text in the argument.
    std::function<std::pair<std::string, bool>(std::string&)> createLogs;
    // openDirectory: the desktop's opener showed the folder.
    std::function<bool(const std::string&)> openDirectory;
    // IPC_SendToService over one 18432-byte record, its reply read into the same bytes.
    std::function<bool(ServicePipeMessage_t*)> sendToService;
    // settingsWorkAreaAt: the work area around a physical point.
    std::function<std::optional<WorkArea>(int, int)> workAreaAt;
    // activate_window.
    std::function<void(const char*)> activateWindow;
    // The anchor's geometry, none for a null or unknown handle.
    std::function<std::optional<SettingsAnchor>(WindowHandle)> anchorGeometry;
    // The service's version text (versionText up to its first NUL).
    std::function<std::string()> serviceVersionText;
    // Sets up the view for the program (InitUI): the connection that binds its appearance.
    std::function<Zorv::scoped_connection()> initUI;
    // Theme.language_index of the view's theme global.
    std::function<void(int)> setThemeLanguage;
};

class WindowSettings final : public Zorv::WindowSettings {
public:
    // Builds the controller over `view` (created hidden) and wires it; the window stays hidden.
    WindowSettings(std::shared_ptr<SettingsView> view, SettingsSeams seams);
    // Joins the owned workers, disconnects, releases the view; pending results are dropped.
    ~WindowSettings() override;
    WindowSettings(const WindowSettings&) = delete;
    WindowSettings& operator=(const WindowSettings&) = delete;

    // Refreshes, loads the local network settings, shows the window, raises the connection notice.
    void open();
    // Sizes and centres the window on the work area around `anchor` (none: as the toolkit left
    // it), opens it and brings it to the front.
    void openFocused(WindowHandle anchor) override;
    // Hides the window; the controller, the view and running jobs stay.
    void close() override;
    // Copies the profile store, the language and the appearance into the view.
    void update();
    // Loads (false) or saves (true) the service's flush-DNS and restart-adapters settings.
    void requestLocalSettings(bool save);
    void updateFlags() { requestLocalSettings(false); }
    void updateCertIssuerWarnings() {}

    // Ids of the certificate rows, for the tests.
    const std::vector<int32_t>& rowProfileIds() const { return profileIds; }

    // The tunnel-group names the gateway takes: 1 to 20 of A-Z, a-z, 0-9, '_' and '-'.
    static bool IsTunnelGroupName(const std::string& name);
    // The tunnel-group add field's filter: a text with a byte of 0x80 or above unchanged, else its
    // first 20 bytes.
    static std::string LimitTunnelGroup(const std::string& text);

private:
    struct Life {
        WindowSettings* controller;
    };

    enum class After { Nothing, Refresh, RefreshAndAnnounce };
    // Changes the usable current profile and saves the store in one hold of its lock; `change`
    // says whether it changed anything. Then, as asked, refreshes the view and announces the
    // profile. False when nothing changed.
    bool changeUsableProfile(const std::function<bool(Profile&)>& change, After after);

    void installHandlers();
    void onProfileRenamed(const std::string& name);
    void onProfileSelected(int row);
    void onServerAddressSelected(int row);
    void onServerAddressAdded(const std::string& text);
    // The answer of the lookup `lookup` for `name`, typed for the profile `profileId`.
    void addressResolved(uint64_t lookup, int32_t profileId, const std::string& name, uint32_t resolved);
    // Appends `address` to the current profile when it is usable and still `profileId`, selects it,
    // refreshes the view and saves the store; false when nothing was appended.
    bool appendAddress(int32_t profileId, const QETAAddress& address);
    void onServerAddressRemoved(int row);
    void onTunnelGroupSelected(int row);
    void onTunnelGroupAdded(const std::string& name);
    void onTunnelGroupRemoved(int row);
    void onLanguageSelected(int index);
    void onThemeSelected(int index);
    void refreshCertificates();
    void exportLogs();

    // Posts `task` to run with the controller and the view while both live.
    void postTask(std::function<void(WindowSettings&, SettingsView&)> task);
    static std::function<void()> guarded(std::weak_ptr<Life> life, std::weak_ptr<SettingsView> view,
                                         std::function<void(WindowSettings&, SettingsView&)> task);
    // Opens the message box; `onButton` runs when its button closes it. The box's number.
    uint64_t showBox(const std::string& message, const std::string& button, bool enabled, int type,
                     const std::string& detail, const std::string& title, std::function<void()> onButton);
    // Tells the user in the message box when a profile change was not saved (`saved`, the save's
    // result, set and not 0): the change stands until the client ends.
    void reportSave(const std::optional<int>& saved);
    // Tells the user in the message box that a change was not saved: `message`, a Russian message id.
    void reportUnsaved(std::string_view message);
    // Closes the box `box` when it is still the one up.
    void closeBox(uint64_t box);
    void applyStatus();
    void applyLocalSettings(bool save, bool ok, bool flush, bool restart);
    void refreshDone(int code, const std::string& error);
    void exportDone(const std::string& path, const std::string& error, bool ok, bool opened);

    std::shared_ptr<SettingsView> layout;
    Zorv::scoped_connection themeConnection;
    std::vector<int32_t> profileIds;
    std::thread refreshThread;
    std::thread exportThread;
    Zorv::scoped_connection profileConnection;
    Zorv::scoped_connection statusConnection;
    Zorv::scoped_connection languageConnection;
    bool connectionNoticeShown = false;

    SettingsSeams seams;
    std::shared_ptr<Life> life;
    // The message box the controller opened and believes is up (0: none), and the notice's.
    uint64_t openBox = 0;
    uint64_t lastBox = 0;
    uint64_t noticeBox = 0;
    uint64_t exportBox = 0;
    // The address lookup whose answer the add row waits for (0: none), and the last one started.
    uint64_t addressLookup = 0;
    uint64_t lastLookup = 0;
    // The local network settings last loaded or saved: a refused save shows them again.
    bool shownFlush = false;
    bool shownRestart = false;
};

}  // namespace Zorv::UI
