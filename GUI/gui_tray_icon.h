// Tray-icon state: which icon and tooltip show the connection state, the
// connecting animation, and the icon scaler. Every function may be called from
// any thread.
#pragma once

#include <atomic>
#include <vector>

#include "gui_tray_icon_id.h"

// The error icon is showing: the periodic refresh leaves it in place.
extern std::atomic<bool> error_icon_was_set;

// Icon ids handed to set_tray_icon.
namespace Zorv::TrayIcon {
inline constexpr int kDisconnected = int(TrayIconId::Disconnected);
inline constexpr int kConnected = int(TrayIconId::Connected);
inline constexpr int kError = int(TrayIconId::Error);
inline constexpr int kFirstConnectingFrame = int(TrayIconId::FirstFrame);
inline constexpr int kConnectingFrames = int(TrayIconId::LastFrame) - int(TrayIconId::FirstFrame) + 1;
// Message-table rows of the tooltips.
inline constexpr int kTooltipDisconnected = 42;
inline constexpr int kTooltipConnecting = 43;
inline constexpr int kTooltipConnected = 44;
}  // namespace Zorv::TrayIcon

void setDisconnectIcon();
void setErrorIcon();
void setConnectedIcon();
// The error icon while the service link is not registered, else the
// disconnected icon.
void setFailedConnectIcon();
// Starts the connecting animation unless it runs already: frames 10 to 14, one
// a second, until the published status is Disconnected, or Connected with the
// connection state 2; then the final icon (error, connected or disconnected).
void setConnectingIcon();

bool IsDarkTheme();

// Resizes an image of 4-byte pixels, row by row, by `scale` with bilinear
// filtering; width and height then hold the new size. A scale that gives an
// empty size or one too large to hold leaves `out` empty and the size as it
// was.
void scaleIcon(const char* rgba, int& width, int& height, float scale, std::vector<char>& out);

// The animation waits between frames through this function (milliseconds);
// tests replace it to run the animation on a clock of their own. Returns the
// previous one; nullptr restores the real sleep.
using TrayAnimationSleep = void (*)(int ms);
TrayAnimationSleep SetTrayAnimationSleep(TrayAnimationSleep sleep);

// The connecting animation's thread runs.
bool ConnectingIconRunning();
