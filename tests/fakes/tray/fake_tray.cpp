/*
 * Replaces the tray functions with ones that only remember how they were called. A recorded
 * function builds a Call with Make, MakeFlag or MakeWindowCall and passes it to Record, which
 * stamps it, journals it and appends it to one log for the process. The test's side reads that log
 * through Calls(), which first runs the settle function and then hands out a copy. Preset answers
 * are atomics outside the log's lock, and the icon hold has a lock of its own. Since all this
 * state outlives a single test, Reset has to run between tests.
 */
#include "fake_tray.h"

#include "trayicon/trayicon_linux.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace zorv_test::tray {

namespace {

std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<Call>& Log() {
    static std::vector<Call> calls;
    return calls;
}

std::atomic<bool> sessionNotice{false};
std::atomic<bool> fallbackAvailable{false};
std::atomic<int> initAnswer{0};
std::atomic<int> iconAnswer{0};
std::atomic<bool> extensionPlaces{false};

// Read and replaced under Mutex(), but called on a copy after the lock is released.
std::function<bool()>& WindowProbe() {
    static std::function<bool()> probe;
    return probe;
}

// Guarded by Mutex().
std::function<void()>& Settle() {
    static std::function<void()> settle;
    return settle;
}

// The hold of set_tray_icon, under its own lock: a held call waits on it
// while the calls stay readable.
std::mutex& HoldMutex() {
    static std::mutex mutex;
    return mutex;
}
std::condition_variable& HoldChanged() {
    static std::condition_variable changed;
    return changed;
}
bool held = false;     // guarded by HoldMutex()
int heldIcons = 0;     // guarded by HoldMutex()

// Returns at once when nothing is held. Otherwise the call counts itself in heldIcons, sleeps
// until ReleaseIcons clears the flag, and counts itself out again.
void WaitWhileHeld() {
    std::unique_lock<std::mutex> lock(HoldMutex());
    if (!held)
        return;
    ++heldIcons;
    // Wakes WaitForHeldIcon, which waits on the same condition variable for heldIcons to rise
    // above 0.
    HoldChanged().notify_all();
    // The wait gives up HoldMutex() while it sleeps, so ReleaseIcons and HeldIcons can still get
    // in.
    HoldChanged().wait(lock, [] { return !held; });
    --heldIcons;
    HoldChanged().notify_all();
}

// Copies the function under the lock and runs it after unlocking. It may drive code that calls the
// fakes, and Record would then block for ever on the non-recursive Mutex() if it were still held
// here.
void RunSettle() {
    std::function<void()> settle;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        settle = Settle();
    }
    if (settle)
        settle();
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes are negative and would pass the test for control
        // characters without this cast.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            // Six characters of escape and the terminating zero fit in 8 bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// One JSON line per call in $ZORV_TRAY_JOURNAL, for tests that watch a
// program from outside.
void Journal(const Call& call) {
    const char* path = std::getenv("ZORV_TRAY_JOURNAL");
    if (path == nullptr || *path == '\0')
        return;
    // Indexed by Call::Kind, so the order must follow the enum; a new kind needs its name at the
    // same position.
    static const char* const names[] = {"icon",     "tooltip",        "frontendStart",      "fallbackShutdown",
                                        "notify",   "init",           "visible",            "shutdown",
                                        "activateWindow", "prepareWindowAtTray", "activateApplication"};
    std::string line = "{\"call\": \"" + std::string(names[call.kind]) + "\"";
    if (call.kind == Call::Icon)
        line += ", \"icon\": " + std::to_string(call.icon);
    if (call.kind == Call::Tooltip)
        line += ", \"tooltip\": " + JsonText(call.tooltip);
    if (call.kind == Call::Notify)
        line += ", \"title\": " + JsonText(call.title) + ", \"text\": " + JsonText(call.text) +
                ", \"type\": " + std::to_string(call.type) + ", \"ms\": " + std::to_string(call.milliseconds);
    if (call.kind == Call::Visible || call.kind == Call::PrepareWindowAtTray || call.kind == Call::ActivateApplication)
        line += std::string(", \"flag\": ") + (call.flag ? "true" : "false");
    if (call.kind == Call::ActivateWindow)
        line += ", \"title\": " + (call.hasTitle ? JsonText(call.title) : std::string("null"));
    line += "}\n";
    // Opened for appending and closed again for each call, so another process can read the line as
    // soon as the call is recorded. If the file can't be opened, the line is dropped and the call
    // still goes to the log.
    if (FILE* file = std::fopen(path, "a")) {
        std::fputs(line.c_str(), file);
        std::fclose(file);
    }
}

Call Make(Call::Kind kind, int icon = -1, std::string tooltip = {}) {
    Call call{};
    call.kind = kind;
    call.icon = icon;
    call.tooltip = std::move(tooltip);
    return call;
}

Call MakeFlag(Call::Kind kind, bool flag) {
    Call call = Make(kind);
    call.flag = flag;
    return call;
}

// A window call, with the window's visibility when the test asks for it. The
// probe runs outside the lock: it may look at the window.
Call MakeWindowCall(Call::Kind kind, bool flag) {
    Call call = MakeFlag(kind, flag);
    std::function<bool()> probe;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        probe = WindowProbe();
    }
    call.windowVisible = probe ? probe() : false;
    return call;
}

