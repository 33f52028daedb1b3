/*
 * Runs Xvfb, and openbox when asked, as children for the life of the fixture. The constructor
 * learns the display number through a pipe, sets DISPLAY, and only then starts the window manager,
 * which finds the server through that variable. Success is recorded last, so any early return
 * leaves running() false while the destructor still ends whatever was started.
 */
#include "x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "test_support.h"

extern char** environ;

namespace zorv_test {

namespace {

// The file descriptor on which Xvfb writes its display number.
constexpr int kDisplayFd = 3;

// Starts a program found on PATH with its output and errors thrown away;
// `passFd`, when given, reaches it as kDisplayFd.
pid_t Spawn(const std::vector<std::string>& argv, int passFd = -1) {
    std::vector<char*> args = exec_args(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (passFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, passFd, kDisplayFd);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The property is set on the root window by a running window manager. Without one, xprop's answer
// holds no window id.
bool ManagerRuns() {
    const std::string answer = command_output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null");
    return answer.find("window id") != std::string::npos;
}

}  // namespace

XServer::XServer(std::vector<std::string> arguments, bool windowManager) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    arguments.insert(arguments.begin(), {"Xvfb", "-displayfd", std::to_string(kDisplayFd)});
    server_ = Spawn(arguments, fds[1]);
    ::close(fds[1]);
    // Xvfb writes the number once it takes connections; EOF when it failed.
    std::string number;
    char c;
    // Reads up to the newline: "7\n" makes the display ":7". End of file leaves the number empty
    // when the server quits without writing one.
    for (;;) {
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (server_ < 0 || number.empty()) {
        stop(server_);
        return;
    }
    display_ = ":" + number;
    displayVariable_ = std::make_unique<ScopedEnv>("DISPLAY", display_.c_str());
    if (windowManager) {
        // openbox gets up to 20 seconds to take over the screen, asked about every 20 milliseconds
        // or so.
        windowManager_ = Spawn({"openbox", "--sm-disable"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (windowManager_ > 0 && !ManagerRuns() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (windowManager_ < 0 || !ManagerRuns())
            return;
    }
    running_ = true;
}

XServer::~XServer() {
    // The window manager goes first, while its server still answers.
    stop(windowManager_);
    stop(server_);
}

void XServer::stop(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // Waits until the child is reaped, starting again when a signal interrupts. The id then
    // becomes -1, which makes a second stop do nothing.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

}  // namespace zorv_test
