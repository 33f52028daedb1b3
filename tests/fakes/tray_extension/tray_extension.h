// Stand-ins for the desktop shell around the tray link, on the session bus of
// the test (DBUS_SESSION_BUS_ADDRESS; a scenario runs under dbus-run-session):
//   TrayExtension    python3-dbusmock owning ru.zorvane.zorvlinkservice
//                    (tray_extension_template.py): its call log, Clicked
//                    through the mock's EmitSignal, scripted errors and delays;
//   ShellExtensions  python3-dbusmock owning org.gnome.Shell.Extensions with
//                    GetExtensionInfo (shell_extensions_template.py);
//   ExtensionTool    the gnome-extensions script of bin/ put first on PATH,
//                    recording its arguments, ending with 0 or 1 or hanging;
//   BusPeer          a connection of the test's own: owns and releases names
//                    (a watcher, a tray item), sends any signal, asks the bus.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

struct DBusConnection;
struct DBusMessage;

namespace zorv_test::tray_extension {

// One python3-dbusmock process on the session bus, from a template.
class MockService {
public:
    // Starts it and waits until it owns `busName` (started() tells).
    // `parameters` is the template's JSON parameter object; the call log is
    // `callLog`, the process's own output goes to callLog + ".out".
    MockService(const std::string& templatePath, const std::string& busName, const std::string& parameters,
                const std::string& callLog);
    ~MockService();
    MockService(const MockService&) = delete;
    MockService& operator=(const MockService&) = delete;

    bool started() const { return started_; }
    // Ends the process; its name leaves the bus. True once the name is gone.
    bool stop();
    pid_t pid() const { return pid_; }

    // The call log as "<Method> <arguments>" lines (time stamps cut off),
    // without the mock interface's own calls.
    std::vector<std::string> calls() const;
    // The arguments of each call of `method`, in order.
    std::vector<std::string> callsOf(const std::string& method) const;
    // Waits in real time until `method` was called at least `count` times.
    bool awaitCalls(const std::string& method, size_t count, int timeoutMs = 10000) const;
    // The unique name that owns the service's name ("" when none).
    std::string uniqueName() const;

protected:
    std::string busName_;
    std::string callLog_;
    pid_t pid_ = -1;
    bool started_ = false;
};

class TrayExtension : public MockService {
public:
    // `parameters`: {"errors": {method: [error name, message]}, "delays":
    // {method: ms}}.
    TrayExtension(const std::string& callLog, const std::string& parameters = "{}");
    // Clicked(kind, x, y) from the extension's object, to everyone listening.
    bool emitClicked(int kind, int x, int y);
    // From now on `method` fails with that error (none for an empty name)
    // after `delayMs`.
    bool script(const std::string& method, const std::string& errorName, const std::string& message, int delayMs);
};

class ShellExtensions : public MockService {
public:
    // `parameters`: {"info": {key: text}} (empty: not loaded) or {"error": name}.
    ShellExtensions(const std::string& callLog, const std::string& parameters);
};

// The gnome-extensions script of bin/, first on PATH for the life of the
// object, writing its arguments to a log in `dir`.
class ExtensionTool {
public:
    explicit ExtensionTool(const std::string& dir);

    // The tool's exit status (0 or 1), or a hang of `seconds`.
    void setExit(int status);
    void setHang(int seconds);
    // Its argument lines, one per run, and the process ids of the runs (a
    // hanging run: its own, then its pause's).
    std::vector<std::string> runs() const;
    std::vector<pid_t> pids() const;

private:
    std::string log_;
    ScopedEnv path_;
    ScopedEnv logVariable_;
    ScopedEnv exit_{"ZORV_GNOME_EXTENSIONS_EXIT", nullptr};
    ScopedEnv hang_{"ZORV_GNOME_EXTENSIONS_HANG", nullptr};
};

// A private connection of the test to the session bus.
class BusPeer {
public:
    BusPeer();
    ~BusPeer();
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    bool connected() const { return connection_ != nullptr; }
    std::string uniqueName() const;
    // Takes `name` as its only owner; releases it again.
    bool own(const std::string& name);
    bool release(const std::string& name);
    bool nameHasOwner(const std::string& name) const;
    // Waits in real time until `name` has (or has no) owner.
    bool awaitOwner(const std::string& name, bool owned, int timeoutMs = 10000) const;
    // A signal with int32 arguments, to `destination` ("" for everyone).
    bool sendIntSignal(const std::string& destination, const std::string& path, const std::string& interface,
                       const std::string& member, const std::vector<int>& args);
    // A signal with string arguments.
    bool sendStringSignal(const std::string& destination, const std::string& path, const std::string& interface,
                          const std::string& member, const std::vector<std::string>& args);
    // Every name on the bus.
    std::vector<std::string> listNames() const;
    // A method call whose arguments `append` adds, waiting for the answer,
    // which `answer` reads; true when it came without error.
    bool call(const std::string& destination, const std::string& path, const std::string& interface,
              const std::string& member, const std::function<bool(DBusMessage*)>& append,
              const std::function<void(DBusMessage*)>& answer = {}) const;

private:
    DBusConnection* connection_ = nullptr;
};

// Waits in real time until `done` holds; false when it did not in time.
bool Eventually(const std::function<bool()>& done, int timeoutMs = 10000);

// The paths of the stand-ins.
std::string TrayExtensionTemplate();
std::string ShellExtensionsTemplate();

}  // namespace zorv_test::tray_extension
