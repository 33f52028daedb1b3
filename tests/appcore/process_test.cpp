// startProcess: results, arguments without a shell, the return while a
// grandchild holds the pipes, and a child that inherits nothing but 0 to 2
// while other threads open files and allocate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui_process.h"
#include "test_support.h"

namespace {

// The two streams come back in one string, "stdout: " plus the first and "\nstderr: " plus the
// second, and both labels stay when a stream is empty. A program that cannot be started gives code
// 1, and a child ended by a signal gives 0, so the code alone does not tell a kill from a success.
TEST(StartProcess, CodesAndOutputs) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string output;
    };
    // The 100000 bytes of the last case exceed the 65536 that a Linux pipe holds by default, so
    // that child can finish only if its output is read while it runs.
    const Case cases[] = {
        {"both streams and a status", {"sh", "-c", "printf a; printf b >&2; exit 3"}, 3, "stdout: a\nstderr: b"},
        {"a program that does not exist", {"zorvlink-no-such-program"}, 1, "stdout: \nstderr: "},
        {"a program that may not run", {"/dev/null"}, 1, "stdout: \nstderr: "},
        {"ended by a signal", {"sh", "-c", "printf x; kill -9 $$"}, 0, "stdout: x\nstderr: "},
        {"silent success", {"true"}, 0, "stdout: \nstderr: "},
        {"long output", {"sh", "-c", "head -c 100000 /dev/zero | tr '\\0' x; echo e >&2"}, 0,
         "stdout: " + std::string(100000, 'x') + "\nstderr: e\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult result = startProcess(c.args);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.output, c.output);
    }
}

TEST(StartProcess, EveryArgumentArrivesWhole) {
    const std::vector<std::string> arguments = {
        "a b", "\"quoted\" 'too'", "x & y; $(echo no) `id` > /dev/null", "", "*", "tab\there", "кириллица"};
    // With -c, sys.argv[0] is "-c" itself, so the slice from 1 is exactly the appended arguments.
    // json.dumps escapes line breaks and non-ASCII letters, which keeps the reply on one ASCII
    // line.
    std::vector<std::string> args = {ZORV_PYTHON, "-c", "import json, sys; print(json.dumps(sys.argv[1:]))"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const CommandResult result = startProcess(args);
    ASSERT_EQ(result.code, 0) << result.output;
    const std::string prefix = "stdout: ";
    const size_t end = result.output.find("\nstderr: ");
    ASSERT_EQ(result.output.compare(0, prefix.size(), prefix), 0);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(result.output.substr(prefix.size(), end - prefix.size())), nlohmann::json(arguments));
}

TEST(StartProcess, ReturnsWhenTheChildEndsThoughAGrandchildHoldsThePipes) {
    const auto start = std::chrono::steady_clock::now();
    const CommandResult result = startProcess({"sh", "-c", "sleep 30 & echo $!; exit 4"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.code, 4);
    // 8 is the length of "stdout: ". For "stdout: 4711\nstderr: " the line break is at 12, so 12 -
    // 8 = 4 characters are taken, "4711".
    const std::string text = result.output.substr(8, result.output.find('\n') - 8);
    const pid_t grandchild = static_cast<pid_t>(std::stol(text));
    // kill() reads 0 and negative numbers as process groups, so the test must stop here before it
    // signals anything but a single process.
    ASSERT_GT(grandchild, 1);
    EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild still runs";
    ::kill(grandchild, SIGKILL);
    // Far below the grandchild's 30 s: the loop ended with the child.
    EXPECT_LT(took, std::chrono::seconds(10));
}

// Counts forks whose child runs the process's fork handlers.
std::atomic<int>* forkedChildren = nullptr;
// A handler given to pthread_atfork cannot be taken back, so it outlives the test; the null check
// makes later forks pass through it harmlessly.
void CountForkedChild() {
    if (forkedChildren != nullptr)
        forkedChildren->fetch_add(1);
}

TEST(StartProcess, TheChildGetsOnlyItsThreeStreamsWhileOtherThreadsOpenFiles) {
    // Shared with any forked child, so that a fork handler run there shows.
    void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    forkedChildren = new (shared) std::atomic<int>(0);
    ASSERT_EQ(::pthread_atfork(nullptr, nullptr, &CountForkedChild), 0);

    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 4; ++i)
        busy.emplace_back([&stop] {
            while (!stop.load()) {
                // Inheritable descriptors on purpose.
                const int fd = ::open("/dev/null", O_RDONLY);
                // The size follows the descriptor number to vary the allocations. A failed open
                // (-1) wraps around to 4096 - 64 = 4032 bytes, still a valid size.
                std::vector<char> block(4096 + static_cast<size_t>(fd) * 64);
                int fds[2];
                const bool piped = ::pipe(fds) == 0;
                std::this_thread::yield();
                if (piped) {
                    ::close(fds[0]);
                    ::close(fds[1]);
                }
                if (fd >= 0)
                    ::close(fd);
            }
        });
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // ls opens the folder it lists as its own descriptor 3.
        const CommandResult result = startProcess({"ls", "/proc/self/fd"});
        EXPECT_EQ(result.code, 0);
        // A descriptor leaked from the busy threads would show up as a further number in this
        // list.
        EXPECT_EQ(result.output, "stdout: 0\n1\n2\n3\n\nstderr: ");
    }
    stop = true;
    for (std::thread& t : busy)
        t.join();
    EXPECT_EQ(forkedChildren->load(), 0) << "a child ran the process's fork handlers";
    // Cleared before the unmapping, because the handler stays registered and would otherwise write
    // to memory that is gone.
    forkedChildren = nullptr;
    ::munmap(shared, sizeof(std::atomic<int>));
}

}  // namespace
