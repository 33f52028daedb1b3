// One desktop client per user: an exclusive advisory lock on a per-user lock
// file, held for the life of the process; when the lock file cannot be used,
// a scan of the process table decides.
#pragma once

#include <string>

// Descriptor of the lock file once the lock is held, else -1. It stays open
// until the process ends, which releases the lock.
extern int held_fd;

// Non-zero when another instance of this user runs: the lock's answer, or the
// process scan's when the lock file cannot be used.
int IsAlwaysStarted();
// 0 this process holds the lock, 1 another process holds it, -1 the lock file
// cannot be used (missing folder, symbolic link, not a regular file, another
// owner, ...).
int AcquireInstanceLock();
// 1 when another process named "zorvlink" runs under this real user id.
int ScanProcForOtherInstance();

namespace Zorv::InstanceGuard {

// The lock file: $XDG_RUNTIME_DIR/zorvlink-gui.lock when that variable is an
// absolute path, else <fallback folder>/zorvlink-gui-<uid>.lock.
std::string LockFilePath();

// The fallback folder of the lock file ("/tmp") and the process table
// ("/proc") unless set. Set before the guard runs.
void SetFallbackFolder(const std::string& folder);
void SetProcRoot(const std::string& root);

}  // namespace Zorv::InstanceGuard
