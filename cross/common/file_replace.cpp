#include "common/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "common/fd_io.h"

namespace {

std::atomic<ReplaceFileWriteHook> write_hook{nullptr};

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string_view name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// Makes a finished rename durable; the file itself is consistent without it.
void sync_directory_of(const std::string& path) {
    UniqueFd fd(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// The process id in a temporary name of `base`: base + ".tmp" + pid + "-" +
// serial, both decimal; 0 for any other name.
pid_t temp_owner(std::string_view entry, std::string_view base) {
    constexpr std::string_view kMark = ".tmp";
    if (entry.size() <= base.size() + kMark.size() || entry.substr(0, base.size()) != base ||
        entry.substr(base.size(), kMark.size()) != kMark)
        return 0;
    const std::string_view rest = entry.substr(base.size() + kMark.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 9)
        return 0;
    pid_t pid = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (i == dash)
            continue;
        if (rest[i] < '0' || rest[i] > '9')
            return 0;
        if (i < dash)
            pid = pid * 10 + (rest[i] - '0');
    }
    return pid;
}

// A temporary file younger than this may belong to a save under way in
// another process that this one cannot see (a home folder shared with
// another machine or another process namespace), whatever its name says.
constexpr time_t kStaleTempAgeSeconds = 10 * 60;

// Removes the temporary files of `target` that a process which no longer
// runs left behind (killed while it saved). Only regular files of this user
// that carry the temporary name and have not been written for a while go;
// one of a process that still runs, this one among them, stays.
void remove_stale_temps(const std::string& target) {
    const std::string dir = directory_of(target);
    const std::string_view base = name_of(target);
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr)
        return;
    const int saved = errno;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t owner = temp_owner(entry->d_name, base);
        if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || now - st.st_mtime < kStaleTempAgeSeconds)
            continue;
        ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
    errno = saved;
}

}  // namespace

ReplaceFileWriteHook SetReplaceFileWriteHook(ReplaceFileWriteHook hook) {
    return write_hook.exchange(hook);
}

int replace_file(const std::string& path, const std::string& text) {
    std::string target = path;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    // An existing file that this process may not write stays as it is; one
    // that it may write lends its permissions to the new file.
    bool keep_mode = false;
    mode_t mode = 0;
    {
        UniqueFd old(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (old.get() >= 0) {
            if (::fstat(old.get(), &st) != 0)
                return -1;
            if (!S_ISREG(st.st_mode)) {
                errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
                return -1;
            }
            keep_mode = true;
            mode = st.st_mode & 07777;
        } else if (errno != ENOENT) {
            return -1;
        }
    }

    remove_stale_temps(target);

    // The new file is never open to more than the old one (or than a new file
    // of the default mode) while it fills: it is created with the old file's
    // permissions, narrowed by the umask, and set to them in full only after.
    static std::atomic<unsigned> serial{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, keep_mode ? mode : 0666);
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    if (fd < 0)
        return -1;

    if (ReplaceFileWriteHook hook = write_hook.load())
        hook(temp);
    bool ok = write_all(fd, text.data(), text.size()) && (!keep_mode || ::fchmod(fd, mode) == 0) &&
              ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = failure;
        return -1;
    }
    sync_directory_of(target);
    return 0;
}
