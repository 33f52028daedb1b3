/*
 * Runs mock D-Bus services for tests and talks to them over the session bus. MockService starts
 * python-dbusmock with a template as a child process and waits until its bus name has an owner;
 * its log file is then the source for calls() and the waits built on it. Requests to a mock, such
 * as emitClicked and script, go through a short-lived BusPeer, a private libdbus connection that
 * blocks for the reply. ExtensionTool instead puts a command of its own in front on PATH and
 * steers it through environment variables. Waiting is done by polling in Eventually.
 */
#include "tray_extension.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable; posix_spawn gets it so the child
// inherits the test's environment, the bus address included.
extern char** environ;

namespace zorv_test::tray_extension {

// Tests the condition before looking at the clock, so it is tried at least once even with a
// timeout of 0. A condition that blocks can stretch the wait beyond timeoutMs.
bool Eventually(const std::function<bool()>& done, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

namespace {

constexpr char kMockInterface[] = "org.freedesktop.DBus.Mock";

// A file that doesn't exist yet gives an empty list, which lets callers poll a log before its
// writer has created it.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

}  // namespace

std::string TrayExtensionTemplate() {
    return std::string(ZORV_TRAY_EXTENSION_DIR) + "/tray_extension_template.py";
}

std::string ShellExtensionsTemplate() {
    return std::string(ZORV_TRAY_EXTENSION_DIR) + "/shell_extensions_template.py";
}

// --- MockService ----------------------------------------------------------------------------

MockService::MockService(const std::string& templatePath, const std::string& busName, const std::string& parameters,
                         const std::string& callLog)
    : busName_(busName), callLog_(callLog) {
    // The file given with -l is the one calls() parses later; the child's own output goes to a
    // separate file beside it.
    const std::vector<std::string> words = {ZORV_DBUSMOCK_PYTHON, "-m", "dbusmock", "--session", "-l", callLog,
                                            "--template", templatePath, "-p", parameters};
    std::vector<char*> argv = exec_args(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = callLog + ".out";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order they were added, so descriptor 1 is already the output file
    // when stderr is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // After a failed spawn the pid is unspecified, so it is set to -1, the value stop() takes as
    // nothing to end.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0)
        return;
    BusPeer peer;
    // The process exists well before the mock is ready; only the owned name shows that it can be
    // called. On a timeout the child's output is printed, since a Python error would otherwise
    // stay hidden in the file.
    started_ = peer.awaitOwner(busName_, true);
    if (!started_) {
        std::ifstream in(out);
        std::fprintf(stderr, "%s did not start:\n%s\n", busName_.c_str(),
                     std::string(std::istreambuf_iterator<char>(in), {}).c_str());
    }
}

MockService::~MockService() {
    stop();
}

// Ends the child, reaps it, then waits until the bus has dropped the name, so that a following
// mock can claim the same one. Setting pid_ to -1 makes a second call, such as the one from the
// destructor, return true without doing anything.
bool MockService::stop() {
    if (pid_ <= 0)
        return true;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // A signal can interrupt waitpid before the child has ended, so EINTR means trying again.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    BusPeer peer;
    return peer.awaitOwner(busName_, false);
}

// Cuts the time stamp off each log line at the first space, so "12.5 Update 3 true" gives "Update
// 3 true". Lines without a space are dropped, and so are those for the test's own Script calls,
// emitted signals and raised errors, leaving the calls the code under test made.
std::vector<std::string> MockService::calls() const {
    std::vector<std::string> out;
    for (const std::string& line : Lines(callLog_)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        std::string call = line.substr(space + 1);
        if (call.rfind("Script ", 0) == 0 || call.rfind("emit ", 0) == 0 || call.find(" raised: ") != std::string::npos)
            continue;
        out.push_back(call);
    }
    return out;
}

// Gives the arguments only: for "Update", the call "Update 3 true" yields "3 true" and a bare
// "Update" yields an empty string. The space in the compared prefix keeps a method such as
// "UpdateAll" from matching.
std::vector<std::string> MockService::callsOf(const std::string& method) const {
    std::vector<std::string> out;
    for (const std::string& call : calls()) {
        if (call == method)
            out.push_back("");
        else if (call.rfind(method + " ", 0) == 0)
            out.push_back(call.substr(method.size() + 1));
    }
    return out;
}

// Reads the whole log again on each poll, so calls logged before the wait count as well.
bool MockService::awaitCalls(const std::string& method, size_t count, int timeoutMs) const {
    return Eventually([&] { return callsOf(method).size() >= count; }, timeoutMs);
}

// --- TrayExtension and ShellExtensions ---------------------------------------------------------

TrayExtension::TrayExtension(const std::string& callLog, const std::string& parameters)
    : MockService(TrayExtensionTemplate(), "ru.zorvane.zorvlinkservice", parameters, callLog) {}

// Asks the mock to send the signal itself, so it comes from the connection that owns the service
// name. EmitSignal takes interface, signal name, signature and an array of variants, so the three
// numbers are wrapped one by one to match "iii".
bool TrayExtension::emitClicked(int kind, int x, int y) {
    BusPeer peer;
    return peer.call(
        busName_, "/ru/zorvane/zorvlinkservice", kMockInterface, "EmitSignal", [&](DBusMessage* call) {
            const char* interface = "";
            const char* name = "Clicked";
            const char* signature = "iii";
            DBusMessageIter it, array, variant;
            dbus_message_iter_init_append(call, &it);
            if (!dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &interface) ||
                !dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &name) ||
                !dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &signature) ||
                !dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "v", &array))
                return false;
            for (const int value : {kind, x, y}) {
                // libdbus reads the value through a pointer to exactly 32 bits, hence the copy
                // into its own type.
                const dbus_int32_t v = value;
                if (!dbus_message_iter_open_container(&array, DBUS_TYPE_VARIANT, "i", &variant) ||
                    !dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &v) ||
                    !dbus_message_iter_close_container(&array, &variant))
                    return false;
            }
            // The array has to be closed before the message is sent; until then the message is
            // incomplete.
            return dbus_message_iter_close_container(&it, &array) != 0;
        });
}

