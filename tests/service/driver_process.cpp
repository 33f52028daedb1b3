/*
 * Runs a child program through posix_spawn and talks to it line by line: the constructor builds
 * its environment and arguments and puts its standard input and output on pipes and its standard
 * error in a file. send writes commands, line reads answers through a buffer that keeps unfinished
 * text between calls, and wait collects the exit. A pid_ of -1 means there is no child to signal
 * or reap, and an output_ of -1 means there is nothing more to read. The destructor kills a child
 * that has not been waited for.
 */
#include "driver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/fd_io.h"

extern char** environ;

namespace zorv_test {

// Does not throw when a pipe or the spawn fails: pid_ stays -1, and callers ask started().
DriverProcess::DriverProcess(const std::vector<std::string>& args,
                             const std::map<std::string, std::optional<std::string>>& env)
    : errPath_(dir_.file("stderr")) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : vars)
        envText.push_back(name + "=" + value);
    // The pointers refer into envText, which must be complete by now: a later push_back could move
    // the strings.
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argvText = {program()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Close-on-exec keeps the child from inheriting the parent's pipe ends; with its own copy of
    // the writing end it would never see the end of its input. The dup2 copies do not carry the
    // flag.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The driver starts with the default action of every signal.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags the two signal sets above are ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Kept even when the spawn failed; the destructor closes both ends.
    input_ = in[1];
    output_ = out[0];
}

DriverProcess::~DriverProcess() {
    // After wait() has reaped the child pid_ is -1, so a reused process number is never signalled.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0)
        ::close(input_);
    if (output_ >= 0)
        ::close(output_);
}

bool DriverProcess::send(const std::string& line) {
    const std::string text = line + "\n";
    return write_all(input_, text.data(), text.size());
}

// Lines passed over are gone for later calls too: with "a\nb 1\n" buffered, asking for "b" returns
// "b 1" and drops "a".
std::optional<std::string> DriverProcess::line(const std::string& prefix, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            std::string found = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (found.rfind(prefix, 0) == 0)
                return found;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked after the buffer, so lines already received are returned even when the time is
        // up or the pipe has ended.
        if (left.count() <= 0 || output_ < 0)
            return std::nullopt;
        struct pollfd p = {output_, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        // End of file and errors both end reading for good; an unfinished last line is never
        // returned.
        if (n <= 0) {
            ::close(output_);
            output_ = -1;
            continue;
        }
        pending_.append(buffer, size_t(n));
    }
}

std::optional<int> DriverProcess::wait(int timeout_ms) {
    if (pid_ <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // The raw status, to be taken apart with WIFEXITED and its relatives.
            return status;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string DriverProcess::program() { return ZORV_BACKEND_DRIVER; }

// Takes two digits at a time, so "4a4b" gives "JK"; an odd last digit is dropped.
std::string FromHex(const std::string& hex) {
    std::string out;
    if (hex == "-")
        return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace zorv_test
