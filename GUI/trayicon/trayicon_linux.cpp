/*
 * Shows the tray icon through a GNOME Shell extension on the session bus, and hands it to the
 * fallback item while the extension's name has no owner. Setters store the wanted icon and
 * visibility in static atomics; request_tray_state() then posts apply_tray_state() to the UI loop,
 * which sends the stored values to the frontend present. A separate thread reads clicks and owner
 * changes from its own connection, and an owner change leads back to apply_tray_state(). Set-up
 * happens on first use in ensure_init(); shutdown() stops the thread before it closes the
 * connections.
 */
#include "trayicon/trayicon_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app_controller.h"
#include "common/zorv_log.h"
#include "gui_clock.h"
#include "gui_ui_loop.h"
#include "trayicon/trayicon_linux_link.h"

extern char** environ;

// True for kClickWaitMs after a double click. A menu opening that is still waiting in
// try_open_tray() sees it and gives up.
std::atomic<bool> double_click_activated{false};

namespace Zorv::DBUS {

std::thread Connection::pump_thread_;
// Built by init() and kept after shutdown() with its connection pointers null, so late calls find
// null pointers and not a freed object.
std::unique_ptr<Connection> Connection::self_;
// Stays true after shutdown(); code that needs a working link has to look at torn_down_ or at the
// connection pointers as well.
std::atomic<bool> Connection::inited_{false};
// Serialises set-up and teardown, so shutdown() waits for a set-up that is under way.
std::mutex Connection::init_mutex_;
std::atomic<bool> Connection::stop_pumping_{false};
std::atomic<bool> Connection::torn_down_{false};
// The wanted icon, stored even while there is no link; init() and apply_tray_state() send whatever
// value is the latest.
std::atomic<int32_t> Connection::last_icon_id_{0};
std::atomic<bool> Connection::desired_visible_{true};
// Until start_linux_tray_frontend() sets this, owner changes and setters only record state and
// post no update.
std::atomic<bool> Connection::frontend_ready_{false};
// The extension's present owner has accepted the registration, the icon and the visibility. An
// owner change clears it, which makes the next update register again.
std::atomic<bool> Connection::service_alive_{false};
std::mutex Connection::shell_owner_mutex_;
std::string Connection::unregistered_shell_owner_;
// Set and compared on the signal thread, hence no lock. Empty while nobody owns the extension's
// name.
std::string Connection::extension_owner_;
// Time of a press that may become the first half of a double click; empty when the next press
// starts a new pair.
std::optional<int64_t> Connection::recorded_press_ns_;
// Held shared for the whole of a blocking call on shared_conn_ and exclusively by
// close_connections(), so a connection is not released under a running call.
std::shared_mutex Connection::conn_mutex_;

LinkSettings& Settings() {
    static LinkSettings settings{ZORV_TRAY_EXTENSION_UUID, ZORV_GNOME_EXTENSIONS_DIR, ZORV_RUNTIME_DIR_BASE};
    return settings;
}

namespace {

constexpr char kLogFile[] = "trayicon_linux";
constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
// The shell's unique bus name is appended: for owner ":1.23" the file is
// "zorvlink-gnome-tray-notice.:1.23".
constexpr char kMarkerName[] = "zorvlink-gnome-tray-notice.";

void Log(const char* function, const std::string& message) {
    GetLog()->WriteToLogFL(kLogFile, __LINE__, function, message.c_str());
}

int64_t MonotonicNs() {
    const Zorv::Clock::Reading now = Zorv::Clock::Monotonic();
    return now.sec * 1'000'000'000 + now.nsec;
}

// Real time of the machine, for the bound on a child process.
int64_t RealMonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345 ms. The cast makes the multiplication 64 bits wide whatever
    // the width of time_t.
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void PostTrayStateUpdate() {
    // Without a loop the request is dropped, but the wanted state stays in the atomics for a later
    // update. Posting twice does no harm, as each run reads the latest values.
    std::shared_ptr<Zorv::UiLoop> loop = Zorv::TrayController().uiLoop();
    if (loop)
        loop->post([] { Connection::apply_tray_state(); });
}

// Releases a message when it goes out of scope.
struct MessageRef {
    // May be null, so the result of a failed call can be held and tested without a special case.
    DBusMessage* message = nullptr;
    explicit MessageRef(DBusMessage* m) : message(m) {}
    ~MessageRef() {
        if (message != nullptr)
            dbus_message_unref(message);
    }
    MessageRef(const MessageRef&) = delete;
    MessageRef& operator=(const MessageRef&) = delete;
};

bool SameText(const char* a, const char* b) {
    // Null matches nothing, not even another null: libdbus getters return null for a header field
    // the message lacks.
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The signal thread has its match rules in place (or has given up on them).
struct PumpStartState {
    std::mutex mutex;
    std::condition_variable changed;
    // Goes from false to true once and never back; guarded by `mutex`.
    bool listening = false;
};

PumpStartState& PumpStart() {
    static PumpStartState state;
    return state;
}

// Wakes the signal thread for a stop request: it sleeps until the bus or
// this descriptor has something for it. -1 when none could be made; the
// thread then looks at the stop request every cycle.
int PumpWakeFd() {
    // Made once and kept for the life of the process. The counter holds a wake that comes before
    // the thread sleeps, so the next poll returns at once; non-blocking mode keeps the draining
    // read from hanging.
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

void WakePump() {
    // An eventfd takes writes of eight bytes, hence the 64-bit type.
    const uint64_t one = 1;
    if (PumpWakeFd() >= 0)
        while (::write(PumpWakeFd(), &one, sizeof one) < 0 && errno == EINTR) {
        }
}

// Blocks until the bus descriptor `busFd` can be read or the thread is woken
// (no time limit; with no wake descriptor or no bus descriptor at most one
// cycle), then lets the bus library read what came. False when the
// connection is gone.
bool AwaitTraffic(DBusConnection* connection, int busFd) {
    const int wakeFd = PumpWakeFd();
    // With one descriptor missing there is nothing to sleep on without limit; the bounded wait
    // lets the caller look at its stop flag again.
    if (busFd < 0 || wakeFd < 0)
        return dbus_connection_read_write(connection, kPumpCycleMs);
    pollfd ready[2] = {{busFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // An interrupted poll is no failure: `revents` keeps its zeros, the function returns true and
    // the caller goes round its loop.
    if (::poll(ready, 2, -1) < 0 && errno != EINTR)
        return dbus_connection_read_write(connection, kPumpCycleMs);
    // Drains the counter. Left readable, it would make every later poll return immediately.
    if (ready[1].revents != 0) {
        uint64_t count = 0;
        while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    // Any event counts, as poll also reports a hang-up or an error that was not asked for; the
    // read then finds out that the connection is gone. The zero timeout keeps it from blocking
    // after poll has done the waiting.
    return ready[0].revents == 0 || dbus_connection_read_write(connection, 0);
}

// --- the extension-enable command ------------------------------------------------------

enum class EnableResult { Ok, NotStarted, Failed };

// Waits for the child `pid` at most `ms`; its wait status, or nullopt when it
// did not end in time or the wait failed (`waitFailed`).
std::optional<int> WaitBounded(pid_t pid, int64_t ms, bool& waitFailed) {
    const int64_t deadline = RealMonotonicMs() + ms;
    // Negative where the kernel has no pidfd; the loop then sleeps in steps of 10 ms instead of
    // waiting for the exit itself.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    std::optional<int> result;
    for (;;) {
        int status = 0;
        // Asked before the time is checked, so a child that ends during the last wait is still
        // collected.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result = status;
            break;
        }
        // For example ECHILD, when the child has already been reaped elsewhere. Its pid may then
        // belong to another process, so the caller is told not to signal it.
        if (done < 0 && errno != EINTR) {
            waitFailed = true;
            break;
        }
        const int64_t left = deadline - RealMonotonicMs();
        if (left <= 0)
            break;
        if (pidfd >= 0) {
            // The pidfd becomes readable when the child ends, also when that happened between
            // waitpid and here, so no exit is missed.
            pollfd ready{pidfd, POLLIN, 0};
            ::poll(&ready, 1, int(left));
        } else {
            const timespec step{0, 10'000'000};
            ::nanosleep(&step, nullptr);
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return result;
}

// "bash -c 'gnome-extensions enable <UUID>'" in a process group of its own,
// waited for at most 10 s; a child still running then is killed with its
// group and reaped.
EnableResult RunEnableCommand() {
    const std::string command = "gnome-extensions enable " + Settings().extension_uuid;
    // argv wants pointers to writable characters, hence arrays and a string copy in place of
    // literals.
    char bash[] = "bash";
    char dashC[] = "-c";
    std::string line = command;
    char* const argv[] = {bash, dashC, line.data(), nullptr};

    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0)
        return EnableResult::NotStarted;
    // The child would otherwise inherit the signals blocked in the calling thread.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec; the default action is restored so that the
    // command ends on a broken pipe as usual.
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // Returns the error number itself and leaves errno out of it. Process group 0 in the
    // attributes makes the child's pid its group id as well.
    const int spawned = ::posix_spawnp(&pid, bash, nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0 || pid <= 0)
        return EnableResult::NotStarted;

    bool waitFailed = false;
    const std::optional<int> status = WaitBounded(pid, kEnableCommandWaitMs, waitFailed);
    // Death by a signal and a non-zero exit both count as Failed. A missing gnome-extensions lands
    // here too: bash itself starts and exits with 127, so the result is not NotStarted.
    if (status)
        return WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? EnableResult::Ok : EnableResult::Failed;
    // The time ran out. The negative pid reaches bash and whatever it started in the group, and
    // the blocking wait then reaps bash so that no zombie stays.
    if (!waitFailed) {
        ::kill(-pid, SIGKILL);
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }
    return EnableResult::Failed;
}

bool MetadataReadable() {
    const LinkSettings& settings = Settings();
    // extensions_dir has to end in "/", as nothing is put between it and the UUID: "/a/" and "b"
    // give "/a/b/metadata.json".
    const std::string path = settings.extensions_dir + settings.extension_uuid + "/metadata.json";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// --- the extension's methods --------------------------------------------------------------

struct MethodTexts {
    const char* method;
    const char* newFailed;
    const char* appendFailed;
    // Put before DBusErrorGuard::detail(), which brings its own ": "; replyContext is used where
    // there is a missing or odd reply and no error detail.
    std::string errorContext;
    const char* replyContext;
};

// Sends one call with a single argument and waits for the answer at most kExtensionCallTimeoutMs;
// every failure becomes a runtime_error. `value` is the address of a variable of the D-Bus type
// `type`, so for a string it is the address of the char pointer. The caller holds conn_mutex_
// while this runs.
void CallExtension(DBusConnection* connection, const MethodTexts& texts, int type, const void* value) {
    MessageRef call(dbus_message_new_method_call(kExtensionName, kExtensionPath, kExtensionInterface, texts.method));
    if (call.message == nullptr)
        throw std::runtime_error(texts.newFailed);
    if (!dbus_message_append_args(call.message, type, value, DBUS_TYPE_INVALID))
        throw std::runtime_error(texts.appendFailed);
    if (connection == nullptr)
        throw std::runtime_error(std::string(texts.replyContext) + ": null reply");
    DBusErrorGuard error;
    MessageRef reply(
        dbus_connection_send_with_reply_and_block(connection, call.message, kExtensionCallTimeoutMs, &error.error));
    if (error.set())
        throw std::runtime_error(texts.errorContext + error.detail());
    if (reply.message == nullptr)
        throw std::runtime_error(std::string(texts.replyContext) + ": null reply");
    // libdbus normally reports an error reply through `error`; this covers one that still arrives
    // as a message.
    if (dbus_message_get_type(reply.message) == DBUS_MESSAGE_TYPE_ERROR) {
        const char* name = dbus_message_get_error_name(reply.message);
        throw std::runtime_error(std::string(texts.replyContext) + " returned D-Bus error: " +
                                 (name != nullptr ? name : "unknown"));
    }
}

// One window call with the process id and the given further arguments on the
// shared session-bus connection, at most 500 ms; the answer is dropped.
void WindowCall(const char* method, const std::function<bool(DBusMessage*)>& append) {
    // Window calls go out only while the extension has accepted this client. The question itself
    // may start the set-up and so take time.
    if (!::tray_extension_places_windows())
        return;
    // Takes a reference of its own on the process's shared connection. The call therefore needs no
    // conn_mutex_, and the unref at the end gives back just this reference.
    DBusConnection* connection = dbus_bus_get(DBUS_BUS_SESSION, nullptr);
    if (connection == nullptr)
        return;
    // libdbus by default ends the process when a connection from dbus_bus_get is lost.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    MessageRef call(dbus_message_new_method_call(kExtensionName, kExtensionPath, kExtensionInterface, method));
    const dbus_int32_t pid = ::getpid();
    // The process id is appended first and the method's own arguments follow; when either step
    // fails, nothing is sent.
    if (call.message != nullptr && dbus_message_append_args(call.message, DBUS_TYPE_INT32, &pid, DBUS_TYPE_INVALID) &&
        append(call.message)) {
        MessageRef reply(
            dbus_connection_send_with_reply_and_block(connection, call.message, kWindowCallTimeoutMs, nullptr));
    }
    dbus_connection_unref(connection);
}

}  // namespace

std::string DBusErrorGuard::detail() const {
    // Starts with the separator so that it can follow a context directly, as in "SetIcon failed:
    // <name>: <message>". An error without texts reads ": unknown: no message".
    std::string out = ": ";
    out += error.name != nullptr ? error.name : "unknown";
    out += ": ";
    out += error.message != nullptr ? error.message : "no message";
    return out;
}

// --- the link object ----------------------------------------------------------------------

Connection::Connection() {
    try {
        DBusErrorGuard error;
        // The connection for blocking method calls, shared with other users of libdbus in this
        // process.
        shared_conn_ = dbus_bus_get(DBUS_BUS_SESSION, &error.error);
        if (error.set())
            throw std::runtime_error("dbus_bus_get(DBUS_BUS_SESSION) failed" + error.detail());
        if (shared_conn_ == nullptr)
            throw std::runtime_error("dbus_bus_get returned nullptr");
        dbus_connection_set_exit_on_disconnect(shared_conn_, FALSE);

        DBusErrorGuard signalError;
        // Private, because the signal thread takes messages off its queue itself; on the shared
        // connection it would also take those meant for others.
        signal_conn_ = dbus_bus_get_private(DBUS_BUS_SESSION, &signalError.error);
        if (signalError.set())
            throw std::runtime_error("signal_conn_ dbus_bus_get_private(DBUS_BUS_SESSION) failed" +
                                     signalError.detail());
        if (signal_conn_ == nullptr)
            throw std::runtime_error("signal_conn_ dbus_bus_get_private returned nullptr");
        dbus_connection_set_exit_on_disconnect(signal_conn_, FALSE);

        DBusErrorGuard activityError;
        // Supplies the unique name that call_register() gives the extension. The bus drops that
        // name when the connection closes, also when the process dies without unregistering.
        activity_conn_ = dbus_bus_get_private(DBUS_BUS_SESSION, &activityError.error);
        if (activityError.set())
            throw std::runtime_error("activity_conn_ dbus_bus_get_private(DBUS_BUS_SESSION) failed" +
                                     activityError.detail());
        if (activity_conn_ == nullptr)
            throw std::runtime_error("activity_conn_ dbus_bus_get_private returned nullptr");
        dbus_connection_set_exit_on_disconnect(activity_conn_, FALSE);

        const char* unique = dbus_bus_get_unique_name(activity_conn_);
        if (unique == nullptr || *unique == '\0')
            throw std::runtime_error("activity_conn_ session bus has no unique name");
        // Copied, as the returned text belongs to the connection.
        activity_name_ = unique;
    } catch (...) {
        // The object is not built: what was opened goes again.
        close_connections();
        throw;
    }
}

Connection::~Connection() {
    // Runs the same one-time teardown as an explicit call and does nothing when that has already
    // happened.
    trayicon_shutdown();
}

void Connection::close_connections() {
    // Waits until running calls have released their shared lock. Clearing each pointer makes a
    // second call harmless.
    std::unique_lock<std::shared_mutex> lock(conn_mutex_);
    if (signal_conn_ != nullptr) {
        // A private connection must be closed before its last reference goes. The shared one below
        // must not be closed by a user, so it is only unreferenced.
        dbus_connection_close(signal_conn_);
        dbus_connection_unref(signal_conn_);
        signal_conn_ = nullptr;
    }
    if (activity_conn_ != nullptr) {
        dbus_connection_close(activity_conn_);
        dbus_connection_unref(activity_conn_);
        activity_conn_ = nullptr;
    }
    if (shared_conn_ != nullptr) {
        dbus_connection_unref(shared_conn_);
        shared_conn_ = nullptr;
    }
}

// --- set-up ---------------------------------------------------------------------------------

bool Connection::init() {
    stop_pumping_ = false;

    // Blocks for up to the command's time limit, with init_mutex_ held by ensure_init(). A failure
    // does not stop the set-up: the extension may already be enabled, and the fallback needs the
    // link too.
    const EnableResult enable = RunEnableCommand();
    if (enable == EnableResult::Failed)
        Log("init", "GNOME: не удалось включить расширение трея");

    // Several threads use libdbus from here on, so its locking is set up before the first
    // connection is made.
    if (!dbus_threads_init_default()) {
        Log("init", "Error enabling dbus multithread");
        return false;
    }

    try {
        self_ = std::make_unique<Connection>();
    } catch (const std::exception& e) {
        Log("init", std::string("Connect dbus error: ") + e.what());
        self_.reset();
        return false;
    }

    // The extension's files are on disk but enabling it did not work. The shell is asked whether
    // it knows the extension at all; if not, its bus name is kept for take_session_notice().
    if (enable != EnableResult::Ok && MetadataReadable()) {
        const std::string& uuid = Settings().extension_uuid;
        const char* argument = uuid.c_str();
        MessageRef call(dbus_message_new_method_call(kShellExtensionsName, kShellExtensionsPath, kShellExtensionsName,
                                                     "GetExtensionInfo"));
        if (call.message != nullptr &&
            dbus_message_append_args(call.message, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID)) {
            DBusErrorGuard error;
            std::shared_lock<std::shared_mutex> lock(conn_mutex_);
            MessageRef reply(dbus_connection_send_with_reply_and_block(self_->shared_conn_, call.message,
                                                                       kShellCallTimeoutMs, &error.error));
            const std::string owner = reply.message != nullptr ? unloaded_extension_owner(reply.message) : "";
            if (!owner.empty()) {
                {
                    std::lock_guard<std::mutex> ownerLock(shell_owner_mutex_);
                    unregistered_shell_owner_ = owner;
                }
                Log("init", "GNOME не зарегистрировал новое расширение; нужен новый сеанс пользователя");
            }
        }
    }

    // Started only after self_ is set, as the thread reads its connection from there.
    pump_thread_ = std::thread(&Connection::pump_clicked_signals);
    // The registration may fail because the extension is not there yet: its
    // arrival is caught only once the signal thread's rules are in place.
    {
        std::unique_lock<std::mutex> lock(PumpStart().mutex);
        // The predicate covers a thread that was ready before this wait began. After a timeout the
        // registration is tried all the same.
        PumpStart().changed.wait_for(lock, std::chrono::milliseconds(kExtensionCallTimeoutMs),
                                     [] { return PumpStart().listening; });
    }

    try {
        // Registration comes before icon and visibility, and service_alive_ is set only when all
        // the calls have succeeded.
        call_register(true);
        call_set_icon(last_icon_id_.load());
        call_set_visible(desired_visible_.load());
        service_alive_ = true;
    } catch (const std::exception& e) {
        service_alive_ = false;
        Log("init", std::string("Tray extension not ready yet, will retry on NameOwnerChanged: ") + e.what());
    }
    // Success means that the link exists, not that the extension answered. When the extension
    // appears later, its owner change leads to apply_tray_state().
    return true;
}

bool Connection::ensure_init() {
    // The usual path after set-up takes no lock.
    if (inited_.load())
        return true;
    std::lock_guard<std::mutex> lock(init_mutex_);
    // Another thread may have finished the set-up while this one waited for the mutex.
    if (inited_.load())
        return true;
    if (torn_down_.load())
        return false;
    // Never tried at first: the first attempt goes ahead whatever the clock
    // reads.
    static std::optional<int64_t> last_try;
    const int64_t now = MonotonicNs();
    // Spaces out failed attempts: each one runs the enable command and may block for seconds, and
    // every tray call comes through here.
    if (last_try && now - *last_try <= kRetryGapNs)
        return false;
    // Noted before the attempt, so the gap counts from its start and the time the attempt takes is
    // part of it.
    last_try = now;
    inited_ = init();
    return inited_.load();
}

// Returns the shell's unique name when `reply` is an empty property map, meaning that the shell
// has no record of the extension. A map with entries, an error or an unexpected signature gives
// "".
std::string Connection::unloaded_extension_owner(DBusMessage* reply) {
    if (reply == nullptr || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
        return "";
    if (!SameText(dbus_message_get_signature(reply), "a{sv}"))
        return "";
    DBusMessageIter top;
    if (!dbus_message_iter_init(reply, &top))
        return "";
    DBusMessageIter entries;
    dbus_message_iter_recurse(&top, &entries);
    // Any entry at all means that the shell knows the extension, in whatever state.
    if (dbus_message_iter_get_arg_type(&entries) != DBUS_TYPE_INVALID)
        return "";
    // The unique name stands for this run of the shell: a restarted shell gets another one on the
    // same bus.
    const char* sender = dbus_message_get_sender(reply);
    if (sender == nullptr || !is_unique_name(sender))
        return "";
    return sender;
}

// ":1.42" passes; "1.42" lacks the colon, ":" is too short and ":1/2" has a character outside the
// set. Since "/" is refused, the name stays a single path component in take_session_notice(). 255
// is the D-Bus limit for names.
bool Connection::is_unique_name(const std::string& name) {
    if (name.size() < 2 || name.size() > 255 || name[0] != ':')
        return false;
    for (size_t i = 1; i < name.size(); ++i) {
        const char c = name[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// --- bus queries and the extension's methods ------------------------------------------------

bool Connection::name_owned(const char* name) {
    // Taken here and in the call_ methods, so none of them may be called by a thread that already
    // holds conn_mutex_.
    std::shared_lock<std::shared_mutex> lock(conn_mutex_);
    if (!self_ || self_->shared_conn_ == nullptr)
        return false;
    // A failed query also reads as "not owned", because no error is collected.
    return dbus_bus_name_has_owner(self_->shared_conn_, name, nullptr);
}

bool Connection::own_sni_registered() {
    return sni_registered_for(::getpid());
}

bool Connection::is_own_item_name(const char* name, pid_t pid) {
    // The closing "-" keeps pids apart: for pid 12 the prefix ends in "12-", which matches an item
    // "12-1" but not "123-1".
    const std::string prefix = std::string(kItemNamePrefix) + std::to_string(pid) + "-";
    return name != nullptr && std::strncmp(name, prefix.c_str(), prefix.size()) == 0;
}

// Answers true whenever the list cannot be had or read. apply_tray_state() then holds back the
// registration, and so avoids showing two icons.
bool Connection::sni_registered_for(pid_t pid) {
    std::shared_lock<std::shared_mutex> lock(conn_mutex_);
    if (!self_ || self_->shared_conn_ == nullptr)
        return true;
    MessageRef call(dbus_message_new_method_call(kBusName, kBusPath, kBusName, "ListNames"));
    if (call.message == nullptr)
        return true;
    MessageRef reply(
        dbus_connection_send_with_reply_and_block(self_->shared_conn_, call.message, kListNamesTimeoutMs, nullptr));
    // The signature is checked first because the loop below reads the elements as strings.
    if (reply.message == nullptr || !SameText(dbus_message_get_signature(reply.message), "as"))
        return true;
    DBusMessageIter top;
    if (!dbus_message_iter_init(reply.message, &top))
        return true;
    DBusMessageIter names;
    dbus_message_iter_recurse(&top, &names);
    while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
        const char* name = nullptr;
        dbus_message_iter_get_basic(&names, &name);
        if (is_own_item_name(name, pid))
            return true;
        dbus_message_iter_next(&names);
    }
    return false;
}

// Registers or unregisters this client under the unique name of activity_conn_. Throws on failure,
// also when there is no connection.
void Connection::call_register(bool reg) {
    std::shared_lock<std::shared_mutex> lock(conn_mutex_);
    const char* name = self_ ? self_->activity_name_.c_str() : "";
    CallExtension(self_ ? self_->shared_conn_ : nullptr,
                  {reg ? "RegisterClient" : "UnregisterClient", "dbus_message_new_method_call(RegisterClient/UnregisterClient) failed",
                   "dbus_message_append_args(string) failed (OOM?)",
                   std::string("call_register ") + (reg ? "1" : "0") + " failed", "call_register"},
                  DBUS_TYPE_STRING, &name);
}

void Connection::call_set_icon(int icon_id) {
    std::shared_lock<std::shared_mutex> lock(conn_mutex_);
    // libdbus reads the argument through its address, so the variable must have exactly the D-Bus
    // type.
    const dbus_int32_t value = icon_id;
    CallExtension(self_ ? self_->shared_conn_ : nullptr,
                  {"SetIcon", "dbus_message_new_method_call(SetIcon) failed",
                   "dbus_message_append_args(int32) failed (OOM?)", "SetIcon failed", "SetIcon"},
                  DBUS_TYPE_INT32, &value);
}

void Connection::call_set_visible(bool visible) {
    std::shared_lock<std::shared_mutex> lock(conn_mutex_);
    // dbus_bool_t is 32 bits wide; the address of a C++ bool would make libdbus read past it.
    const dbus_bool_t value = visible ? TRUE : FALSE;
    CallExtension(self_ ? self_->shared_conn_ : nullptr,
                  {"SetVisible", "dbus_message_new_method_call(SetVisible) failed",
                   "dbus_message_append_args(bool) failed (OOM?)", "SetVisible failed", "SetVisible"},
                  DBUS_TYPE_BOOLEAN, &value);
}

// --- the signal thread ----------------------------------------------------------------------

void Connection::add_clicked_match() {
    DBusConnection* connection = self_ ? self_->signal_conn_ : nullptr;
    if (connection == nullptr)
        throw std::runtime_error("dbus_bus_add_match(Clicked) failed: unknown: no connection");
    DBusErrorGuard clicked;
    // With an error to fill in, libdbus waits for the bus to answer, so the rule is active or has
    // failed when this returns.
    dbus_bus_add_match(connection, kClickedRule, &clicked.error);
    if (clicked.set())
        throw std::runtime_error("dbus_bus_add_match(Clicked) failed" + clicked.detail());
    DBusErrorGuard owners;
    dbus_bus_add_match(connection, kNameOwnerChangedRule, &owners.error);
    if (owners.set())
        throw std::runtime_error("dbus_bus_add_match(NameOwnerChanged) failed" + owners.detail());
    dbus_connection_flush(connection);
}

namespace {

// The unique name that owns `name` now, asked on `connection`; "" when none.
std::string CurrentOwner(DBusConnection* connection, const char* name) {
    MessageRef call(dbus_message_new_method_call(kBusName, kBusPath, kBusName, "GetNameOwner"));
    if (call.message == nullptr ||
        !dbus_message_append_args(call.message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
        return "";
    // A name without an owner is answered with an error, which leaves the reply null and gives "".
    MessageRef reply(dbus_connection_send_with_reply_and_block(connection, call.message, kExtensionCallTimeoutMs,
                                                               nullptr));
    const char* owner = nullptr;
    if (reply.message == nullptr ||
        !dbus_message_get_args(reply.message, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) ||
        owner == nullptr)
        return "";
    // The text belongs to the reply; the returned string is a copy made before the reply is
    // released.
    return owner;
}

}  // namespace

void Connection::pump_clicked_signals() {
    struct Started {
        // Lets init() go on however the block below is left, including the early return when the
        // rules cannot be added.
        ~Started() {
            {
                std::lock_guard<std::mutex> lock(PumpStart().mutex);
                PumpStart().listening = true;
            }
            PumpStart().changed.notify_all();
        }
    };
    // Used without conn_mutex_: shutdown() joins this thread before it closes the connections.
    DBusConnection* connection = self_->signal_conn_;
    {
        const Started started;
        try {
            add_clicked_match();
        } catch (const std::exception& e) {
            Log("pump_clicked_signals", std::string("Tray signals are not read: ") + e.what());
            return;
        }
        recorded_press_ns_.reset();
        // The match rules are in place: every later change of the owner
        // arrives as a signal.
        extension_owner_ = CurrentOwner(connection, kExtensionName);
    }

    int busFd = -1;
    // Without a descriptor AwaitTraffic() falls back to bounded waits.
    if (!dbus_connection_get_unix_fd(connection, &busFd))
        busFd = -1;
    // Each pass either handles one queued message or waits for traffic; a stop request is noticed
    // at the next pass, after the wake-up.
    while (!stop_pumping_.load() && self_) {
        // Messages read meanwhile (while the match rules were added) come
        // first; the thread sleeps only on an empty queue.
        DBusMessage* message = dbus_connection_pop_message(connection);
        if (message == nullptr) {
            // On a closed connection this returns at once, every time.
            if (!AwaitTraffic(connection, busFd) || !dbus_connection_get_is_connected(connection)) {
                Log("pump_clicked_signals", "Tray signal connection closed, tray signals are no longer read");
                return;
            }
            continue;
        }
        const bool open = handle_message(message);
        dbus_message_unref(message);
        if (!open) {
            Log("pump_clicked_signals", "Tray signal connection closed, tray signals are no longer read");
            return;
        }
    }
}

// Returns false only when the connection has ended; messages that are malformed, foreign or of no
// interest are dropped with true.
bool Connection::handle_message(DBusMessage* message) {
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL)
        return true;
    // libdbus puts this signal in the queue itself when the connection drops; it does not come
    // over the bus.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected") &&
        SameText(dbus_message_get_path(message), DBUS_PATH_LOCAL))
        return false;

    if (dbus_message_is_signal(message, kExtensionInterface, "Clicked")) {
        // Signals sent to one of our names pass no match rule: only the
        // extension's owner, on its path, is heard.
        if (extension_owner_.empty() || !SameText(dbus_message_get_sender(message), extension_owner_.c_str()) ||
            !SameText(dbus_message_get_path(message), kExtensionPath))
            return true;
        DBusErrorGuard error;
        dbus_int32_t kind = 0, x = 0, y = 0;
        // Reading the arguments accepts further ones after the three integers; the signature check
        // refuses those.
        if (!dbus_message_get_args(message, &error.error, DBUS_TYPE_INT32, &kind, DBUS_TYPE_INT32, &x,
                                   DBUS_TYPE_INT32, &y, DBUS_TYPE_INVALID) ||
            !SameText(dbus_message_get_signature(message), "iii")) {
            std::fprintf(stderr, "Failed to parse Clicked signal: %s\n",
                         error.set() && error.error.message != nullptr ? error.error.message : "unknown");
            return true;
        }
        on_clicked(kind, x, y);
        return true;
    }

    if (dbus_message_is_signal(message, kBusName, "NameOwnerChanged")) {
        // Only the bus itself announces owner changes; another sender could make up the signal.
        if (!SameText(dbus_message_get_sender(message), kBusName) ||
            !SameText(dbus_message_get_path(message), kBusPath))
            return true;
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                   DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID))
            return true;
        const bool extension = std::strcmp(name, kExtensionName) == 0;
        // The names that decide which frontend shows the icon: the extension, the watcher the
        // fallback needs and this process's own items, whose leaving lets a handover go on.
        if (!extension && std::strcmp(name, kWatcherName) != 0 && !is_own_item_name(name, ::getpid()))
            return true;
        if (extension) {
            // Empty when the name was given up, after which Clicked signals are refused. A new
            // owner knows nothing of this client yet, so the registration counts as lost either
            // way.
            extension_owner_ = newOwner;
            service_alive_ = false;
        }
        if (frontend_ready_.load())
            PostTrayStateUpdate();
    }
    return true;
}

void Connection::on_clicked(int32_t kind, int32_t x, int32_t y) {
    try {
        if (kind == kClickedTrayMenu) {
            // On a thread of its own because try_open_tray() sleeps first; the signal thread has
            // to stay free to read the second press of a double click.
            std::thread(try_open_tray, float(x), float(y)).detach();
        } else if (kind == kClickedPress) {
            const int64_t now = MonotonicNs();
            // A second press within kDoubleClickNs completes the pair. A later one becomes the
            // first press of a new pair.
            if (recorded_press_ns_ && now - *recorded_press_ns_ <= kDoubleClickNs) {
                // Set before the window is shown, so that a menu opening whose wait ends meanwhile
                // is already held back.
                double_click_activated = true;
                Zorv::TrayController().showMainWindow();
                std::thread([] {
                    Zorv::Clock::SleepMs(kClickWaitMs);
                    double_click_activated = false;
                }).detach();
                // A third quick press thus starts a new pair and does not count as another double
                // click.
                recorded_press_ns_.reset();
            } else {
                recorded_press_ns_ = now;
            }
        }
    } catch (const std::system_error&) {
        // No thread could be started: the click is lost.
    }
}

// --- the tray state -------------------------------------------------------------------------

bool Connection::request_tray_state() {
    if (!ensure_init())
        return false;
    if (frontend_ready_.load())
        PostTrayStateUpdate();
    if (!self_)
        return false;
    if (name_owned(kExtensionName))
        return true;
    return name_owned(kWatcherName);
}

// Brings the frontends in line with the stored icon and visibility; safe to repeat, as it reads
// everything afresh. The extension takes precedence, and the fallback is shown only when the
// extension is absent and a watcher is present.
void Connection::apply_tray_state() {
    if (!self_ || stop_pumping_.load())
        return;
    const int icon = last_icon_id_.load();
    const bool visible = desired_visible_.load();
    if (!name_owned(kExtensionName)) {
        service_alive_ = false;
        update_linux_tray_fallback(icon, visible && name_owned(kWatcherName));
        return;
    }
    // The fallback goes first, so that the icon does not appear twice during the handover.
    update_linux_tray_fallback(icon, false);
    // The fallback's item leaving the bus is a name change: it posts the
    // next update.
    if (!service_alive_.load() && own_sni_registered())
        return;
    try {
        // While the registration holds, only icon and visibility are sent again.
        if (!service_alive_.load())
            call_register(true);
        call_set_icon(icon);
        call_set_visible(visible);
        service_alive_ = true;
    } catch (const std::exception& e) {
        // The next update will start again with the registration.
        service_alive_ = false;
        Log("apply_tray_state", std::string("Tray handoff failed: ") + e.what());
    }
}

// True when the user should be told that a new session is needed. The marker file limits this to
// once for each run of the shell, across processes of the same user.
bool Connection::take_session_notice() {
    if (!ensure_init())
        return false;
    // An extension that answers needs no notice.
    if (service_alive_.load())
        return false;
    std::string owner;
    {
        std::lock_guard<std::mutex> lock(shell_owner_mutex_);
        owner = unregistered_shell_owner_;
    }
    // Only a unique bus name becomes part of the file name.
    if (owner.empty() || !is_unique_name(owner))
        return false;
    // runtime_dir ends in "/" and the user id follows directly: for user 1000 and owner ":1.23"
    // the path ends in "1000/zorvlink-gnome-tray-notice.:1.23".
    const std::string path =
        Settings().runtime_dir + std::to_string(::getuid()) + "/" + kMarkerName + owner;
    // O_EXCL makes testing and creating one step, so of several simultaneous callers just one gets
    // the descriptor.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // An existing marker means that the notice was already taken. On any other failure, such as a
    // missing directory, the notice is given, though it may then come again.
    return errno != EEXIST;
}

// --- teardown -------------------------------------------------------------------------------

void Connection::shutdown() {
    std::lock_guard<std::mutex> lock(init_mutex_);
    // Set for good: ensure_init() starts no new set-up after this, and a second call ends here.
    if (torn_down_.exchange(true))
        return;
    // The flag comes before the wake-up; a thread woken first could find it still false and go
    // back to sleep.
    stop_pumping_ = true;
    WakePump();
    if (pump_thread_.joinable())
        pump_thread_.join();
    Connection* link = self_.get();
    if (link == nullptr)
        return;
    // With no owner there is nobody to tell, and the calls would only cost time.
    if (link->shared_conn_ != nullptr && inited_.load() && name_owned(kExtensionName)) {
        try {
            call_set_visible(false);
        } catch (const std::exception& e) {
            Log("~Connection", std::string("Hide icon error: ") + e.what());
        }
        // Tried on its own, so that a failure to hide the icon does not keep the client
        // registered.
        try {
            call_register(false);
        } catch (const std::exception& e) {
            Log("~Connection", std::string("Unregister error: ") + e.what());
        }
    }
    link->close_connections();
}

}  // namespace Zorv::DBUS

// --- the C interface and the other free functions --------------------------------------------

using Zorv::DBUS::Connection;

int trayicon_init() {
    return Connection::ensure_init() ? 0 : -1;
}

int set_tray_icon(int iconId) {
    // Stored before the link is needed: when the call returns -1, a later set-up or update still
    // sends this icon.
    Connection::last_icon_id_ = iconId;
    return Connection::request_tray_state() ? 0 : -1;
}

int set_tray_icon_visible(bool visible) {
    Connection::desired_visible_ = visible;
    return Connection::request_tray_state() ? 0 : -1;
}

int set_tray_icon_tooltip(const char*) {
    // Accepted and ignored; 0 tells the caller that nothing went wrong.
    return 0;
}

int trayicon_notify(const char*, const char*, int, int) {
    return 0;
}

bool start_linux_tray_frontend() {
    // Comes before frontend_ready_, since from then on a posted update may reach the fallback.
    prepare_linux_tray_fallback();
    // Must precede the request, which posts an update only when this is set.
    Connection::frontend_ready_ = true;
    return Connection::request_tray_state();
}

bool linux_tray_fallback_available() {
    if (!Connection::ensure_init())
        return false;
    return Connection::name_owned(Zorv::DBUS::kWatcherName);
}

bool take_tray_extension_session_notice() {
    return Connection::take_session_notice();
}

void activate_window(const char* title) {
    Zorv::DBUS::WindowCall("ActivateWindow", [title](DBusMessage* call) {
        // A null title is left out, and the call then carries the process id alone. The pointer is
        // used only during this call.
        return title == nullptr || dbus_message_append_args(call, DBUS_TYPE_STRING, &title, DBUS_TYPE_INVALID);
    });
}

void prepare_window_at_tray(bool menu) {
    Zorv::DBUS::WindowCall(menu ? "PrepareTrayMenu" : "PrepareWindowAtTray", [](DBusMessage*) { return true; });
}

bool tray_extension_places_windows() {
    // ensure_init() still returns true after the teardown of a working link, hence the separate
    // look at torn_down_.
    return Connection::ensure_init() && Connection::service_alive_.load() && !Connection::torn_down_.load();
}

void activate_application(bool window_hidden) {
    Zorv::DBUS::WindowCall("ActivateApplication", [window_hidden](DBusMessage* call) {
        const dbus_bool_t hidden = window_hidden ? TRUE : FALSE;
        return dbus_message_append_args(call, DBUS_TYPE_BOOLEAN, &hidden, DBUS_TYPE_INVALID) != 0;
    });
}

namespace {

// Truncation toward zero; what lies beyond int's range (as a large position
// of a Clicked signal does once it is a float) is clamped, not-a-number is 0.
int PositionOf(float value) {
    if (std::isnan(value))
        return 0;
    // As a float this constant is 2147483648, one above INT_MAX, so ">=" is needed. The next lower
    // float, 2147483520, fits an int; converting a value out of range would be undefined.
    if (value >= 2147483647.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return int(value);
}

}  // namespace

void try_open_tray(float x, float y) {
    // Blocks the calling thread, so it belongs on a thread of its own. A double click during this
    // wait sets the flag, which stays set for the same length of time and so is still seen when
    // the wait ends.
    Zorv::Clock::SleepMs(Zorv::DBUS::kClickWaitMs);
    if (double_click_activated.load())
        return;
    activate_tray_menu(x, y);
}

void activate_tray_menu(float x, float y) {
    Zorv::TrayController().showTrayMenu(PositionOf(x), PositionOf(y));
}

void trayicon_shutdown() {
    Connection::shutdown();
}
