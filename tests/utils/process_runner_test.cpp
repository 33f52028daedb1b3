// The external process runner with real /bin/sh children, in both modes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"
#include "utils/utl_errors.h"
#include "utils/utl_ext_process.h"

namespace {

using zorv_test::monotonic_ms;
using zorv_test::ScopedSignal;
using Args = std::vector<std::string>;

// No child of the test process is left, running or unreaped.
bool no_children_left() {
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

std::set<int> open_descriptors() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return fds;
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
            fds.insert(std::atoi(entry->d_name));
    }
    closedir(dir);
    return fds;
}

// The message of the runtime error that f throws ("" when it does not).
template <typename F>
std::string error_of(F f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Every behaviour holds in both modes: untimed (0) and timed.
class RunProcessModes : public ::testing::TestWithParam<uint32_t> {
protected:
    ProcessResult Run(const Args& args, const std::optional<std::string>& input = std::nullopt) {
        return RunProcess(args, input, GetParam(), false);
    }
};

TEST_P(RunProcessModes, ExitCodesAndBothOutputs) {
    struct Case {
        Args args;
        int32_t exit_code;
        std::string out, err;
    };
    const Case cases[] = {
        {{"sh", "-c", "echo out; echo err >&2; exit 3"}, 3, "out\n", "err\n"},
        {{"/bin/sh", "-c", "exit 0"}, 0, "", ""},
        {{"sh", "-c", "exit 255"}, 255, "", ""},
        {{"sh", "-c", "printf partial; kill -9 $$"}, 137, "partial", ""},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, "", ""},
        {{"no-such-program-zorv"}, 127, "", ""},
        {{"/nonexistent/program"}, 127, "", ""},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back();
        EXPECT_EQ(r.stdout_text, c.out) << c.args.back();
        EXPECT_EQ(r.stderr_text, c.err) << c.args.back();
    }
    EXPECT_TRUE(no_children_left());
}

TEST_P(RunProcessModes, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    const Args args = {"printf", "[%s]", "a b", "; echo pwned", "$(id)", "`id`", "*", "\"'", ""};
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stdout_text, "[a b][; echo pwned][$(id)][`id`][*][\"'][]");
}

TEST_P(RunProcessModes, InputIsDeliveredAndEndsWithEndOfFile) {
    const ProcessResult r = Run({"sh", "-c", "wc -c; cat >/dev/null; echo done"}, "12345");
    EXPECT_EQ(r.stdout_text, "5\ndone\n");
    const ProcessResult empty = Run({"wc", "-c"}, "");
    EXPECT_EQ(empty.stdout_text, "0\n");
}

TEST_P(RunProcessModes, LargeInputIsEchoedBackCompletely) {
    std::string input(4 << 20, '\0');
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>((i * 7 + i / 4099) & 0xFF);
    const ProcessResult r = Run({"cat"}, input);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stdout_text.size(), input.size());
    EXPECT_TRUE(r.stdout_text == input);
}