// The time is taken before waiting for the lock, so it tells when the call came in, not when it
// got its turn. Journal runs under the same lock as the append, which keeps the file and the log
// in the same order across threads.
void Record(Call call) {
    call.at = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(Mutex());
    // Must come before the push_back, which moves the strings out of the call.
    Journal(call);
    Log().push_back(std::move(call));
}

}  // namespace

// Settling comes before the lock is taken, so calls it sets off are already in the copy.
std::vector<Call> Calls() {
    RunSettle();
    std::lock_guard<std::mutex> lock(Mutex());
    return Log();
}

// Filters Calls(), as the other readers here do, so each read runs the settle function once more.
std::vector<int> Icons() {
    std::vector<int> out;
    for (const Call& call : Calls())
        if (call.kind == Call::Icon)
            out.push_back(call.icon);
    return out;
}

std::vector<std::string> Tooltips() {
    std::vector<std::string> out;
    for (const Call& call : Calls())
        if (call.kind == Call::Tooltip)
            out.push_back(call.tooltip);
    return out;
}

std::vector<Call> CallsOf(Call::Kind kind) {
    std::vector<Call> out;
    for (const Call& call : Calls())
        if (call.kind == kind)
            out.push_back(call);
    return out;
}

std::vector<Call> Notifications() {
    return CallsOf(Call::Notify);
}

int LastIcon() {
    const std::vector<int> icons = Icons();
    return icons.empty() ? -1 : icons.back();
}

int Count(Call::Kind kind) {
    int count = 0;
    for (const Call& call : Calls())
        count += call.kind == kind ? 1 : 0;
    return count;
}

void SetSessionNotice(bool pending) {
    sessionNotice.store(pending);
}

void SetFallbackAvailable(bool available) {
    fallbackAvailable.store(available);
}

void SetInitAnswer(int answer) {
    initAnswer.store(answer);
}

void SetIconAnswer(int answer) {
    iconAnswer.store(answer);
}

void SetExtensionPlacesWindows(bool places) {
    extensionPlaces.store(places);
}

void SetWindowProbe(std::function<bool()> probe) {
    std::lock_guard<std::mutex> lock(Mutex());
    WindowProbe() = std::move(probe);
}

void SetSettle(std::function<void()> settle) {
    std::lock_guard<std::mutex> lock(Mutex());
    Settle() = std::move(settle);
}

void HoldIcons() {
    std::lock_guard<std::mutex> lock(HoldMutex());
    held = true;
}

// Clears the flag under the lock and wakes all waiters, so several held calls go on together.
void ReleaseIcons() {
    std::lock_guard<std::mutex> lock(HoldMutex());
    held = false;
    HoldChanged().notify_all();
}

int HeldIcons() {
    std::lock_guard<std::mutex> lock(HoldMutex());
    return heldIcons;
}

bool WaitForHeldIcon(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(HoldMutex());
    return HoldChanged().wait_for(lock, limit, [] { return heldIcons > 0; });
}

