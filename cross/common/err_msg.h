// Error ids of the error catalogue for the failure codes of the system service,
// the kernel module and the connection stages.
#pragma once

#include <cstdint>
#include <string>

// The error id ("01-NNNN-0") for a code reported by the service or the driver:
// "OK" for 0; for -20000 to -19987 a finished message text in the current UI
// language instead. An unmapped code is logged and yields "01-0100-0".
std::string GetDrvError(int32_t code);

// Empties `out`, then sets it to the error id of a connection attempt that
// failed at `stage` with `code`. Always returns 0.
int GetConnectToQETAError(int32_t stage, int32_t code, std::string& out);
