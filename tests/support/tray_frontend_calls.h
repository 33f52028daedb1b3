// The tray frontend's calls as the composition root hands them to GuiMain:
// the recording stand-in's or the real frontend's, whichever the test links.
#pragma once

#include "gui_main.h"
#include "trayicon/trayicon_linux.h"

namespace zorv_test {

inline GuiMain::TrayFrontend TrayFrontendCalls() {
    return {&start_linux_tray_frontend, &take_tray_extension_session_notice, &linux_tray_fallback_available,
            &shutdown_linux_tray_fallback};
}

}  // namespace zorv_test
