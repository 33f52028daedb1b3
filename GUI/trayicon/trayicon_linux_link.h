// The tray's link to the desktop shell's tray extension over the session bus:
// one process-wide object, built lazily by the first tray call that finds it
// missing (at most one attempt per 5 s) and kept until the process ends. It
// enables the extension in the running shell, opens three session-bus
// connections, notices a shell that has not loaded a freshly installed
// extension, reads the extension's clicks and the bus's name changes on a
// thread of its own, registers the client and sends the wanted icon; at the
// end it hides the icon and unregisters.
//
// Everything here is static but the connections; the tray frontend's
// functions (trayicon_linux.h) are the interface of the rest of the client.
// The declarations are public for the tests and the fuzz target.
#pragma once

#include <dbus/dbus.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

namespace Zorv::DBUS {

// The extension's bus name, object path and interface.
inline constexpr char kExtensionName[] = "ru.zorvane.zorvlinkservice";
inline constexpr char kExtensionPath[] = "/ru/zorvane/zorvlinkservice";
inline constexpr char kExtensionInterface[] = "ru.zorvane.zorvlinkservice";
// The bus name of a StatusNotifierItem watcher, and the prefix of the
// fallback icon's item names (followed by the process id and "-").
inline constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
inline constexpr char kItemNamePrefix[] = "org.kde.StatusNotifierItem-";
// The shell's extension service.
inline constexpr char kShellExtensionsName[] = "org.gnome.Shell.Extensions";
inline constexpr char kShellExtensionsPath[] = "/org/gnome/Shell/Extensions";

// The two match rules of the signal connection.
inline constexpr char kClickedRule[] =
    "type='signal',sender='ru.zorvane.zorvlinkservice',interface='ru.zorvane.zorvlinkservice',"
    "member='Clicked',path='/ru/zorvane/zorvlinkservice'";
// The kind of a Clicked(kind, x, y) signal; other kinds are ignored.
enum ClickedKind : int32_t {
    kClickedPress = 1,     // one press; two within kDoubleClickNs are a double click
    kClickedTrayMenu = 3,  // a click that asks for the tray popup menu
};
inline constexpr char kNameOwnerChangedRule[] =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged'";

// Time-outs and periods.
inline constexpr int kExtensionCallTimeoutMs = 5000;
inline constexpr int kShellCallTimeoutMs = 2000;
inline constexpr int kWindowCallTimeoutMs = 500;
inline constexpr int kListNamesTimeoutMs = 500;
// The signal thread's wait when it cannot sleep on its descriptors.
inline constexpr int kPumpCycleMs = 250;
inline constexpr int64_t kEnableCommandWaitMs = 10000;
// A set-up attempt at most this long after the previous one is refused.
inline constexpr int64_t kRetryGapNs = 4'999'999'999;
// Two presses at most this far apart are a double click.
inline constexpr int64_t kDoubleClickNs = 199'999'999;
inline constexpr int64_t kClickWaitMs = 200;

// Where the link looks; the build sets the defaults, tests their own before
// the first set-up attempt.
struct LinkSettings {
    // The tray extension's UUID (only [A-Za-z0-9@._-]).
    std::string extension_uuid;
    // The folder of the installed extensions, ending in "/".
    std::string extensions_dir;
    // The folder of the users' runtime folders, ending in "/".
    std::string runtime_dir;
};
LinkSettings& Settings();

// Holder of one bus-library error record, empty at first; frees it when set.
class DBusErrorGuard {
public:
    DBusErrorGuard() { dbus_error_init(&error); }
    ~DBusErrorGuard() {
        if (dbus_error_is_set(&error))
            dbus_error_free(&error);
    }
    DBusErrorGuard(const DBusErrorGuard&) = delete;
    DBusErrorGuard& operator=(const DBusErrorGuard&) = delete;

