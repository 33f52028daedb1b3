// The tray frontend's plain function interface used by the application core.
#pragma once

// Stores the wanted icon id and shows it once the tray frontend is ready.
// Ids: 0 disconnected, 1 disconnected in a light style, 3 connected, 4 error,
// 10 to 14 the frames of the connecting animation. Callable from any thread.
int set_tray_icon(int iconId);

// Sets the icon's tooltip (nothing on this platform); returns 0.
int set_tray_icon_tooltip(const char* text);
