// Planted: the definition calls the controller, which calls Connect: no cycle
// among the map's modules, one once the header and its .cpp are one module.
// Connect stores the connection attempt's state itself, past the session
// that owns it.
#include "gui_connect.h"

#include "gui_main.h"

int Connect() {
    // What the attempt stands at, only the session may tell.
    if (GuiMain::instance() != nullptr)
        g_GuiContext.connectionState.store(1);
    return 0;
}
