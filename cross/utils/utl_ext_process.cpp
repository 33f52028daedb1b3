#include "utils/utl_ext_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "utils/utl_errors.h"

namespace {

[[noreturn]] void throw_errno(const std::string& what) {
    char text[256];
    const char* message = ::strerror_r(errno, text, sizeof text);
    throw Zorv::Errors::make_platform_error(what + ": " + message);
}

uint64_t monotonic_ms() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void sleep_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// How long a program has to end after SIGTERM before it gets SIGKILL, and the
// step of the checks in between and of the timed mode's waits.
constexpr long kTermGraceMs = 2000;
constexpr long kStepMs = 50;
// Pieces read from one output per round, so that a program that writes without
// pause cannot keep the loop from its other pipes and the clock.
constexpr int kPiecesPerRound = 64;
constexpr size_t kPieceSize = 4096;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// Moves a descriptor to 3 or above, so that putting the child's ends on 0, 1
// and 2 never overwrites another end (the caller may have closed its own).
int above_stdio(int fd) {
    if (fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

// Both ends are close-on-exec: the child's own ends reach the program only as
// its descriptors 0, 1 and 2.
Pipe make_pipe(const char* what) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw_errno(what);
    Pipe pipe;
    pipe.read = Fd(above_stdio(fds[0]));
    const int error = errno;
    pipe.write = Fd(above_stdio(fds[1]));
    if (!pipe.read.is_open() || !pipe.write.is_open()) {
        if (!pipe.read.is_open())
            errno = error;
        throw_errno(what);
    }
    return pipe;
}

void set_nonblocking(const Fd& fd) {
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0)
        throw_errno("fcntl(F_GETFL)");
    if (::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        throw_errno("fcntl(F_SETFL)");
}

// Keeps SIGPIPE from the calling thread while the input pipe is written: a
// program that stops reading makes the write fail with EPIPE instead of ending
// the caller. A SIGPIPE that these writes left pending is taken back before
// the thread's mask is restored.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &sigpipe_, &old_mask_);
        was_pending_ = pending();
    }
    ~SigpipeBlock() {
        if (!was_pending_ && pending()) {
            const struct timespec zero = {0, 0};
            ::sigtimedwait(&sigpipe_, nullptr, &zero);
        }
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    bool pending() const {
        sigset_t set;
        return ::sigpending(&set) == 0 && sigismember(&set, SIGPIPE) == 1;
    }

    sigset_t sigpipe_;
    sigset_t old_mask_;
    bool was_pending_ = false;
};

class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { terminate(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool reaped() const { return reaped_; }

    // Reaps the program if it has ended, without blocking. A failed check
    // throws; the program cannot be waited for after that.
    bool check_exit() {
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                set_status(status);
                return true;
            }
            if (r == 0)
                return false;
            if (errno == EINTR)
                continue;
            reaped_ = true;
            throw_errno("waitpid");
        }
    }

    // Waits until the program ends.
    void wait_exit() {
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, 0) == pid_) {
                set_status(status);
                return;
            }
            if (errno == EINTR)
                continue;
            reaped_ = true;
            throw_errno("waitpid");
        }
    }

    // SIGTERM, up to 2 s for the program to end, then SIGKILL; reaps it.
    void terminate() noexcept {
        if (reaped_)
            return;
        ::kill(pid_, SIGTERM);
        for (long waited = 0;; waited += kStepMs) {
            if (try_reap())
                return;
            if (waited >= kTermGraceMs)
                break;
            sleep_ms(kStepMs);
        }
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

    int32_t exit_code() const {
        if (WIFEXITED(status_))
            return WEXITSTATUS(status_);
        if (WIFSIGNALED(status_))
            return 128 + WTERMSIG(status_);
        return -1;
    }

private:
    bool try_reap() noexcept {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == 0)
            return false;
        if (r == pid_)
            set_status(status);
        reaped_ = true;  // ended, or no longer ours to wait for
        return true;
    }

    void set_status(int status) {
        status_ = status;
        reaped_ = true;
    }

    pid_t pid_;
    bool reaped_ = false;
    int status_ = 0;
};

// In the child: closes every descriptor above 2.
void close_inherited() {
    if (::close_range(3, ~0u, 0) == 0)
        return;
    const long max_fd = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (max_fd > 0 ? max_fd : 65536); ++fd)
        ::close(static_cast<int>(fd));
}