// Hands the mock's Script method its four arguments in the order method, error name, message,
// delay. True means that the mock has replied, so the script is in place before the test goes on.
bool TrayExtension::script(const std::string& method, const std::string& errorName, const std::string& message,
                           int delayMs) {
    BusPeer peer;
    return peer.call(busName_, "/ru/zorvane/zorvlinkservice", kMockInterface, "Script", [&](DBusMessage* call) {
            const char* m = method.c_str();
            const char* e = errorName.c_str();
            const char* t = message.c_str();
            const dbus_int32_t d = delayMs;
            return dbus_message_append_args(call, DBUS_TYPE_STRING, &m, DBUS_TYPE_STRING, &e, DBUS_TYPE_STRING, &t,
                                            DBUS_TYPE_INT32, &d, DBUS_TYPE_INVALID) != 0;
    });
}

// Asks the bus daemon which connection owns the name now. An unowned name brings an error reply,
// the answer function isn't run, and the result stays empty.
std::string MockService::uniqueName() const {
    BusPeer peer;
    std::string owner;
    peer.call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        [&](DBusMessage* call) {
            const char* name = busName_.c_str();
            return dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) != 0;
        },
        [&](DBusMessage* reply) {
            // The text belongs to the reply, which call() frees after this function returns, so it
            // is copied into owner here.
            const char* text = nullptr;
            if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
                owner = text;
        });
    return owner;
}

ShellExtensions::ShellExtensions(const std::string& callLog, const std::string& parameters)
    : MockService(ShellExtensionsTemplate(), "org.gnome.Shell.Extensions", parameters, callLog) {}

// --- ExtensionTool ----------------------------------------------------------------------------

namespace {

// The tool's directory comes first so that its command is found before an installed one, while the
// rest of PATH stays usable for other programs.
std::string PathWithTool() {
    const char* path = std::getenv("PATH");
    return std::string(ZORV_TRAY_EXTENSION_DIR) + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin");
}

}  // namespace

ExtensionTool::ExtensionTool(const std::string& dir)
    : log_(dir + "/gnome-extensions.log"),
      path_("PATH", PathWithTool().c_str()),
      logVariable_("ZORV_GNOME_EXTENSIONS_LOG", log_.c_str()) {}

// Goes through the environment, which a child copies when it starts, so it affects runs started
// after this call and not one already under way.
void ExtensionTool::setExit(int status) {
    ::setenv("ZORV_GNOME_EXTENSIONS_EXIT", std::to_string(status).c_str(), 1);
}

void ExtensionTool::setHang(int seconds) {
    ::setenv("ZORV_GNOME_EXTENSIONS_HANG", std::to_string(seconds).c_str(), 1);
}

std::vector<std::string> ExtensionTool::runs() const {
    return Lines(log_);
}

// Reads one process id per line from a file named like the log with ".pid" added.
std::vector<pid_t> ExtensionTool::pids() const {
    std::vector<pid_t> out;
    for (const std::string& line : Lines(log_ + ".pid"))
        out.push_back(pid_t(std::atol(line.c_str())));
    return out;
}

// --- BusPeer --------------------------------------------------------------------------------

BusPeer::BusPeer() {
    DBusError error;
    dbus_error_init(&error);
    // A private connection gives each peer a unique name of its own and can be closed without
    // disturbing other libdbus users in the process. If it fails, connection_ is null, and the
    // methods below check for that.
    connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (dbus_error_is_set(&error))
        dbus_error_free(&error);
    // Connections from dbus_bus_get_private end the process by default when the bus goes away;
    // this keeps the test running if its bus is stopped first.
    if (connection_ != nullptr)
        dbus_connection_set_exit_on_disconnect(connection_, FALSE);
}

// libdbus requires a private connection to be closed before its last reference is dropped.
BusPeer::~BusPeer() {
    if (connection_ != nullptr) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
}

