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
    // Access granted while the connection is still being made: Connect's
    // button offers to abort it.
    GrantedConnecting = 5,
    // Access granted and connected: Connect's button offers to disconnect.
    GrantedConnected = 6,
};

}  // namespace Zorv