// Reads what is waiting on an output pipe; end of file closes it.
void drain(Fd& fd, std::string& sink, const char* what) {
    char piece[kPieceSize];
    for (int i = 0; i < kPiecesPerRound; ++i) {
        const ssize_t n = ::read(fd.get(), piece, sizeof piece);
        if (n > 0) {
            sink.append(piece, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            fd.reset();
            return;
        }
        if (errno == EINTR) {
            --i;
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        const int error = errno;
        fd.reset();
        errno = error;
        throw_errno(what);
    }
}

// Writes as much of the rest of the input as the pipe takes; once all of it is
// written the pipe is closed, so that the program sees the end of its input.
// A program may stop reading before the end and still do its work: then the
// pipe is closed too, and the run goes on.
void feed(Fd& fd, const std::string& input, size_t& written, const char* what) {
    while (written < input.size()) {
        const ssize_t n = ::write(fd.get(), input.data() + written, input.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0 && errno == EPIPE)
            break;  // the program closed its input: the rest is not wanted
        const int error = n < 0 ? errno : EIO;
        fd.reset();
        errno = error;
        throw_errno(what);
    }
    fd.reset();
}

struct Session {
    Pipe out;
    Pipe err;
    Pipe in;
};

// Serves the three pipes until they are closed and the program has ended.
void serve(Session& io, Child& child, const std::string& input, uint32_t timeout_ms,
           const std::string& program, ProcessResult& result) {
    const bool timed = timeout_ms != 0;
    const char* what_out = timed ? "read(stdout)" : "read(pipe)";
    const char* what_err = timed ? "read(stderr)" : "read(pipe)";
    const char* what_in = timed ? "write(stdin)" : "write(stdin pipe)";

    SigpipeBlock sigpipe_block;
    size_t written = 0;
    if (io.in.write.is_open() && input.empty())
        io.in.write.reset();

    const uint64_t start = monotonic_ms();
    for (;;) {
        int wait_ms = -1;
        if (timed) {
            const uint64_t elapsed = monotonic_ms() - start;
            if (elapsed > timeout_ms) {
                io = Session{};
                child.terminate();
                throw Zorv::Errors::make_platform_error("process timeout: " + program);
            }
            wait_ms = static_cast<int>(std::min<uint64_t>(kStepMs, timeout_ms - elapsed + 1));
        }

        struct pollfd fds[3];
        Fd* owners[3];
        nfds_t count = 0;
        for (Fd* fd : {&io.out.read, &io.err.read}) {
            if (fd->is_open()) {
                fds[count] = {fd->get(), POLLIN, 0};
                owners[count++] = fd;
            }
        }
        if (io.in.write.is_open()) {
            fds[count] = {io.in.write.get(), POLLOUT, 0};
            owners[count++] = &io.in.write;
        }

        if (count == 0) {
            // The program runs on after closing its pipes.
            if (!timed) {
                child.wait_exit();
                break;
            }
            if (child.reaped() || child.check_exit())
                break;
            sleep_ms(wait_ms);
            continue;
        }

        const int ready = ::poll(fds, count, wait_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw_errno("poll");
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (owners[i] == &io.out.read)
                drain(io.out.read, result.stdout_text, what_out);
            else if (owners[i] == &io.err.read)
                drain(io.err.read, result.stderr_text, what_err);
            else
                feed(io.in.write, input, written, what_in);
        }
        if (timed && !child.reaped())
            child.check_exit();
    }
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::optional<std::string>& stdin_text, uint32_t timeout_ms,
                         bool flag) {
    (void)flag;
    if (argv.empty())
        throw Zorv::Errors::make_platform_error("run_command: empty args");

    // Built before fork: between fork and exec the child of a threaded
    // program may only make async-signal-safe calls.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    Session io;
    io.out = make_pipe("pipe(stdout)");
    io.err = make_pipe("pipe(stderr)");
    if (stdin_text.has_value())
        io.in = make_pipe("pipe(stdin)");

    const pid_t pid = ::fork();
    if (pid < 0)
        throw_errno("fork");
    if (pid == 0) {
        if (io.in.read.is_open() && ::dup2(io.in.read.get(), 0) < 0)
            ::_exit(127);
        if (::dup2(io.out.write.get(), 1) < 0 || ::dup2(io.err.write.get(), 2) < 0)
            ::_exit(127);
        close_inherited();
        ::execvp(args[0], args.data());
        ::_exit(127);
    }

    Child child(pid);
    io.out.write.reset();
    io.err.write.reset();
    io.in.read.reset();

    ProcessResult result;
    try {
        for (const Fd* fd : {&io.out.read, &io.err.read, &io.in.write}) {
            if (fd->is_open())
                set_nonblocking(*fd);
        }
        static const std::string no_input;
        serve(io, child, stdin_text.has_value() ? *stdin_text : no_input, timeout_ms, argv[0],
              result);
    } catch (...) {
        // Nothing is left behind: the pipes close before the program is
        // terminated and reaped.
        io = Session{};
        child.terminate();
        throw;
    }
    result.exit_code = child.exit_code();
    return result;
}
