#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/CmdLineFunc.h"
#include "test_util.h"

#ifndef ZORV_PROCESS_HELPER
#error "ZORV_PROCESS_HELPER names the helper program"
#endif

namespace {

using zorv_test::TempDir;

// Copies the helper program to dir/name.
std::string install_helper(const std::string& dir, const std::string& name) {
    std::filesystem::create_directories(dir);
    std::string target = dir + "/" + name;
    std::filesystem::copy_file(ZORV_PROCESS_HELPER, target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
}

std::string shell_quoted(const std::string& text) {
    return "'" + text + "'";
}

// Runs a command through the shell from `cwd` and returns its output lines.
std::vector<std::string> run_lines(const std::string& cwd, const std::string& command) {
    const std::string out = zorv_test::command_output("cd " + shell_quoted(cwd) + " && " + command);
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < out.size();) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        lines.push_back(out.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// A running copy of the helper in "sleep" mode.
class SleepingHelper {
public:
    // Running once it has printed "ready\n" (its handler is in place).
    explicit SleepingHelper(const std::string& program)
        : pid_(zorv_test::start_and_await({program, "sleep"}, 6)) {}
    ~SleepingHelper() {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

TEST(ReadExecutionDir, SetsTheExecutablesDirectoryAndChangesIntoIt) {
    TempDir tmp;
    for (const std::string& dir : {tmp.file("opt/x/bin"), tmp.file("with blanks/bin")}) {
        std::string program = install_helper(dir, "client");
        auto lines = run_lines(tmp.path(), shell_quoted(program) + " exec-dir");
        ASSERT_EQ(lines.size(), 3u) << dir;
        std::string real = std::filesystem::canonical(dir).string();
        EXPECT_EQ(lines[0], real);  // installDir
        EXPECT_EQ(lines[1], real);  // working directory
        EXPECT_EQ(lines[2], "1");   // the result is installDir itself
    }
}

TEST(ReadExecutionDir, FollowsALinkToTheExecutable) {
    TempDir tmp;
    std::string program = install_helper(tmp.file("real/bin"), "client");
    std::filesystem::create_directories(tmp.file("links"));
    std::filesystem::create_symlink(program, tmp.file("links/client"));
    auto lines = run_lines(tmp.path(), shell_quoted(tmp.file("links/client")) + " exec-dir");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::filesystem::canonical(tmp.file("real/bin")).string());
}

TEST(ProcessHelpers, ReadProcessNameByPid) {
    TempDir tmp;
    SleepingHelper helper(install_helper(tmp.file("bin"), "zorv-name-probe"));
    ASSERT_GT(helper.pid(), 0);
    char name[256];
    EXPECT_EQ(ReadProcessNameByPid(name, sizeof name, helper.pid()), 0);
    EXPECT_STREQ(name, "zorv-name-probe");
    char small[5];
    EXPECT_EQ(ReadProcessNameByPid(small, sizeof small, helper.pid()), 0);
    EXPECT_STREQ(small, "zorv");
    EXPECT_LT(ReadProcessNameByPid(name, sizeof name, 0x7FFFFFF0), 0);
    EXPECT_STREQ(name, "");
}

TEST(ProcessHelpers, FindsAndStopsProcessesByName) {
    TempDir tmp;
    const std::string name = "zorv-find-" + std::to_string(::getpid());
    std::string program = install_helper(tmp.file("bin"), name);
    SleepingHelper helper(program);
    ASSERT_GT(helper.pid(), 0);

    EXPECT_EQ(FindProcessByName(name.c_str(), 0), helper.pid());
    EXPECT_EQ(FindProcessByName(name.c_str(), 1), helper.pid());
    EXPECT_EQ(FindProcessByName((name + "x").c_str(), 1), 0);

    // A second copy under the same name finds the first one as its brother.
    auto lines = run_lines(tmp.path(), shell_quoted(program) + " brother");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::to_string(helper.pid()));

    // SIGQUIT ends the helper; being our child, it is also reaped.
    EXPECT_EQ(KillAllProcessesByName(name.c_str(), 0), 0);
    EXPECT_EQ(FindProcessByName(name.c_str(), 1), 0);
    EXPECT_EQ(::waitpid(helper.pid(), nullptr, WNOHANG), -1);
}

TEST(ProcessHelpers, SleepWaits) {
    auto start = std::chrono::steady_clock::now();
    Sleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

}  // namespace
