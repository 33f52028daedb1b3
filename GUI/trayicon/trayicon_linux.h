// The tray frontend's plain function interface used by the application core.
#pragma once

// Sets up the tray's session-bus link (at most one new attempt per 5 s): 0
// when the link is or becomes ready, -1 otherwise.
int trayicon_init();

// Stores the wanted icon id and shows it once the tray frontend is ready.
// Ids: 0 disconnected, 1 disconnected in a light style, 3 connected, 4 error,
// 10 to 14 the frames of the connecting animation. Callable from any thread.
int set_tray_icon(int iconId);

// Sets the icon's tooltip (nothing on this platform); returns 0.
int set_tray_icon_tooltip(const char* text);

// Shows a desktop notification (title, text, type, milliseconds to show);
// nothing on this platform. Returns 0.
int trayicon_notify(const char* title, const char* text, int type, int milliseconds);

// Starts the tray frontend (the desktop-shell extension client or the
// fallback tray icon); once, on the event-loop thread, after the event loop
// exists.
void start_linux_tray_frontend();

// Stops the fallback tray icon for good.
void shutdown_linux_tray_fallback();

// True once per desktop-shell instance when the tray extension has just been
// enabled and needs a new login session before its icon shows.
bool take_tray_extension_session_notice();

// True when a StatusNotifierItem watcher owns its session-bus name, so that
// the fallback tray icon can be shown meanwhile.
bool linux_tray_fallback_available();
