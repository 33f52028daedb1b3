// The pictures the tray icon shows, by the id the tray frontend is handed
// (set_tray_icon): one enumeration, whose numbers the views' enumeration
// (views/tray_icon_id.h) takes over by definition.
#pragma once

namespace Zorv {

enum class TrayIconId : int {
    Disconnected = 0,
    DisconnectedLight = 1,  // the disconnected icon in a light style
    Blue = 2,               // the blue tile
    Connected = 3,
    Error = 4,
    // The five frames of the connecting animation, then the same frames in
    // the other style.
    FirstFrame = 10,
    LastFrame = 14,
    FirstOtherFrame = 20,
    LastOtherFrame = 24,
};

}  // namespace Zorv
