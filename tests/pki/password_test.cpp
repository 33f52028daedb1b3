// Passwords at a terminal: the reader over a pseudo-terminal (prompt, echo
// off while reading and back on after, second try, end of input), and the
// password callback of a process whose controlling terminal is a
// pseudo-terminal: silent by default, the prompt only when allowed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <secport.h>

#include "nss/zorv_nss/nss/secutil.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

// Reads from the master side until `needle` has arrived (or 10 s passed).
bool ReadUntil(int master, std::string& seen, const std::string& needle) {
    const uint64_t deadline = zorv_test::monotonic_ms() + 10000;
    while (seen.find(needle) == std::string::npos) {
        const uint64_t now = zorv_test::monotonic_ms();
        if (now >= deadline)
            return false;
        pollfd p = {master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(deadline - now)) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool EchoOn(int fd) {
    termios tio;
    return ::tcgetattr(fd, &tio) == 0 && (tio.c_lflag & ECHO) != 0;
}

// Waits until the terminal's echo flag is `on`.
bool AwaitEcho(int fd, bool on) {
    const uint64_t deadline = zorv_test::monotonic_ms() + 10000;
    while (EchoOn(fd) != on) {
        if (zorv_test::monotonic_ms() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What arrives on the master side within 100 ms of quiet.
std::string Drain(int master) {
    std::string seen;
    char buffer[256];
    for (;;) {
        pollfd p = {master, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return seen;
}

void Type(int master, const std::string& text) {
    EXPECT_EQ(::write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// SEC_GetPassword on a thread, reading from the slave side of a fresh
// pseudo-terminal; the test types on the master side.
class PtyReader {
public:
    PtyReader(const char* prompt, SEC_PasswordCheck ok) {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            return;
        in_ = fdopen(slave_, "r");
        out_ = fdopen(::dup(slave_), "w");
        thread_ = std::thread([this, prompt, ok] {
            char* pw = SEC_GetPassword(in_, out_, prompt, ok);
            result_ = pw ? pw : "(none)";
            PORT_Free(pw);
        });
    }
    ~PtyReader() {
        if (thread_.joinable()) {
            Type(master_, "\x04\x04");  // ends a read still waiting
            thread_.join();
        }
        if (in_)
            fclose(in_);
        if (out_)
            fclose(out_);
        if (master_ >= 0)
            ::close(master_);
    }
    PtyReader(const PtyReader&) = delete;
    PtyReader& operator=(const PtyReader&) = delete;

    bool ok() const { return in_ != nullptr && out_ != nullptr; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    // The reader's answer once it has ended.
    std::string Result() {
        thread_.join();
        return result_;
    }

private:
    int master_ = -1, slave_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    std::string result_;
    std::thread thread_;
};

TEST(GetPassword, OverATerminalEchoOffWhileReadingAndSecondTry) {
    PtyReader reader("Password: ", SEC_CheckPassword);
    ASSERT_TRUE(reader.ok());
    std::string seen;
    ASSERT_TRUE(ReadUntil(reader.master(), seen, "Password: "));
    ASSERT_TRUE(AwaitEcho(reader.slave(), false));
    Type(reader.master(), "short\n");
    // Rejected: the rule text, then the prompt again, echo off again (the
    // terminal turns each line end into CR LF).
    ASSERT_TRUE(ReadUntil(reader.master(), seen,
                          "Password must be at least 8 characters long with one or more\r\n"
                          "non-alphabetic characters\r\nPassword: "))
        << seen;
    ASSERT_TRUE(AwaitEcho(reader.slave(), false));
    Type(reader.master(), "long-enough1\n");
    EXPECT_EQ(reader.Result(), "long-enough1");
    EXPECT_TRUE(EchoOn(reader.slave()));
    // The typed passwords never came back as echo.
    seen += Drain(reader.master());
    EXPECT_EQ(seen.find("short"), std::string::npos);
    EXPECT_EQ(seen.find("long-enough1"), std::string::npos);
}

TEST(GetPassword, EndOfInputAtATerminalGivesNoneAndRestoresEcho) {
    PtyReader reader("P: ", SEC_BlindCheckPassword);
    ASSERT_TRUE(reader.ok());
    std::string seen;
    ASSERT_TRUE(ReadUntil(reader.master(), seen, "P: "));
    ASSERT_TRUE(AwaitEcho(reader.slave(), false));
    Type(reader.master(), "\x04");  // end of input at the start of a line
    EXPECT_EQ(reader.Result(), "(none)");
    EXPECT_TRUE(EchoOn(reader.slave()));
}

// Starts the child's "auth" on a copy of the passworded database with a
// pseudo-terminal as its controlling terminal.
struct AuthRun {
    pid_t pid = -1;
    int master = -1;
    std::string resultFile;
};

AuthRun StartAuth(const zorv_test::TempDir& dir, bool prompts) {
    AuthRun run;
    const std::string db = dir.file("db");
    if (std::system(("rm -rf " + pki_test::Quote(db) + " && cp -r " +
                     pki_test::Quote(pki_test::Fixture("pwdb")) + " " + pki_test::Quote(db))
                        .c_str()) != 0)
        return run;
    run.resultFile = dir.file(prompts ? "result1" : "result0");
    const std::string child = ZORV_PKI_CHILD;
    const std::string flag = prompts ? "1" : "0";
    run.pid = ::forkpty(&run.master, nullptr, nullptr, nullptr);
    if (run.pid == 0) {
        ::execl(child.c_str(), child.c_str(), "auth", db.c_str(), flag.c_str(),
                run.resultFile.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return run;
}

int Reap(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ModulePassword, WithoutPermissionNothingReachesTheTerminal) {
    zorv_test::TempDir dir;
    AuthRun run = StartAuth(dir, false);
    ASSERT_GT(run.pid, 0);
    const uint64_t start = zorv_test::monotonic_ms();
    EXPECT_EQ(Reap(run.pid), 0);
    EXPECT_LT(zorv_test::monotonic_ms() - start, 30000u);
    // Authentication failed at once and the database shut down cleanly.
    EXPECT_EQ(zorv_test::read_file(run.resultFile), "-1 0 0\n");
    EXPECT_EQ(Drain(run.master), "");
    ::close(run.master);
}

TEST(ModulePassword, WithPermissionPromptsAtTheControllingTerminal) {
    zorv_test::TempDir dir;
    AuthRun run = StartAuth(dir, true);
    ASSERT_GT(run.pid, 0);
    std::string seen;
    ASSERT_TRUE(ReadUntil(run.master, seen, "Enter Password or Pin for \"NSS Certificate DB\":"))
        << seen;
    ASSERT_TRUE(AwaitEcho(run.master, false));
    Type(run.master, "fixture-Pw1\n");
    EXPECT_EQ(Reap(run.pid), 0);
    EXPECT_EQ(zorv_test::read_file(run.resultFile), "0 1 0\n");
    EXPECT_EQ(seen.find("fixture-Pw1"), std::string::npos);
    ::close(run.master);
}

}  // namespace
