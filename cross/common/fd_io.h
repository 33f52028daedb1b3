// Whole-buffer reads and writes on file descriptors. Every loop goes on after
// an interrupted call (EINTR) and stops at the first other error, with errno
// left as the failing call set it; a write that takes nothing sets EIO.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>

// Writes all `size` bytes at the file position. False on an error or when the
// file takes no more bytes (errno EIO then).
bool write_all(int fd, const char* data, size_t size);

// Writes all `size` bytes at `offset`, leaving the file position alone. False
// on an error or when the file takes no more bytes (errno EIO then).
bool write_all_at(int fd, const char* data, size_t size, off_t offset);

// Reads exactly `size` bytes at the file position. False on an error or when
// the file ends before.
bool read_all(int fd, char* data, size_t size);

// Reads exactly `size` bytes from `offset`, leaving the file position alone.
// False on an error or when the file ends before.
bool read_all_at(int fd, char* data, size_t size, off_t offset);

// Appends everything from the file position to the end of the file to
// `content`. False on a read error; `content` then holds what came before it.
bool read_to_end(int fd, std::string& content);

// Replaces `content` with the whole content of the file at `path`. False when
// it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string& content);

// Owns a file descriptor and closes it at the end of its scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};