std::string BusPeer::uniqueName() const {
    const char* name = connection_ != nullptr ? dbus_bus_get_unique_name(connection_) : nullptr;
    return name != nullptr ? name : "";
}

// Without queueing, a name held by another connection makes the request fail at once instead of
// putting this peer in line for it. Owning the name already counts as success.
bool BusPeer::own(const std::string& name) {
    if (connection_ == nullptr)
        return false;
    const int result = dbus_bus_request_name(connection_, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
    return result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER || result == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER;
}

// False as well when the name had no owner or belongs to another connection.
bool BusPeer::release(const std::string& name) {
    if (connection_ == nullptr)
        return false;
    return dbus_bus_release_name(connection_, name.c_str(), nullptr) == DBUS_RELEASE_NAME_REPLY_RELEASED;
}

bool BusPeer::nameHasOwner(const std::string& name) const {
    return connection_ != nullptr && dbus_bus_name_has_owner(connection_, name.c_str(), nullptr);
}

bool BusPeer::awaitOwner(const std::string& name, bool owned, int timeoutMs) const {
    return Eventually([&] { return nameHasOwner(name) == owned; }, timeoutMs);
}

namespace {

// An empty destination makes the signal a broadcast, otherwise it goes to that one connection. The
// chain stops at the first failure, so a message whose arguments couldn't all be appended is never
// sent.
bool SendSignal(DBusConnection* connection, const std::string& destination, const std::string& path,
                const std::string& interface, const std::string& member,
                const std::function<bool(DBusMessage*)>& append) {
    if (connection == nullptr)
        return false;
    DBusMessage* signal = dbus_message_new_signal(path.c_str(), interface.c_str(), member.c_str());
    if (signal == nullptr)
        return false;
    bool ok = (destination.empty() || dbus_message_set_destination(signal, destination.c_str())) && append(signal) &&
              dbus_connection_send(connection, signal, nullptr);
    dbus_message_unref(signal);
    // Sending only queues the message; no main loop runs on this connection, so the flush is what
    // writes it to the bus.
    dbus_connection_flush(connection);
    return ok;
}

}  // namespace

bool BusPeer::sendIntSignal(const std::string& destination, const std::string& path, const std::string& interface,
                            const std::string& member, const std::vector<int>& args) {
    return SendSignal(connection_, destination, path, interface, member, [&](DBusMessage* signal) {
        for (const int value : args) {
            const dbus_int32_t v = value;
            if (!dbus_message_append_args(signal, DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID))
                return false;
        }
        return true;
    });
}

bool BusPeer::sendStringSignal(const std::string& destination, const std::string& path, const std::string& interface,
                               const std::string& member, const std::vector<std::string>& args) {
    return SendSignal(connection_, destination, path, interface, member, [&](DBusMessage* signal) {
        for (const std::string& value : args) {
            // libdbus wants the address of a char pointer for a string, so c_str() needs a
            // variable to live in.
            const char* text = value.c_str();
            if (!dbus_message_append_args(signal, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
                return false;
        }
        return true;
    });
}

// Blocks until the reply comes, at most 10 seconds. True means a normal reply arrived; an error
// reply, a timeout or a failed append gives false, and answer isn't run. The reply is freed on
// return, so answer must copy what it wants to keep.
bool BusPeer::call(const std::string& destination, const std::string& path, const std::string& interface,
                   const std::string& member, const std::function<bool(DBusMessage*)>& append,
                   const std::function<void(DBusMessage*)>& answer) const {
    if (connection_ == nullptr)
        return false;
    DBusMessage* call =
        dbus_message_new_method_call(destination.c_str(), path.c_str(), interface.c_str(), member.c_str());
    if (call == nullptr)
        return false;
    bool ok = false;
    if (append(call)) {
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, 10000, &error);
        ok = reply != nullptr && !dbus_error_is_set(&error);
        if (ok && answer)
            answer(reply);
        if (reply != nullptr)
            dbus_message_unref(reply);
        if (dbus_error_is_set(&error))
            dbus_error_free(&error);
    }
    dbus_message_unref(call);
    return ok;
}

// Lists what the bus has connected now, unique names such as ":1.5" as well as well-known ones. A
// failed call gives an empty list.
std::vector<std::string> BusPeer::listNames() const {
    std::vector<std::string> out;
    if (connection_ == nullptr)
        return out;
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "ListNames");
    if (call == nullptr)
        return out;
    if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, 5000, nullptr)) {
        DBusMessageIter top, names;
        if (dbus_message_iter_init(reply, &top) && dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_ARRAY) {
            dbus_message_iter_recurse(&top, &names);
            // Past the last element the iterator reports the invalid type, which ends the loop; an
            // empty array ends it at once.
            while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
                const char* name = nullptr;
                dbus_message_iter_get_basic(&names, &name);
                // The pointer refers to memory inside the reply, so the name is copied before the
                // reply is released.
                out.push_back(name);
                dbus_message_iter_next(&names);
            }
        }
        dbus_message_unref(reply);
    }
    dbus_message_unref(call);
    return out;
}

}  // namespace zorv_test::tray_extension
