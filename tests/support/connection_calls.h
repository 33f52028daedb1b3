// Connect and Disconnect as the composition root hands them to GuiMain: the
// connection code's or a stand-in's, whichever the test links.
#pragma once

#include "gui_connect.h"
#include "gui_main.h"

namespace zorv_test {

inline GuiMain::ConnectionCalls ConnectionCalls() {
    return {&Connect, &Disconnect};
}

}  // namespace zorv_test
