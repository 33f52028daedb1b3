/*
 * Wraps POSIX calls for testing paths, creating directories, copying files and opening files with
 * a fixed mode. The functions share no state; make_dir relies on dir_exists to accept a name that
 * is already taken, and the descriptors opened here carry O_CLOEXEC so that a program started by
 * exec does not inherit them.
 */
#include "common/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fd_io.h"

bool dir_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    return errno == EEXIST && dir_exists(path);
}

bool copy_file(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // read may deliver fewer bytes than the buffer holds, so just the n bytes received are
        // written.
        if (!write_all(out, buffer, size_t(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // A delayed write error may surface only at close, so its result counts too.
    if (::close(out) != 0)
        ok = false;
    return ok;
}

bool file_exists(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int open_create_0644(const char* path, int flags) {
    flags |= O_CLOEXEC;
    for (;;) {
        int fd = ::open(path, flags);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        // O_EXCL proves that this call made the file, so the fchmod below leaves an existing
        // file's mode alone.
        fd = ::open(path, flags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            // The umask may have narrowed the mode of the new file.
            ::fchmod(fd, 0644);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        // Someone else created it in between: open theirs.
    }
}