// The hold is released first: the settle function may wait for a thread that is stuck in
// set_tray_icon. Settling comes before the clearing, so calls it sets off are forgotten too.
// heldIcons isn't touched, as each released call takes itself off the count.
void Reset() {
    ReleaseIcons();
    RunSettle();
    std::lock_guard<std::mutex> lock(Mutex());
    Log().clear();
    WindowProbe() = nullptr;
    sessionNotice.store(false);
    fallbackAvailable.store(false);
    initAnswer.store(0);
    iconAnswer.store(0);
    extensionPlaces.store(false);
}

}  // namespace zorv_test::tray

int trayicon_init() {
    zorv_test::tray::Record(zorv_test::tray::Make(zorv_test::tray::Call::Init));
    return zorv_test::tray::initAnswer.load();
}

// Recorded before the wait, so a test sees the call while it is held. The answer is read after the
// wait, so a SetIconAnswer made during the hold counts for the held call.
int set_tray_icon(int iconId) {
    zorv_test::tray::Record(zorv_test::tray::Make(zorv_test::tray::Call::Icon, iconId));
    zorv_test::tray::WaitWhileHeld();
    return zorv_test::tray::iconAnswer.load();
}

// A null text is logged as an empty one, so the log doesn't tell the two apart.
int set_tray_icon_tooltip(const char* text) {
    zorv_test::tray::Record(zorv_test::tray::Make(zorv_test::tray::Call::Tooltip, -1, text != nullptr ? text : ""));
    return 0;
}

int trayicon_notify(const char* title, const char* text, int type, int milliseconds) {
    zorv_test::tray::Call call = zorv_test::tray::Make(zorv_test::tray::Call::Notify);
    call.title = title != nullptr ? title : "";
    call.text = text != nullptr ? text : "";
    call.type = type;
    call.milliseconds = milliseconds;
    zorv_test::tray::Record(std::move(call));
    return 0;
}

// Shares its answer with set_tray_icon, but the hold doesn't apply to it.
int set_tray_icon_visible(bool visible) {
    zorv_test::tray::Record(zorv_test::tray::MakeFlag(zorv_test::tray::Call::Visible, visible));
    return zorv_test::tray::iconAnswer.load();
}

// Succeeds only while the icon answer is 0; SetIconAnswer(-1), for example, makes the start fail
// as well.
bool start_linux_tray_frontend() {
    zorv_test::tray::Record(zorv_test::tray::Make(zorv_test::tray::Call::FrontendStart));
    return zorv_test::tray::iconAnswer.load() == 0;
}

void trayicon_shutdown() {
    zorv_test::tray::Record(zorv_test::tray::Make(zorv_test::tray::Call::Shutdown));
}

// hasTitle keeps a null title apart from an empty one, and the journal writes null for the former.
// The flag has no meaning for this kind and stays false.
void activate_window(const char* title) {
    zorv_test::tray::Call call = zorv_test::tray::MakeWindowCall(zorv_test::tray::Call::ActivateWindow, false);
    call.hasTitle = title != nullptr;
    call.title = title != nullptr ? title : "";
    zorv_test::tray::Record(std::move(call));
}

void prepare_window_at_tray(bool menu) {
    zorv_test::tray::Record(zorv_test::tray::MakeWindowCall(zorv_test::tray::Call::PrepareWindowAtTray, menu));
}

bool tray_extension_places_windows() {
    return zorv_test::tray::extensionPlaces.load();
}

void activate_application(bool window_hidden) {
    zorv_test::tray::Record(
        zorv_test::tray::MakeWindowCall(zorv_test::tray::Call::ActivateApplication, window_hidden));
}

void shutdown_linux_tray_fallback() {
    zorv_test::tray::Record(zorv_test::tray::Make(zorv_test::tray::Call::FallbackShutdown));
}

// Reads and clears in one atomic step, so of several threads asking at once only one gets the
// pending notice.
bool take_tray_extension_session_notice() {
    return zorv_test::tray::sessionNotice.exchange(false);
}

bool linux_tray_fallback_available() {
    return zorv_test::tray::fallbackAvailable.load();
}
