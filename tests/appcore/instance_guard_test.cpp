// The single-instance guard: the lock file and its refusals, util-linux flock
// on the other side of the lock, processes that race for it or end holding
// it, and the process scan on a fixture tree and on the real /proc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui_instance_guard.h"
#include "test_support.h"

using zorv_test::TempDir;

namespace {

using zorv_test::ScopedEnv;

// Stands for a different user both as file owner and as the user a child runs as. It must differ
// from the user running the tests, or the cases that expect no match would find one.
constexpr uid_t kOtherUser = 65534;

// Points the guard at temporary folders for its lock file and its process table, so a client
// really running on the machine cannot affect the result. The guard's held_fd is shared by the
// whole process and has to be released between tests.
class InstanceGuard : public ::testing::Test {
protected:
    void SetUp() override {
        Zorv::InstanceGuard::SetFallbackFolder(fallback_.path());
        Zorv::InstanceGuard::SetProcRoot(proc_.path());
    }
    void TearDown() override {
        // Drops the lock before the default paths return, so the next test does not begin with a
        // lock already held.
        release();
        Zorv::InstanceGuard::SetFallbackFolder("/tmp");
        Zorv::InstanceGuard::SetProcRoot("/proc");
    }
    static void release() {
        if (held_fd >= 0)
            ::close(held_fd);
        // Must go back to -1 after the close. AcquireInstanceLock answers 0 when a lock is held
        // already, and a stale number would make later calls succeed without a lock.
        held_fd = -1;
    }
public:
    // Public from here on, because the case tables reach these members through an InstanceGuard
    // reference, which protected access from a derived test class does not allow.
    std::string fallbackLock() const {
        return fallback_.file("zorvlink-gui-" + std::to_string(::getuid()) + ".lock");
    }
    // A process of the fixture table under `pid` named `name`, its status
    // file owned by `owner`.
    void addProcess(const std::string& pid, const std::string& name, uid_t owner) const {
        const std::string dir = proc_.file(pid);
        // The folder must not exist yet, so a case that adds the same process ID twice fails here.
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        ASSERT_TRUE(zorv_test::write_file(dir + "/comm", name));
        ASSERT_TRUE(zorv_test::write_file(dir + "/status", "Name:\t" + name + "\n"));
        // The owner of the status file is what marks whose process this is. A group of -1 leaves
        // the group unchanged, and giving the file to another user needs root.
        ASSERT_EQ(::chown((dir + "/status").c_str(), owner, static_cast<gid_t>(-1)), 0);
    }

