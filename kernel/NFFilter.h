// Load and unload of the module.
#ifndef ZORV_KERNEL_NFFILTER_H
#define ZORV_KERNEL_NFFILTER_H

#include "kcore.h"

extern "C" {

// 1 once the module's start has started the filter core; the teardown stops
// it only then.
extern int32_t FilterStarted;

}  // extern "C"

#endif  // ZORV_KERNEL_NFFILTER_H
