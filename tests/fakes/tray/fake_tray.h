// Recording stand-ins for the tray frontend's functions (trayicon_init,
// set_tray_icon, set_tray_icon_visible, set_tray_icon_tooltip,
// start_linux_tray_frontend, shutdown_linux_tray_fallback, trayicon_notify,
// trayicon_shutdown, and the window calls activate_window,
// prepare_window_at_tray and activate_application): every call is kept, in
// order, with its time; set_tray_icon can be held, as by a stalled bus.
// take_tray_extension_session_notice, linux_tray_fallback_available,
// trayicon_init and set_tray_icon give the answers the test sets (0 unless
// set); tray_extension_places_windows answers what the test sets (false, the
// fallback tray, unless set) and is not recorded. When the environment variable ZORV_TRAY_JOURNAL names a file, every
// call is also appended there as one JSON line:
//   {"call": "icon", "icon": 0}   {"call": "notify", "title": ..., "text": ..., "type": 1, "ms": 10000}
//   {"call": "shutdown"}   {"call": "prepareWindowAtTray", "flag": true}   {"call": "activateWindow", "title": null}
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zorv_test::tray {

struct Call {
    enum Kind {
        Icon,
        Tooltip,
        FrontendStart,
        FallbackShutdown,
        Notify,
        Init,
        Visible,
        Shutdown,
        ActivateWindow,
        PrepareWindowAtTray,
        ActivateApplication
    } kind;
    int icon = -1;        // for Icon
    // For Visible, PrepareWindowAtTray (menu) and ActivateApplication
    // (window_hidden).
    bool flag = false;
    // For the window calls (ActivateWindow, PrepareWindowAtTray,
    // ActivateApplication): what the window probe answered at the call,
    // false without a probe.
    bool windowVisible = false;
    // For ActivateWindow: whether a title came (it is in `title`).
    bool hasTitle = false;
    std::string tooltip;  // for Tooltip
    std::chrono::steady_clock::time_point at;
    // For Notify: the title, the text, the type and the time to show.
    std::string title;
    std::string text;
    int type = 0;
    int milliseconds = 0;
};

// A copy of every call so far.
std::vector<Call> Calls();
// Only the icon ids, in order.
std::vector<int> Icons();
// Only the tooltips, in order.
std::vector<std::string> Tooltips();
// Only the notifications, in order.
std::vector<Call> Notifications();
// Only the calls of one kind, in order.
std::vector<Call> CallsOf(Call::Kind kind);
// The last icon id (-1 when none).
int LastIcon();
// How many calls of that kind so far.
int Count(Call::Kind kind);
// take_tray_extension_session_notice gives `pending` once, then false.
void SetSessionNotice(bool pending);
// The answer of linux_tray_fallback_available.
void SetFallbackAvailable(bool available);
// The answers of trayicon_init and set_tray_icon.
void SetInitAnswer(int answer);
void SetIconAnswer(int answer);
// The answer of tray_extension_places_windows.
void SetExtensionPlacesWindows(bool places);
// Asked at every window call whether the test's window is visible then
// (Call::windowVisible); an empty function removes it. On the calling thread.
void SetWindowProbe(std::function<bool()> probe);
// Run (on the reading thread) before the calls are read and before Reset,
// so the test can first bring the code under test to rest, e.g. let it hand
// over what it decided; an empty function removes it. Reset keeps it.
void SetSettle(std::function<void()> settle);
// A frontend stalled on its bus: while held, set_tray_icon keeps its call,
// then waits until released before it answers.
void HoldIcons();
void ReleaseIcons();
// set_tray_icon calls waiting on the hold now.
int HeldIcons();
// Waits until a set_tray_icon call waits on the hold, at most `limit`;
// whether one does.
bool WaitForHeldIcon(std::chrono::milliseconds limit = std::chrono::seconds(10));
// Lets a held call go, then forgets the calls, the answers and the probe.
void Reset();

}  // namespace zorv_test::tray