    bool set() const { return dbus_error_is_set(&error); }
    // ": <name>: <message>", "unknown" and "no message" standing in for
    // missing parts.
    std::string detail() const;

    DBusError error;
};

class Connection {
public:
    // Opens the connections; raises std::runtime_error naming the failed step.
    Connection();
    // The teardown, through trayicon_shutdown (nothing when it ran already).
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One set-up attempt; true when the link is up (also when the extension
    // did not answer the registration).
    static bool init();
    // The set-up gate: true when the link is up, else one attempt unless the
    // previous one began at most 5 s ago.
    static bool ensure_init();
    // The bus has an owner for `name`; false without a link or on any failure.
    static bool name_owned(const char* name);
    // A StatusNotifierItem name of this process is on the bus, or that cannot
    // be found out.
    static bool own_sni_registered();
    // The same for the process `pid`.
    static bool sni_registered_for(pid_t pid);
    // `name` is an item name of the process `pid`.
    static bool is_own_item_name(const char* name, pid_t pid);
    // RegisterClient (true) or UnregisterClient (false), SetIcon, SetVisible;
    // each raises std::runtime_error on failure.
    static void call_register(bool reg);
    static void call_set_icon(int icon_id);
    static void call_set_visible(bool visible);
    // Adds the two match rules on the signal connection; raises on failure.
    static void add_clicked_match();
    // Body of the signal thread.
    static void pump_clicked_signals();
    // One message the signal thread took: a Clicked signal of the extension's
    // current owner goes to the click arbitration, a name change of the bus
    // daemon may post a tray-state update; anything else is ignored. False
    // when the message says the connection is closed.
    static bool handle_message(DBusMessage* message);
    // The click arbitration for Clicked(kind, x, y).
    static void on_clicked(int32_t kind, int32_t x, int32_t y);

    // The tray-state request (after a setter stored its value): posts an
    // update when the frontend is ready; true when the extension or a watcher
    // is on the bus.
    static bool request_tray_state();
    // The tray-state update; event-loop thread.
    static void apply_tray_state();
    // True once per shell instance that has not loaded the extension.
    static bool take_session_notice();
    // The teardown; once, later calls do nothing.
    static void shutdown();

    // The owner of a GetExtensionInfo reply that says the running shell has
    // not loaded the extension (an empty a{sv} from a unique name), else "".
    static std::string unloaded_extension_owner(DBusMessage* reply);
    // `name` is ":" followed by 1 to 254 characters of [A-Za-z0-9_.-].
    static bool is_unique_name(const std::string& name);

    DBusConnection* shared_conn_ = nullptr;
    DBusConnection* signal_conn_ = nullptr;
    DBusConnection* activity_conn_ = nullptr;
    std::string activity_name_;

    // The pump thread object comes before the link object: at static
    // destruction the link (which joins the thread) goes first.
    static std::thread pump_thread_;
    static std::unique_ptr<Connection> self_;
    static std::atomic<bool> inited_;
    static std::mutex init_mutex_;
    static std::atomic<bool> stop_pumping_;
    static std::atomic<bool> torn_down_;
    // The tray state.
    static std::atomic<int32_t> last_icon_id_;
    static std::atomic<bool> desired_visible_;
    static std::atomic<bool> frontend_ready_;
    static std::atomic<bool> service_alive_;
    static std::mutex shell_owner_mutex_;
    static std::string unregistered_shell_owner_;  // under shell_owner_mutex_
    // The signal thread's own: the unique name that owns the extension's bus
    // name ("" when none), and the time of a press waiting for its second.
    static std::string extension_owner_;
    static std::optional<int64_t> recorded_press_ns_;

private:
    // Held shared by every use of the connections, exclusively while the
    // teardown closes them.
    static std::shared_mutex conn_mutex_;
    void close_connections();
};

}  // namespace Zorv::DBUS

// A double click on the extension's icon happened less than 200 ms ago.
extern std::atomic<bool> double_click_activated;
