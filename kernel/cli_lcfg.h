// Local filter configuration.
#ifndef ZORV_KERNEL_CLI_LCFG_H
#define ZORV_KERNEL_CLI_LCFG_H

#include "kcore.h"

extern "C" {

// Installs the default configuration (filter start).
void LCFGReadOnStart(void);
// Releases a loaded configuration (filter stop).
void LCFGFreeMemory(void);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_LCFG_H
