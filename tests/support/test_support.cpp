/*
 * Shared plumbing for the test programs: files and their modes, scoped changes to process state,
 * child processes and dropped privileges. The scoped objects save the old state in their
 * constructor and put it back in their destructor, so nested ones have to end in reverse order.
 * The process helpers return pipes and child ids to their caller only on success; when a child
 * fails to become ready they clean up after it themselves. Failures come back as return values or
 * an error text, except for a temporary folder that cannot be made, which aborts the program.
 */
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zorv_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorv-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so the path is taken from it only after
    // the call.
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes the buffer, so a write that fails only then, on a full disk for example,
    // still shows in fail() below.
    out.close();
    return !out.fail();
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

unsigned mode_of(const std::string& path) {
    struct stat st;
    // The mask keeps the set-id and sticky bits beside the nine permission bits. No masked mode
    // can equal the failure value.
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFFFFFu;
}

ScopedSignal::ScopedSignal(int sig, void (*handler)(int)) : sig_(sig) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &old_);
}

ScopedSignal::~ScopedSignal() {
    sigaction(sig_, &old_, nullptr);
}

uint64_t monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

bool thread_sleeps(pid_t tid) {
    const std::string stat = read_file("/proc/self/task/" + std::to_string(tid) + "/stat");
    // "tid (name) state ...": the name may hold spaces and parentheses.
    const size_t name_end = stat.rfind(')');
    // An unreadable stat file reads as "", which has no parenthesis and counts as ended. In "12
    // (a) b) S 1" the last parenthesis is the one after b, and the state letter stands two
    // characters further on.
    if (name_end == std::string::npos || name_end + 2 >= stat.size())
        return true;  // gone
    const char state = stat[name_end + 2];
    return state == 'S' || state == 'Z' || state == 'X';
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps bytes from 0x80 up from indexing with a negative number: 0xAF gives
    // digits 10 and 15, "af".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string command_output(const std::string& command, int* status) {
    std::string out;
    if (status != nullptr)
        *status = -1;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int result = ::pclose(pipe);
    if (status != nullptr)
        *status = result;
    return out;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the variable changes, because a later setenv or unsetenv may
    // invalidate getenv's pointer. had_ tells a variable that was empty from one that was not set.
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ReadOnlyFolder::ReadOnlyFolder(const std::string& path) : path_(path) {
    const char* step = nullptr;
    // The chain stops at the first step that fails, so errno below belongs to the step named. For
    // an ordinary user, removing the write bits is enough: 0755 becomes 0555. For root, the mounts
    // are made private before the bind, so that it does not spread to the namespace the thread
    // came from.
    if (::geteuid() != 0) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            step = "stat";
        } else {
            mode_ = st.st_mode & 07777;
            chmodded_ = ::chmod(path.c_str(), mode_ & ~0222) == 0;
            if (!chmodded_)
                step = "chmod";
        }
    } else if (::unshare(CLONE_NEWNS) != 0) {
        step = "unshare(CLONE_NEWNS)";
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        step = "mount --make-rprivate /";
    } else if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        step = "mount --bind";
    } else {
        // Set before the remount, so the destructor detaches the bind mount even when making it
        // read-only fails. The remount is a step of its own because a plain bind ignores the
        // read-only flag.
        mounted_ = true;
        if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            step = "mount -o remount,bind,ro";
    }
    if (step != nullptr)
        error_ = std::string(step) + ": " + std::strerror(errno);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    if (chmodded_)
        ::chmod(path_.c_str(), mode_);
}

std::vector<char*> exec_args(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return args;
}

pid_t start_and_await(const std::vector<std::string>& argv, size_t ready_bytes, int* input) {
    if (argv.empty())
        return -1;
    int pipe_fds[2];
    // Close-on-exec keeps the pipe's original descriptors out of the program. The copies made by
    // the dup2 actions below do not carry the flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return -1;
    int input_fds[2] = {-1, -1};
    if (input != nullptr && ::pipe2(input_fds, O_CLOEXEC) != 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return -1;
    }
    std::vector<char*> args = exec_args(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    if (input != nullptr)
        posix_spawn_file_actions_adddup2(&actions, input_fds[0], STDIN_FILENO);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (input != nullptr) {
        ::close(input_fds[0]);
        *input = input_fds[1];
    }
    size_t got = 0;
    // The parent's writing end is closed by now, so a program that ends early, or was not started,
    // gives end of file here instead of a wait without end.
    while (got < ready_bytes) {
        char buffer[64];
        // Asks for no more than is missing: for 100 bytes, at most 64 and then the remaining 36.
        const size_t want = std::min(sizeof buffer, ready_bytes - got);
        const ssize_t n = ::read(pipe_fds[0], buffer, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(pipe_fds[0]);
    // Too few bytes means end of file or a read error. The kill covers a program that closed its
    // output but still runs, and waitpid then leaves no zombie.
    if (pid > 0 && got != ready_bytes) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    if (pid <= 0 && input != nullptr) {
        ::close(*input);
        *input = -1;
    }
    return pid;
}

}  // namespace zorv_test

namespace zorv_test {

namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

bool give_to_unprivileged(const std::string& path) {
    if (::geteuid() != 0)
        return true;
    std::error_code error;
    // lchown changes a symbolic link itself, so files outside the tree that a link points to keep
    // their owner.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
        if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0)
            return false;
    }
    if (error || ::lchown(path.c_str(), kNobody, kNobody) != 0)
        return false;
    // The folders above, up to the temporary folder, must let the user pass.
    const std::filesystem::path top = std::filesystem::temp_directory_path();
    // With /tmp as the temporary folder, /tmp/a/b/c hands over /tmp/a/b and /tmp/a, and stops at
    // /tmp.
    for (std::filesystem::path p = std::filesystem::path(path).parent_path();
         !p.empty() && p != top && p != p.root_path(); p = p.parent_path()) {
        if (::lchown(p.c_str(), kNobody, kNobody) != 0)
            return false;
    }
    return true;
}

int run_unprivileged(const std::function<int()>& fn) {
    // Output still buffered at the fork would otherwise be written twice, once by each process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The user id goes last, since without root the process may no longer change its groups.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(254);
        const int result = fn();
        // _exit skips the exit handlers and static destructors copied from the parent, and also
        // the flushing of stdio, hence the flush here.
        std::fflush(nullptr);
        ::_exit(result);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    // An exit status holds eight bits and 254 is taken by the failed drop, so fn has the values 0
    // to 253 (and 255) for itself: 256 would read as 0.
    return WEXITSTATUS(status) == 254 ? -2 : WEXITSTATUS(status);
}

}  // namespace zorv_test
