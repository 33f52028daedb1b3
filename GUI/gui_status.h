// The connection status the client publishes and every window and tray shows:
// one enumeration, whose numbers the views' enumeration takes over
// (views/connection_status.h).
#pragma once

namespace Zorv {

enum class GUIStatus : int {
    Disconnected = 0,
    Disconnecting = 1,
    Connecting = 2,
    PreConnect = 3,
    Connected = 4,
    AccessRange5 = 5,
    AccessRange6 = 6,
};

}  // namespace Zorv