    TempDir fallback_;
    TempDir runtime_;
    TempDir proc_;
};

// A relative, empty or unset runtime folder leads to the fallback path, whose name carries the
// user ID. Each case then takes the lock and checks the file that was made.
TEST_F(InstanceGuard, TheLockFileFollowsAnAbsoluteRuntimeFolderOnly) {
    struct Case {
        const char* name;
        std::optional<std::string> runtime;
        bool inRuntime;
    };
    const Case cases[] = {
        {"absolute", runtime_.path(), true},
        {"relative", "run/user", false},
        {"empty", "", false},
        {"unset", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null value stands for an unset variable, which is a different case from an empty one.
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtime ? c.runtime->c_str() : nullptr);
        const std::string expected = c.inRuntime ? runtime_.file("zorvlink-gui.lock") : fallbackLock();
        EXPECT_EQ(Zorv::InstanceGuard::LockFilePath(), expected);
        ASSERT_EQ(AcquireInstanceLock(), 0);
        EXPECT_GE(held_fd, 0);
        EXPECT_EQ(AcquireInstanceLock(), 0);  // held already
        // 0 says that no other instance runs: the lock held by this very process must not count
        // against it.
        EXPECT_EQ(IsAlwaysStarted(), 0);
        // The file is readable and writable by its owner alone, and it stays empty: the lock
        // carries the information, not the content.
        EXPECT_EQ(zorv_test::mode_of(expected), 0600u);
        EXPECT_EQ(zorv_test::read_file(expected), "");
        // Programs started by the client must not inherit the descriptor, since an open copy would
        // keep the lock alive after the client has ended.
        EXPECT_EQ(::fcntl(held_fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        // Three cases share the fallback path, so the lock and its file are removed for the next
        // one to start from nothing.
        release();
        ASSERT_EQ(::unlink(expected.c_str()), 0);
    }
}

// AcquireInstanceLock must answer -1 for each planted obstacle, meaning undecided, as opposed to 1
// for a lock held elsewhere. IsAlwaysStarted then has to take its answer from the process scan.
TEST_F(InstanceGuard, AnUnusableLockFileLeavesTheDecisionToTheProcessScan) {
    struct Case {
        const char* name;
        std::function<void(const std::string& lock)> plant;
        bool needsRoot;
    };
    // This file is never created by the test. The symbolic link dangles, so if the file exists
    // afterwards, opening the lock went through the link.
    const std::string target = fallback_.file("target");
    const Case cases[] = {
        {"symbolic link", [&](const std::string& lock) { ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0); },
         false},
        {"another owner",
         [](const std::string& lock) {
             ASSERT_TRUE(zorv_test::write_file(lock, ""));
             ASSERT_EQ(::chown(lock.c_str(), kOtherUser, kOtherUser), 0);
         },
         true},
        {"a folder", [](const std::string& lock) { ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0); }, false},
        {"a pipe", [](const std::string& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, false},
        {"no folder", [&](const std::string&) { Zorv::InstanceGuard::SetFallbackFolder(fallback_.file("gone")); },
         false},
    };
    ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without root this case is reported as a failure rather than passed over in silence, and
        // the remaining cases still run.
        if (c.needsRoot && ::geteuid() != 0) {
            ADD_FAILURE() << "a file of another owner needs root to be made";
            continue;
        }
        // Set anew for each case, because the "no folder" case moves the fallback to a path that
        // does not exist.
        Zorv::InstanceGuard::SetFallbackFolder(fallback_.path());
        const std::string lock = fallbackLock();
        c.plant(lock);
        EXPECT_EQ(AcquireInstanceLock(), -1);
        // A failed attempt must leave no descriptor behind, or the next call would take the lock
        // for held.
        EXPECT_EQ(held_fd, -1);
        EXPECT_FALSE(zorv_test::exists(target)) << "the link was followed";
        // The scan decides: nothing in the table, then this user's client.
        EXPECT_EQ(IsAlwaysStarted(), 0);
        // The same obstacle with one matching process in the table turns the answer from 0 to 1,
        // which proves that the scan decides.
        addProcess("4242", "zorvlink", ::getuid());
        EXPECT_EQ(IsAlwaysStarted(), 1);
        // What was planted may be a link, a folder, a pipe, a plain file or nothing at all; rm -rf
        // copes with each and removes a link without touching its target.
        zorv_test::command_output("rm -rf '" + proc_.file("4242") + "' '" + lock + "'");
    }
}

TEST_F(InstanceGuard, FlockOfUtilLinuxAndTheGuardExcludeEachOther) {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime_.path().c_str());
    const std::string lock = runtime_.file("zorvlink-gui.lock");

