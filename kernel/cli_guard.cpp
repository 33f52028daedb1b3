// Tunnel data protection and timer. Nothing to do until they are built.
#include "cli_guard.h"

extern "C" {

void GuardTreatTimer(void) {}

}  // extern "C"
