// Helpers shared by the test programs.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zorv_test {

// A fresh directory under the temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole file ("" when it cannot be read).
std::string read_file(const std::string& path);

// Replaces the file's content (creating it); false when that failed.
bool write_file(const std::string& path, const std::string& content);

bool exists(const std::string& path);

// The permission bits of the file; 0xFFFFFFFF when it cannot be examined.
unsigned mode_of(const std::string& path);

// Sets the umask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// Sets a signal's disposition for the life of the object.
class ScopedSignal {
public:
    ScopedSignal(int sig, void (*handler)(int));
    ~ScopedSignal();
    ScopedSignal(const ScopedSignal&) = delete;
    ScopedSignal& operator=(const ScopedSignal&) = delete;

private:
    int sig_;
    struct sigaction old_;
};

// Sets (or, for a null value, unsets) an environment variable for the life of
// the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// Makes the folder `path` take no new file and no rename for the calling
// thread while the object lives: as root (whom permissions do not bind)
// through a read-only bind mount in a mount namespace of the calling thread's
// own, otherwise through the folder's permissions. error() is empty when that
// worked, else it says why.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::string error_;
    bool mounted_ = false;
    bool chmodded_ = false;
    mode_t mode_ = 0;
};

// Lower-case hexadecimal digits of the bytes.
std::string hex(const std::string& bytes);

// The words of a line, split at white space.
std::vector<std::string> words(const std::string& line);

// Milliseconds on the monotonic clock.
uint64_t monotonic_ms();

// The thread `tid` of this process sleeps in the kernel (it waits for a lock,
// a condition or a call), or has ended: it runs none of its code until woken.
bool thread_sleeps(pid_t tid);

// Standard output of a shell command; its exit status (as pclose gives it) in
// *status when asked for, -1 when the shell could not be started.
std::string command_output(const std::string& command, int* status = nullptr);

// The words as the null-ended array exec and posix_spawn take; it points into
// `argv`, which has to outlive it.
std::vector<char*> exec_args(const std::vector<std::string>& argv);

// Starts the program argv[0] with `argv` and its standard output on a pipe,
// and waits until it has written `ready_bytes` bytes there (its sign that it
// is ready). Returns its process id, or -1; a program that ends before it is
// ready is killed and reaped. With `input`, the program's standard input is a
// pipe whose writing end (close-on-exec) is stored there; the caller closes it.
pid_t start_and_await(const std::vector<std::string>& argv, size_t ready_bytes, int* input = nullptr);

// File permissions bind an ordinary user only, and CI runs as root. These two
// run a piece of a test as the user "nobody" (65534) when the program runs as
// root, and as the program's own user otherwise.
//
// Hands the tree at `path` (and every folder above it that the user needs to
// pass, none of them system folders) to that user when running as root;
// false when that failed.
bool give_to_unprivileged(const std::string& path);

// Runs fn in a child process that has dropped root (groups, group and user
// 65534); fn's result is the child's exit status. That status, or -1 when the
// child could not be run or did not exit by itself (-2 when it could not drop
// root). fn must not use the test framework's assertions.
int run_unprivileged(const std::function<int()>& fn);

}  // namespace zorv_test
