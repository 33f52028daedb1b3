#include "common/CmdLineFunc.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/fd_io.h"
#include "common/zorv_globals.h"

namespace {

// Process names are compared over at most this many characters.
constexpr size_t kNameSize = 256;

int read_name_256(char (&buffer)[kNameSize], pid_t pid) {
    return ReadProcessNameByPid(buffer, sizeof buffer, pid);
}

bool same_session(pid_t pid) {
    pid_t own = ::getsid(0);
    pid_t other = ::getsid(pid);
    return own >= 0 && other == own;
}

bool is_number(const char* text) {
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

// Calls visit(pid) for every other process whose name is `name` and which is
// in the caller's session unless anySession is set. visit returns false to
// stop. False when /proc cannot be read.
template <typename Visit>
bool for_each_named_process(const char* name, int anySession, Visit visit) {
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr)
        return false;
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(dir)) {
        if (!is_number(entry->d_name))
            continue;
        pid_t pid = pid_t(std::strtol(entry->d_name, nullptr, 10));
        if (pid == self)
            continue;
        char found[kNameSize];
        if (read_name_256(found, pid) != 0)
            continue;
        if (std::strncmp(found, name, kNameSize) != 0)
            continue;
        if (anySession == 0 && !same_session(pid))
            continue;
        if (!visit(pid))
            break;
    }
    ::closedir(dir);
    return true;
}

void stop_process(pid_t pid) {
    if (::kill(pid, SIGQUIT) != 0)
        return;
    int status;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r != 0)
        return;  // ended already, or not our child
    for (int waited = 0; waited < 18000; waited += 100) {
        Sleep(100);
        r = ::waitpid(pid, &status, WNOHANG);
        if (r != 0)
            return;
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

char* ReadExecutionDir(int /*argc*/, char** /*argv*/) {
    std::memset(installDir, 0, sizeof installDir);
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", int(::getpid()));
    ssize_t n = ::readlink(link, installDir, sizeof installDir - 1);
    if (n > 0) {
        installDir[n] = '\0';
        if (installDir[n - 1] == '/') {
            installDir[n - 1] = '\0';
        } else if (char* slash = std::strrchr(installDir, '/')) {
            *slash = '\0';
        }
    } else {
        installDir[0] = '\0';
    }
    if (installDir[0] != '\0' && ::chdir(installDir) != 0) {
        std::string text = std::string("ERROR chdir: ") + std::strerror(errno);
        ::syslog(LOG_INFO, "%s (%s())", text.c_str(), "ReadExecutionDir");
    }
    return installDir;
}

void Sleep(int ms) {
    if (ms < 0)
        ms = 0;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::select(0, nullptr, nullptr, nullptr, &tv);
}

int ReadProcessNameByPid(char* buffer, size_t size, pid_t pid) {
    if (buffer == nullptr || size == 0)
        return -2;
    buffer[0] = '\0';
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", int(pid));
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return -1;
    // The first argument, up to its NUL (or a 0xFF byte), at most 2049 bytes.
    char arg[2050];
    size_t len = 0;
    for (int c; len < sizeof arg - 1 && (c = std::fgetc(file)) != EOF;) {
        if (c == 0 || c == 0xFF)
            break;
        arg[len++] = char(c);
    }
    std::fclose(file);
    arg[len] = '\0';
    const char* slash = std::strrchr(arg, '/');
    const char* base = slash != nullptr ? slash + 1 : arg;
    std::snprintf(buffer, size, "%s", base);
    return 0;
}

pid_t FindProcessByName(const char* name, int anySession) {
    if (name == nullptr)
        return 0;
    pid_t result = 0;
    for_each_named_process(name, anySession, [&](pid_t pid) {
        result = pid;
        return false;
    });
    return result;
}

pid_t FindFirstProcessBrother(int anySession) {
    char own[kNameSize];
    if (read_name_256(own, ::getpid()) != 0 || own[0] == '\0')
        return 0;
    return FindProcessByName(own, anySession);
}

int KillAllProcessesByName(const char* name, int anySession) {
    if (name == nullptr)
        return 0;
    bool listed = for_each_named_process(name, anySession, [](pid_t pid) {
        stop_process(pid);
        return true;
    });
    return listed ? 0 : 1;
}

int KillAllProcessBrothers(int anySession) {
    char own[kNameSize];
    if (read_name_256(own, ::getpid()) != 0 || own[0] == '\0')
        return 0;
    return KillAllProcessesByName(own, anySession);
}

int ExtractToFile(const char* path, const void* data, size_t length) {
    if (path == nullptr)
        return 1;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return 1;
    // No data can only stand for an empty content.
    bool written =
        data != nullptr ? write_all(fd, static_cast<const char*>(data), length) : length == 0;
    bool closed = ::close(fd) == 0;
    return written && closed ? 0 : 2;
}
