// NSS keeps process-wide state between NSS_Initialize and NSS_Shutdown, and
// each operation of the client opens and shuts NSS down for the whole
// process. Every such span, from initialisation to shutdown, runs under
// this one lock; NSPR is initialised once and never cleaned up.
#pragma once

#include <mutex>

// The process-wide NSS lock.
std::mutex& NssProcessMutex();

// Initialises NSPR on the first call; later calls do nothing.
void NssInitNsprOnce();
