// Planted: the definition calls the controller, which calls Connect: no cycle
// among the map's modules, one once the header and its .cpp are one module.
// Connect stores the connection's state itself, past the session; what it
// only reads, and what a comment says, do not count.
#include "gui_connect.h"

#include "gui_main.h"

int Connect() {
    // connectionState = 1 in a comment
    if (g_GuiContext.connectionState.load() == 0 && g_GuiContext.connectInProgress != true)
        g_GuiContext.connectionState.store(1);
    return 0;
}
