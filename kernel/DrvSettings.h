// Module settings: one record of values the core reads from its start on.
// The glue may replace the defaults through Zorv_SetModuleSettings before
// the module starts.
#ifndef ZORV_KERNEL_DRVSETTINGS_H
#define ZORV_KERNEL_DRVSETTINGS_H

#include "kcore.h"

extern "C" {

// The values in force; read only.
extern ZorvModuleSettings DrvSettings;

}  // extern "C"

#endif  // ZORV_KERNEL_DRVSETTINGS_H