// A program that fills its error pipe before it writes its output, and one
// that answers on both while it still reads: neither can stall the runner.
TEST_P(RunProcessModes, LargeOutputsOnBothStreams) {
    const ProcessResult r = Run({"sh", "-c",
                                 "head -c 3000000 /dev/zero | tr '\\0' e >&2; "
                                 "head -c 2000000 /dev/zero | tr '\\0' o"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stderr_text, std::string(3000000, 'e'));
    EXPECT_EQ(r.stdout_text, std::string(2000000, 'o'));

    const std::string input(1 << 20, 'i');
    const ProcessResult both = Run({"sh", "-c", "tee /dev/stderr"}, input);
    EXPECT_EQ(both.stdout_text.size(), input.size());
    EXPECT_EQ(both.stderr_text.size(), input.size());
}

TEST_P(RunProcessModes, WithoutInputTheChildSharesTheCallersStandardInput) {
    char own[256] = {};
    ASSERT_GT(readlink("/proc/self/fd/0", own, sizeof own - 1), 0);
    const ProcessResult r = Run({"sh", "-c", "readlink /proc/$$/fd/0"});
    EXPECT_EQ(r.stdout_text, std::string(own) + "\n");
}

TEST_P(RunProcessModes, ChildInheritsOnlyItsThreeStandardDescriptors) {
    // Descriptors the caller opened without close-on-exec.
    const int file = open("/dev/null", O_RDONLY);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_GE(file, 0);

    const ProcessResult r = Run({"sh", "-c", "ls /proc/$$/fd"}, "input");
    EXPECT_EQ(r.stdout_text, "0\n1\n2\n");

    close(file);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// The runner neither dies of SIGPIPE nor fails the run when a program stops
// reading its input: the program's result stands.
TEST_P(RunProcessModes, ChildThatStopsReadingKeepsItsResultWithoutSigpipe) {
    ScopedSignal default_sigpipe(SIGPIPE, SIG_DFL);  // would end the test program
    const std::set<int> before = open_descriptors();
    const std::string input(8 << 20, 'x');
    struct Case {
        Args args;
        int32_t exit_code;
        std::string out;
    };
    const Case cases[] = {
        {{"sh", "-c", "exit 4"}, 4, ""},
        {{"head", "-c", "10"}, 0, std::string(10, 'x')},
        {{"sh", "-c", "exec <&-; sleep 0.1; echo closed"}, 0, "closed\n"},
        {{"true"}, 0, ""},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Run(c.args, input);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back();
        EXPECT_EQ(r.stdout_text, c.out) << c.args.back();
    }
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    EXPECT_TRUE(no_children_left());
    EXPECT_EQ(open_descriptors(), before);
}

TEST_P(RunProcessModes, ChildThatLeavesItsPipesOpenToAGrandchildIsWaitedFor) {
    // The program exits at once; its background job holds the output open.
    const ProcessResult r = Run({"sh", "-c", "(sleep 0.3; echo late) & echo early"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stdout_text, "early\nlate\n");
}

INSTANTIATE_TEST_SUITE_P(Untimed, RunProcessModes, ::testing::Values(0u));
INSTANTIATE_TEST_SUITE_P(Timed, RunProcessModes, ::testing::Values(20000u));

TEST(RunProcess, EmptyArgumentListThrows) {
    EXPECT_EQ(error_of([] { RunProcess({}, std::nullopt, 0, false); }), "run_command: empty args");
    EXPECT_EQ(error_of([] { RunProcess({}, std::string("x"), 100, true); }),
              "run_command: empty args");
}

TEST(RunProcess, TimeoutTerminatesTheProgramAndLeavesNothingBehind) {
    const std::set<int> before = open_descriptors();
    const uint64_t start = monotonic_ms();
    const std::string message = error_of([] { RunProcess({"sleep", "10"}, "x", 200, false); });
    const uint64_t elapsed = monotonic_ms() - start;
    EXPECT_EQ(message, "process timeout: sleep");
    EXPECT_GE(elapsed, 200u);
    EXPECT_LT(elapsed, 5000u);  // well before the program's own end
    EXPECT_TRUE(no_children_left());
    EXPECT_EQ(open_descriptors(), before);
}

TEST(RunProcess, ProgramIgnoringSigtermIsKilledAfterTheGracePeriod) {
    // The child inherits an ignored SIGTERM from its first instruction on, so the
    // run does not depend on how soon a shell would get to its trap on a busy machine.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
    const uint64_t start = monotonic_ms();
    const std::string message = error_of([] {
        RunProcess({"sleep", "10"}, std::nullopt, 200, false);
    });
    const uint64_t elapsed = monotonic_ms() - start;
    ::sigaction(SIGTERM, &previous, nullptr);
    EXPECT_EQ(message, "process timeout: sleep");
    EXPECT_GE(elapsed, 2200u);
    EXPECT_LT(elapsed, 9000u);
    EXPECT_TRUE(no_children_left());
}

TEST(RunProcess, ProgramThatClosesItsPipesStillCountsAgainstTheTimeout) {
    const std::string message = error_of([] {
        RunProcess({"sh", "-c", "exec >&- 2>&- <&-; sleep 10"}, std::nullopt, 300, false);
    });
    EXPECT_EQ(message, "process timeout: sh");
    EXPECT_TRUE(no_children_left());
}

TEST(PlatformError, CarriesItsMessage) {
    const std::runtime_error e = Zorv::Errors::make_platform_error("fork: No memory");
    EXPECT_STREQ(e.what(), "fork: No memory");
}

}  // namespace
