// Local filter configuration. Nothing is loaded until it is built.
#include "cli_lcfg.h"

extern "C" {

void LCFGReadOnStart(void) {}

void LCFGFreeMemory(void) {}

}  // extern "C"
