/*
 * Decides whether this user already runs the client, first by a non-blocking file lock and, only
 * when that gives -1, by a scan of the process table. The descriptor kept in a global holds the
 * lock and marks it as taken for later calls. The lock's fallback folder and the process table's
 * root can be replaced, and one mutex guards both.
 */
#include "gui_instance_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>

int held_fd = -1;

namespace Zorv::InstanceGuard {

namespace {

// The process name of the client.
constexpr const char* kProcessName = "zorvlink";

std::mutex settingsMutex;
std::string fallbackFolder = "/tmp";
std::string procRoot = "/proc";

std::string ProcRoot() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return procRoot;
}

bool AllDigits(const char* name) {
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

bool IsDirectory(int dirFd, const dirent* entry) {
    // Some file systems leave the type unknown, and only then is the entry examined by fstatat,
    // without following a symbolic link.
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat st {};
    return ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string LockFilePath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/zorvlink-gui.lock";
    std::lock_guard<std::mutex> lock(settingsMutex);
    return fallbackFolder + "/zorvlink-gui-" + std::to_string(::getuid()) + ".lock";
}

void SetFallbackFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    fallbackFolder = folder;
}

void SetProcRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    procRoot = root;
}

}  // namespace Zorv::InstanceGuard

int AcquireInstanceLock() {
    // A second open would create its own file description, and its flock would conflict with the
    // one already held, so this process would report itself as another instance.
    if (held_fd >= 0)
        return 0;
    const std::string path = Zorv::InstanceGuard::LockFilePath();
    // O_CLOEXEC matters to the lock: a program started by exec would otherwise inherit the
    // descriptor and could keep the lock after this process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        held_fd = fd;
        return 0;
    }
    // close may change errno, so it is saved first; EWOULDBLOCK alone means that the lock is held
    // elsewhere.
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? 1 : -1;
}

int ScanProcForOtherInstance() {
    const std::string root = Zorv::InstanceGuard::ProcRoot();
    DIR* dir = ::opendir(root.c_str());
    if (dir == nullptr)
        return 0;
    const std::string self = std::to_string(::getpid());
    const uid_t uid = ::getuid();
    int found = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!Zorv::InstanceGuard::AllDigits(entry->d_name) || self == entry->d_name ||
            !Zorv::InstanceGuard::IsDirectory(::dirfd(dir), entry))
            continue;
        const std::string folder = root + "/" + entry->d_name;
        // A process can end between readdir and these reads; a failed read or stat then merely
        // skips it.
        std::ifstream comm(folder + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name != Zorv::InstanceGuard::kProcessName)
            continue;
        struct stat st {};
        if (::stat((folder + "/status").c_str(), &st) == 0 && st.st_uid == uid) {
            found = 1;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

int IsAlwaysStarted() {
    const int locked = AcquireInstanceLock();
    return locked >= 0 ? locked : ScanProcForOtherInstance();
}
