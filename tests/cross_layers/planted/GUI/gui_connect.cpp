// Planted: the definition calls the controller, which calls Connect: no cycle
// among the map's modules, one once the header and its .cpp are one module.
#include "gui_connect.h"

#include "gui_main.h"

int Connect() { return 0; }
