// Whether the desktop session is Wayland, where the client leaves the
// placement of its windows to the compositor.
#pragma once

namespace Zorv::detail {

// WAYLAND_DISPLAY set and not empty, or XDG_SESSION_TYPE equal to "wayland".
bool isWaylandSession();

}  // namespace Zorv::detail