    // flock holds the lock; its command does not (-o), and it goes with
    // flock's session when the test ends it.
    const pid_t holder = zorv_test::start_and_await(
        {"/usr/bin/setsid", "/usr/bin/flock", "-n", "-o", lock, "/bin/sh", "-c", "echo ready; exec sleep 30"}, 6);
    // flock starts its command after it has the lock, so "ready" means the lock is taken. setsid
    // gives it a process group of its own, and the kill below with a negative ID reaches the
    // sleeping command too.
    ASSERT_GT(holder, 0);
    // 1 means that another process holds the lock, and IsAlwaysStarted passes that on without
    // needing a match in the empty process table.
    EXPECT_EQ(AcquireInstanceLock(), 1);
    EXPECT_EQ(IsAlwaysStarted(), 1);
    EXPECT_EQ(held_fd, -1);
    ::kill(-holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    // Now the guard holds it and flock gives up.
    ASSERT_EQ(IsAlwaysStarted(), 0);
    int status = 0;
    zorv_test::command_output("/usr/bin/flock -n '" + lock + "' true", &status);
    EXPECT_TRUE(WIFEXITED(status));
    // With -n, flock does not wait and exits with 1 when the lock is taken. The exit check before
    // this one rules out a death by signal.
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Runs AcquireInstanceLock in a child that waits for `start` to close first
// and then keeps its lock until `hold` closes; the result byte goes to `out`.
pid_t StartContender(const int (&start)[2], const int (&hold)[2], const int (&out)[2]) {
    const pid_t pid = ::fork();
    // The parent gets the child's ID back, or -1 if the fork failed, which the caller checks.
    if (pid != 0)
        return pid;
    ::close(start[1]);
    ::close(hold[1]);
    ::close(out[0]);
    char byte;
    // Nothing is ever written to this pipe. The read returns 0 once the last write end is closed,
    // which is why the child closes its own copy above; otherwise it would wait for itself.
    while (::read(start[0], &byte, 1) > 0) {
    }
    // Shifts the result into one printable character: -1 becomes '0', 0 becomes '1' and 1 becomes
    // '2'.
    const char result = static_cast<char>('0' + 1 + AcquireInstanceLock());
    if (::write(out[1], &result, 1) != 1)
        ::_exit(2);
    // Keeps the process, and with it the lock, alive. If the winner ended at once, the slower one
    // could get the freed lock and both would report success.
    while (::read(hold[0], &byte, 1) > 0) {
    }
    ::_exit(0);
}

// Two children wait on the same pipe and are let go by a single close. Twenty rounds give the race
// more chances to go wrong.
TEST_F(InstanceGuard, OfTwoProcessesStartingTogetherExactlyOneGetsTheLock) {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime_.path().c_str());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        int start[2], hold[2], out[2];
        ASSERT_EQ(::pipe(start), 0);
        ASSERT_EQ(::pipe(hold), 0);
        ASSERT_EQ(::pipe(out), 0);
        pid_t pids[2];
        for (pid_t& pid : pids) {
            pid = StartContender(start, hold, out);
            ASSERT_GT(pid, 0);
        }
        ::close(start[0]);
        ::close(hold[0]);
        ::close(out[1]);
        ::close(start[1]);  // both go
        std::string results;
        char byte;
        // Stops after two results, or earlier if both children end without writing, since the
        // parent has closed its own write end.
        while (results.size() < 2 && ::read(out[0], &byte, 1) == 1)
            results += byte;
        ::close(hold[1]);
        ::close(out[0]);
        for (pid_t pid : pids)
            ::waitpid(pid, nullptr, 0);
        // The results arrive in either order, so they are sorted before the comparison.
        std::sort(results.begin(), results.end());
        EXPECT_EQ(results, "12");  // 0 and 1, each once
    }
}

TEST_F(InstanceGuard, TheLockOfAnEndedInstanceBlocksNothing) {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime_.path().c_str());
    const pid_t pid = ::fork();
    // The child leaves through _exit, which skips the test framework's clean-up, and does not
    // release the lock itself. The kernel closes the descriptor and so drops the lock.
    if (pid == 0)
        ::_exit(AcquireInstanceLock() == 0 ? 0 : 1);  // ends holding the lock
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The file outlives its maker, so the next check proves that the lock counts and not the mere
    // presence of the file.
    ASSERT_TRUE(zorv_test::exists(runtime_.file("zorvlink-gui.lock")));
    EXPECT_EQ(IsAlwaysStarted(), 0);
}

