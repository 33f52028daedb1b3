// The tray frontend: the client's icon in the desktop's system tray, shown by
// the desktop shell's tray extension over the session bus whenever that runs,
// otherwise by the fallback tray icon; the extension's clicks; the window
// cooperation with the extension. Callable from any thread unless noted.
#pragma once

// The kinds of a desktop notification (trayicon_notify's type).
enum TrayNotifyType : int {
    TrayNotifyError = 1,
    TrayNotifyWarning = 2,
    TrayNotifyInformation = 3,
};

extern "C" {

// Sets up the tray's session-bus link (at most one new attempt per 5 s): 0
// when the link is or becomes ready, -1 otherwise.
int trayicon_init();

// Stores the wanted icon id and shows it once the tray frontend is ready.
// Ids: 0 disconnected, 1 disconnected in a light style, 3 connected, 4 error,
// 10 to 14 the frames of the connecting animation. -1 when the link is down
// or neither the extension nor a StatusNotifierItem watcher is on the bus,
// else 0.
int set_tray_icon(int iconId);

// Stores whether the icon is wanted and shows or hides it; results as
// set_tray_icon.
int set_tray_icon_visible(bool visible);

// Sets the icon's tooltip (nothing on this platform); returns 0.
int set_tray_icon_tooltip(const char* text);

// Shows a desktop notification (title, text, type, milliseconds to show);
// nothing on this platform. Returns 0.
int trayicon_notify(const char* title, const char* text, int type, int milliseconds);

}  // extern "C"

// Starts the tray frontend: prepares the fallback tray icon and shows the
// wanted icon from now on. Once, on the main thread, before the event loop
// runs. False when the link is down, else whether the extension or a
// StatusNotifierItem watcher is on the bus.
bool start_linux_tray_frontend();

// True when the link is up and a StatusNotifierItem watcher owns its
// session-bus name, so that the fallback tray icon can be shown meanwhile.
bool linux_tray_fallback_available();

// True once per desktop-shell instance when the tray extension has just been
// enabled and needs a new login session before its icon shows.
bool take_tray_extension_session_notice();

// Window cooperation with the tray extension: while it holds the icon, one
// call with this process's id, waiting at most 500 ms and ignoring the
// answer; otherwise nothing.
// Brings the window with that title (any window of the process when null) to
// the front.
void activate_window(const char* title);
// Places the next window of this process at the tray (the tray menu when
// `menu`), just before a hidden tray-anchored window is shown.
void prepare_window_at_tray(bool menu);
// Whether the window calls reach the tray extension now (the link is up and
// the extension alive), so that it places the windows shown at the tray;
// without it they keep to the work area themselves.
bool tray_extension_places_windows();
// Before a window is shown or raised; whether it was hidden.
void activate_application(bool window_hidden);

// Body of the thread of a single click on the extension's icon at (x, y):
// after 200 ms, unless a double click came meanwhile, opens the tray menu
// there.
void try_open_tray(float x, float y);
// Opens the tray menu at (x, y) at once (coordinates truncated toward zero).
void activate_tray_menu(float x, float y);

// The end of the tray at process end: stops the link's signal thread, hides
// the extension's icon and unregisters the client, closes the bus
// connections. Once; later calls do nothing. Main thread, after the event
// loop has ended.
void trayicon_shutdown();

// The fallback tray icon, defined beside the frontend. Event-loop thread.
// Prepares it (nothing is shown).
void prepare_linux_tray_fallback();
// Shows it with that icon id, creating it when missing, or hides and
// destroys it.
void update_linux_tray_fallback(int icon_id, bool visible);
// Stops it for good; called by GuiMain::shutdown.
void shutdown_linux_tray_fallback();
