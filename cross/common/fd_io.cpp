#include "common/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Moves `size` bytes by calls of `step(done, left)`, each transferring up to
// `left` bytes after the first `done`. False on an error or when a call moves
// nothing; then errno is `stalled`, or left as it is when `stalled` is 0.
template <typename Step>
bool transfer_all(size_t size, Step step, int stalled = 0) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = step(done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            if (stalled != 0)
                errno = stalled;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

// A write that takes nothing has set no errno of its own.
bool write_all(int fd, const char* data, size_t size) {
    return transfer_all(
        size, [&](size_t done, size_t left) { return ::write(fd, data + done, left); }, EIO);
}

bool write_all_at(int fd, const char* data, size_t size, off_t offset) {
    return transfer_all(
        size, [&](size_t done, size_t left) { return ::pwrite(fd, data + done, left, offset + off_t(done)); },
        EIO);
}

bool read_all(int fd, char* data, size_t size) {
    return transfer_all(size, [&](size_t done, size_t left) { return ::read(fd, data + done, left); });
}

bool read_all_at(int fd, char* data, size_t size, off_t offset) {
    return transfer_all(size, [&](size_t done, size_t left) {
        return ::pread(fd, data + done, left, offset + off_t(done));
    });
}

bool read_to_end(int fd, std::string& content) {
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.append(buffer, size_t(n));
    }
}

bool read_whole_file(const std::string& path, std::string& content) {
    content.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = read_to_end(fd, content);
    ::close(fd);
    return ok;
}