// Each case builds a small process table and compares the number the scan returns. A match needs a
// numeric folder, the exact name with or without a line end, this user as owner, and an ID other
// than the caller's.
TEST_F(InstanceGuard, TheScanCountsOnlyAnotherClientOfThisUser) {
    struct Case {
        const char* name;
        std::function<void(InstanceGuard&)> plant;
        int found;
    };
    const std::string self = std::to_string(::getpid());
    const Case cases[] = {
        {"this user's client", [](InstanceGuard& t) { t.addProcess("4242", "zorvlink\n", ::getuid()); }, 1},
        {"no line end", [](InstanceGuard& t) { t.addProcess("4242", "zorvlink", ::getuid()); }, 1},
        {"another user", [](InstanceGuard& t) { t.addProcess("4242", "zorvlink\n", kOtherUser); }, 0},
        {"another name", [](InstanceGuard& t) { t.addProcess("4242", "zorvlink2\n", ::getuid()); }, 0},
        {"a longer line", [](InstanceGuard& t) { t.addProcess("4242", "zorvlink \n", ::getuid()); }, 0},
        {"this process", [&](InstanceGuard& t) { t.addProcess(self, "zorvlink\n", ::getuid()); }, 0},
        {"not a process id", [](InstanceGuard& t) { t.addProcess("42a", "zorvlink\n", ::getuid()); }, 0},
        {"no status file",
         [](InstanceGuard& t) {
             // Removing the status file leaves a matching name without an owner to compare, and
             // such an entry must not count.
             t.addProcess("4242", "zorvlink\n", ::getuid());
             ::unlink(t.proc_.file("4242/status").c_str());
         },
         0},
        {"a file, not a folder",
         [](InstanceGuard& t) { ASSERT_TRUE(zorv_test::write_file(t.proc_.file("4242"), "zorvlink\n")); }, 0},
        {"among others",
         [](InstanceGuard& t) {
             // The match comes last, after a wrong name and a wrong owner, so a scan that gives up
             // at the first entry that does not fit is caught.
             t.addProcess("1", "init\n", ::getuid());
             t.addProcess("77", "zorvlink\n", kOtherUser);
             t.addProcess("4242", "zorvlink\n", ::getuid());
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The star stands outside the quotes so that the shell expands it. This empties the table
        // but keeps the folder itself.
        zorv_test::command_output("rm -rf '" + proc_.path() + "'/*");
        c.plant(*this);
        EXPECT_EQ(ScanProcForOtherInstance(), c.found);
    }
    // A table that cannot be opened counts as no other instance, not as an error.
    Zorv::InstanceGuard::SetProcRoot(proc_.file("missing"));
    EXPECT_EQ(ScanProcForOtherInstance(), 0);
}

// A child named `name` (and, with `uid`, running as that user) that stays
// until `hold` closes.
pid_t StartNamedChild(const char* name, std::optional<uid_t> uid, const int (&ready)[2], const int (&hold)[2]) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::close(ready[0]);
    ::close(hold[1]);
    if (uid) {
        // The group goes first: once the user ID has been given up, the process may no longer
        // change its groups. Real, effective and saved IDs all change, and a failure ends the
        // child before it reports ready.
        if (::setresgid(*uid, *uid, *uid) != 0 || ::setresuid(*uid, *uid, *uid) != 0)
            ::_exit(2);
        // Its /proc entry then belongs to that user, not to root.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    }
    ::prctl(PR_SET_NAME, name, 0, 0, 0);
    // Sent after the user and the name are set, so that the parent does not scan a half-prepared
    // process.
    const char byte = 'r';
    if (::write(ready[1], &byte, 1) != 1)
        ::_exit(3);
    char in;
    while (::read(hold[0], &in, 1) > 0) {
    }
    ::_exit(0);
}

struct RealCase {
    const char* name;
    const char* processName;
    std::optional<uid_t> uid;
    int found;
};
// The scan and the expected text both walk this one table, so a new case needs just a new row.
const RealCase kRealCases[] = {
    {"this user", "zorvlink", std::nullopt, 1},
    {"another name", "zorvlink2", std::nullopt, 0},
    {"another user", "zorvlink", kOtherUser, 0},
};

// The checks on a real process table; each result goes to `out` as a line
// "<what>: <value>".
void RunRealTableChecks(int out) {
    // The lines are gathered first and written in one go at the end; a failed step exits with its
    // own code instead.
    std::string lines;
    auto report = [&](const std::string& what, const std::string& value) { lines += what + ": " + value + "\n"; };
    Zorv::InstanceGuard::SetProcRoot("/proc");
    // The baseline: with no child running, the scan must find nothing.
    report("alone", std::to_string(ScanProcForOtherInstance()));
    for (const RealCase& c : kRealCases) {
        int ready[2], hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
            ::_exit(20);
        const pid_t pid = StartNamedChild(c.processName, c.uid, ready, hold);
        ::close(ready[1]);
        ::close(hold[0]);
        char byte;
        // If the child dies before it is ready, the read sees the end of the pipe instead of
        // hanging, because the parent has closed its own write end.
        if (pid <= 0 || ::read(ready[0], &byte, 1) != 1)
            ::_exit(21);
        // The name is read back from the kernel and reported too, so a wrong count can be told
        // apart from a name that was not set.
        std::string comm = zorv_test::read_file("/proc/" + std::to_string(pid) + "/comm");
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        report(std::string(c.name) + " (comm)", comm);
        // Scanned while the child still waits on its pipe. It is then let go and reaped, so no
        // leftover entry shows up in the next case.
        report(c.name, std::to_string(ScanProcForOtherInstance()));
        ::close(hold[1]);
        ::close(ready[0]);
        ::waitpid(pid, nullptr, 0);
    }
    // This process under the client's name does not count itself.
    ::prctl(PR_SET_NAME, "zorvlink", 0, 0, 0);
    report("itself", std::to_string(ScanProcForOtherInstance()));
    // A short write counts as a failed check, since the parent compares the whole text.
    if (::write(out, lines.data(), lines.size()) != ssize_t(lines.size()))
        ::_exit(22);
}

// The scan of a real /proc: kernel-made entries, owners and names. It runs as
// the first process of a process-ID namespace of its own with its own /proc,
// so a client that another test (or a user) runs meanwhile is not in its table.
TEST_F(InstanceGuard, TheScanOfARealProcessTable) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "SKIPPED LOUDLY: needs root: a process-ID namespace with its own /proc";
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // A helper process enters the new namespaces, so the test process keeps its own view of mounts
    // and processes.
    const pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        ::close(out[0]);
        // The new process-ID namespace applies to children made afterwards, not to the caller,
        // hence the second fork. Making the mounts private keeps the new /proc from spreading to
        // the rest of the system.
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(10);
        const pid_t first = ::fork();
        if (first == 0) {
            if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
                ::_exit(11);
            RunRealTableChecks(out[1]);
            ::_exit(0);
        }
        int status = 0;
        // Passes the inner process's exit code outward, so the test sees a single status; 13
        // stands for an end by signal.
        if (first < 0 || ::waitpid(first, &status, 0) != first)
            ::_exit(12);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 13);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    // Reads to the end of the pipe, which comes when both the helper and its child are gone, and
    // reaps the helper afterwards.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    // 10: no namespace, 11: no /proc of its own, 2x: a check could not run.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    std::string expected = "alone: 0\n";
    // Each row yields two lines, the name and the count: the first gives "this user (comm):
    // zorvlink" and "this user: 1".
    for (const RealCase& c : kRealCases)
        expected += std::string(c.name) + " (comm): " + c.processName + "\n" + c.name + ": " +
                    std::to_string(c.found) + "\n";
    expected += "itself: 0\n";
    EXPECT_EQ(text, expected);
}

}  // namespace
