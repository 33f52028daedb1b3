// Where the main window's screens come from: XRRGetMonitors and
// XRRFreeMonitors of libXrandr, loaded at run time. Tests put a list of their
// own in its place.
#pragma once

#include <optional>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace Zorv::detail {

struct MonitorSource {
    XRRMonitorInfo* (*get)(Display* display, Window window, Bool getActive, int* count) = nullptr;
    void (*free)(XRRMonitorInfo* monitors) = nullptr;
};

// The installed replacement, else the functions of "libXrandr.so.2": loaded
// on first use (all symbols resolved at once) and kept loaded. A missing
// library or function leaves its member null.
MonitorSource monitorSource();

// Installs a replacement (std::nullopt restores the library's functions);
// returns the previous replacement. UI thread only.
std::optional<MonitorSource> setMonitorSource(std::optional<MonitorSource> source);

}  // namespace Zorv::detail
