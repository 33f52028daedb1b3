// Planted: the service link includes the client.
#include "gui_context.h"
#include "common/registry.h"
