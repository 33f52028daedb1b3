#include "gui_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace Zorv::Process {

namespace {

// posix_spawn's file actions, released on every path.
class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_)
            ::posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

constexpr size_t kReadChunk = 1024;
constexpr int kPollMs = 100;

// Reads what is there into `text`; false when the pipe has ended or failed.
bool Drain(int fd, std::string& text) {
    char buffer[kReadChunk];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        text.append(buffer, static_cast<size_t>(got));
        return true;
    }
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

void CloseIfOpen(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

int Spawn(const std::vector<std::string>& args, int out, int err) {
    if (args.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The child is made by the C library's spawn, which runs nothing of ours
    // between its fork and exec: it only moves the pipe ends into place and
    // closes every descriptor above 2, so that nothing another thread opened
    // meanwhile leaks into the program.
    FileActions actions;
    if (!actions.ok())
        return -1;
    int rc = 0;
    if (out >= 0)
        rc = rc != 0 ? rc : ::posix_spawn_file_actions_adddup2(actions.get(), out, STDOUT_FILENO);
    if (err >= 0)
        rc = rc != 0 ? rc : ::posix_spawn_file_actions_adddup2(actions.get(), err, STDERR_FILENO);
    rc = rc != 0 ? rc : ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    pid_t pid = -1;
    rc = ::posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

int WaitFor(int pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid)
            return status;
        if (errno != EINTR)
            return -1;
    }
}

}  // namespace Zorv::Process

CommandResult startProcess(const std::vector<std::string>& args) {
    CommandResult result;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0)
                ::close(fd);
        result.output = "Failed to create pipes";
        return result;
    }
    const int pid = Zorv::Process::Spawn(args, outPipe[1], errPipe[1]);
    const int spawnError = errno;
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        if (spawnError == EAGAIN || spawnError == ENOMEM) {
            result.output = "Fork failed";
            return result;
        }
        // The program could not be executed: what a child that failed its
        // exec and ended with status 1 would have given.
        result.code = 1;
        result.output = "stdout: \nstderr: ";
        return result;
    }

    int fds[2] = {outPipe[0], errPipe[0]};
    std::string texts[2];
    for (int fd : fds)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    int status = 0;
    bool collected = false;
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd watched[2];
        int count = 0;
        int index[2];
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) {
                watched[count] = pollfd{fds[i], POLLIN, 0};
                index[count++] = i;
            }
        const int ready = ::poll(watched, static_cast<nfds_t>(count), Zorv::Process::kPollMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0) {
            // Quiet for a whole pass: done once the child itself has ended,
            // whoever else still holds the pipes.
            const pid_t ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == pid) {
                collected = true;
                break;
            }
            if (ended < 0)
                break;
            continue;
        }
        for (int k = 0; k < count; ++k) {
            if (watched[k].revents == 0)
                continue;
            const int i = index[k];
            if (!Zorv::Process::Drain(fds[i], texts[i]))
                Zorv::Process::CloseIfOpen(fds[i]);
        }
    }
    if (!collected) {
        const int waited = Zorv::Process::WaitFor(pid);
        status = waited < 0 ? 0 : waited;
    }
    for (int& fd : fds)
        Zorv::Process::CloseIfOpen(fd);
    result.code = (status >> 8) & 0xFF;
    result.output = "stdout: " + texts[0] + "\nstderr: " + texts[1];
    return result;
}
