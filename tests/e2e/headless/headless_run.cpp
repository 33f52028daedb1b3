/*
 * Starts the client as a child process in a throwaway folder tree and collects what it leaves
 * behind: its exit status, output, log and journals. A tree prepares the files and the environment
 * map, and each process merges that map over the test's own environment at the moment it starts,
 * so later changes to the map reach only later starts. Output goes to files and input comes
 * through a pipe, so a test can read and write while the program runs. Once a child has been
 * waited for, its id is forgotten, and later waits give no result.
 */
#include "headless_run.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zorv_test::headless {

namespace {

constexpr const char* kWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

// Makes one shell word of the text. Inside single quotes only the quote itself is special, so it
// is written as close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<nlohmann::json> JsonLines(const std::string& path) {
    std::vector<nlohmann::json> out;
    std::istringstream lines(read_file(path));
    // Blank lines are skipped. A line that is not valid JSON does not throw but yields a discarded
    // value, so it still counts as an entry.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

}  // namespace

Tree::Tree() {
    const std::string install = this->install();
    const std::string home = this->home();
    const std::string run = dir_.file("run");
    if (::mkdir(install.c_str(), 0755) != 0 || ::mkdir(home.c_str(), 0755) != 0 ||
        ::mkdir(run.c_str(), 0700) != 0 || ::mkdir((home + "/.pki").c_str(), 0755) != 0)
        return;
    int status = -1;
    // nssdb must not exist yet: cp -r then gives the copy of db that name, whereas into an
    // existing folder it would put db one level deeper.
    command_output("cp " + Quote(ZORV_HEADLESS) + " " + Quote(install + "/zorvlink") + " && cp -r " +
                       Quote(std::string(ZORV_CERTS_DIR) + "/db") + " " + Quote(home + "/.pki/nssdb"),
                   &status);
    if (status != 0)
        return;
    const std::string fixtures = ZORV_HEADLESS_TEST_DIR;
    if (!write_file(install + "/zorv.settings.conf", read_file(fixtures + "/zorv.settings.conf")) ||
        !write_file(install + "/connection.settings.tmpl", read_file(fixtures + "/connection.settings.tmpl")) ||
        !write_file(install + "/zorv_errors.json", read_file(ZORV_ERROR_CATALOGUE)) ||
        // Empty: the user's profile store starts empty and is filled from
        // the certificates.
        !write_file(install + "/cfg.ini", ""))
        return;
    // The running user's own name: the service checks it against the peer's
    // user database entry, which is not wrapped.
    const struct passwd* self = ::getpwuid(::getuid());
    const std::string login = self != nullptr ? self->pw_name : "tester";
    write_file(dir_.file("passwd"), login + ":x:" + std::to_string(::getuid()) + ":" + std::to_string(::getgid()) +
                                        ":Tester:" + home + ":/bin/sh\n");
    write_file(dir_.file("group"), "testers:x:" + std::to_string(::getgid()) + ":\n");

    env["HOME"] = home;
    env["XDG_RUNTIME_DIR"] = run;
    env["OPENSSL_MODULES"] = ZORV_OSSL_MODULES;
    env["LD_PRELOAD"] = kWrapper;
    env["NSS_WRAPPER_PASSWD"] = dir_.file("passwd");
    env["NSS_WRAPPER_GROUP"] = dir_.file("group");
    // The sanitizer runtime refuses libraries opened with RTLD_DEEPBIND and a
    // preloaded library ahead of it.
    env["NSS_WRAPPER_DISABLE_DEEPBIND"] = "1";
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set are kept and the new one is joined with a colon: "a=1" becomes
    // "a=1:verify_asan_link_order=0". Unset or empty, there is no leading colon.
    env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + (asan != nullptr && *asan ? ":" : "") +
                          "verify_asan_link_order=0";
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["ZORV_TRAY_JOURNAL"] = dir_.file("tray.jsonl");
    env["ZORV_WINDOW_JOURNAL"] = dir_.file("windows.jsonl");
    env["ZORV_TEST_SERVICE_UID"] = std::to_string(::getuid());
    // Set last, so every early return above leaves it false.
    ok_ = exists(kWrapper);
}

std::string Tree::log() const {
    return read_file(settings() + "/log/ClientLog.csv");
}

nlohmann::json Tree::logRows() const {
    // A log not yet written gives an empty array, which differs from the discarded value that
    // unreadable converter output gives.
    const std::string path = settings() + "/log/ClientLog.csv";
    if (!exists(path))
        return nlohmann::json::array();
    return nlohmann::json::parse(
        command_output(std::string(ZORV_PYTHON) + " " + ZORV_READ_CLIENT_LOG + " " + Quote(path)), nullptr, false);
}

std::vector<nlohmann::json> Tree::trayCalls() const {
    return JsonLines(dir_.file("tray.jsonl"));
}

std::vector<nlohmann::json> Tree::windowCalls() const {
    return JsonLines(dir_.file("windows.jsonl"));
}

Process::Process(const Tree& tree, const std::vector<std::string>& args) {
    // Shared by all trees in the test program, so a second start in the same tree does not
    // overwrite the first one's output files.
    static int runs = 0;
    ++runs;
    out_ = tree.file("out." + std::to_string(runs));
    err_ = tree.file("err." + std::to_string(runs));

    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Split at the first '=', so a value may contain more of them: "A=b=c" is A with "b=c".
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // The tree's values win over inherited ones, and an entry without a value removes the variable
    // from the child.
    for (const auto& [name, value] : tree.env) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    std::vector<std::string> argvText = {tree.install() + "/zorvlink"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    // Pointers are taken only after both text vectors are complete, because growing a vector moves
    // its strings and would leave the pointers dangling.
    std::vector<char*> argv, envp;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec keeps the pipe's write end out of the child. With a copy of its own, it would
    // never see end of input. dup2 clears the flag on descriptors 0 to 2, so those survive.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Everything the child needs is built before the fork, leaving it only system calls. If the
    // program cannot be executed, the exit code is 127.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipeFds[0], 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    ::close(out);
    ::close(err);
    input_ = pipeFds[1];
}

Process::~Process() {
    // Positive only while the child has not been reaped. The check matters because kill with -1
    // would signal every process the user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0)
        ::close(input_);
}

bool Process::send(const std::string& line) {
    const std::string text = line + "\n";
    return input_ >= 0 && ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::optional<int> Process::wait(int timeout_ms) {
    if (pid_ <= 0)
        return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        // Returns 0 while the child still runs. The deadline is checked after this, so even a
        // timeout of 0 notices a child that has already ended.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            // Killed and reaped here, so the destructor must not signal an id the system may have
            // reused.
            pid_ = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<int> Process::exitCode(int timeout_ms) {
    const std::optional<int> status = wait(timeout_ms);
    if (!status)
        return std::nullopt;
    // A death by signal stays distinguishable from any exit code: SIGKILL has wait status 9 and
    // gives -1009.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1000 - *status;
}

bool Eventually(const std::function<bool()>& ready, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is tested before the deadline, so it runs at least once, even with a timeout
    // of 0.
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

size_t Count(const std::string& text, const std::string& needle) {
    size_t count = 0;
    // The search resumes behind each match, so "aa" is found twice in "aaaaa". The needle must not
    // be empty: the position would never advance.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

}  // namespace zorv_test::headless
