// Filter core: start, stop, the periodic work of every tick, and the hooks by
// which the lower floors reach the upper ones.
#ifndef ZORV_KERNEL_CLI_CORE_H
#define ZORV_KERNEL_CLI_CORE_H

#include "kcore.h"

extern "C" {

// Starts the filter core: 0; 1 when it already runs (nothing changed) or when
// something could not be allocated (then it is stopped again, so that a
// later start begins afresh).
int32_t FilterStart(void);
void FilterStop(void);

// The periodic work of every tick.
void FilterTimer(void);

// Registers what the filter adapters (FilterHooks, cli_filt.h) and the tunnel
// (ClientHooks, cli_client.h) call above their floors. FilterStart does it
// first; a harness that starts the frame path by hand does it too.
void FilterInstallHooks(void);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_CORE_H
