// Planted: the floor includes a module above it and a private header of the
// GOST library.
#include "gost/magma_core.h"
#include "utils/timer.h"
