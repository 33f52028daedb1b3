/*
 * Builds the lock and NSPR's one-time start on first use, safely across threads.
 */
#include "nss_lock.h"

#include <nspr.h>

std::mutex& NssProcessMutex() {
    static std::mutex mutex;
    return mutex;
}

void NssInitNsprOnce() {
    static std::once_flag once;
    std::call_once(once, [] { PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0); });
}
