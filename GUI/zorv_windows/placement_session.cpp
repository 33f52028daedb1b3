/*
 * Judges the session from two environment variables, either of which is enough: a filled
 * WAYLAND_DISPLAY counts even when XDG_SESSION_TYPE says "x11".
 */
#include "placement_session.h"

#include <cstdlib>
#include <cstring>

namespace Zorv::detail {

bool isWaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return (display != nullptr && display[0] != '\0') ||
           (session != nullptr && std::strcmp(session, "wayland") == 0);
}

}  // namespace Zorv::detail
