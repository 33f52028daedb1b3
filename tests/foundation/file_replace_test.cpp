// Whole-file replacement: the new file is never more open than the old one
// while it fills, a write that takes nothing says EIO, and the new files a
// killed save left behind go at the next save, and nothing else does.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "common/fd_io.h"
#include "common/file_replace.h"
#include "test_support.h"

namespace {

// The mode of the new file as the hook found it, before anything was written.
unsigned modeWhileWriting = 0;
std::string tempWhileWriting;

void RecordMode(const std::string& temp) {
    tempWhileWriting = temp;
    modeWhileWriting = zorv_test::mode_of(temp);
}

class HookScope {
public:
    explicit HookScope(ReplaceFileWriteHook hook) : old_(SetReplaceFileWriteHook(hook)) {}
    ~HookScope() { SetReplaceFileWriteHook(old_); }

private:
    ReplaceFileWriteHook old_;
};

TEST(FileReplace, TheNewFileIsNoMoreOpenThanTheOldOneWhileItIsWritten) {
    const zorv_test::ScopedUmask umask(022);
    const HookScope hook(&RecordMode);
    zorv_test::TempDir dir;
    const std::string path = dir.file("cfg.ini");
    const struct Case {
        const char* what;
        int old;          // the old file's mode; -1: no old file
        unsigned during;  // the new file's mode before its content is written
        unsigned after;   // the mode of the file in place
    } cases[] = {
        {"a private file", 0600, 0600, 0600},
        {"a file its group reads", 0640, 0640, 0640},
        {"a group-writable file under umask 022", 0664, 0644, 0664},
        {"no old file: the default mode", -1, 0644, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.c_str());
        if (c.old >= 0) {
            ASSERT_TRUE(zorv_test::write_file(path, "old"));
            ASSERT_EQ(::chmod(path.c_str(), mode_t(c.old)), 0);
        }
        modeWhileWriting = 0;
        ASSERT_EQ(replace_file(path, "new"), 0);
        EXPECT_EQ(modeWhileWriting, c.during);
        EXPECT_EQ(zorv_test::mode_of(path), c.after);
        EXPECT_EQ(zorv_test::read_file(path), "new");
        EXPECT_FALSE(zorv_test::exists(tempWhileWriting));
    }
}

// A child that has the kernel answer every write() on `fd` with 0, as some
// devices and file systems do; its exit status: 0 when write_all said EIO.
int WriteOfNothing(bool at) {
    int fds[2];
    if (::pipe(fds) != 0)
        return 10;
    const int fd = fds[1];
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(at ? SYS_pwrite64 : SYS_write), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return 11;
    errno = ENOENT;
    const bool written = at ? write_all_at(fd, "abc", 3, 0) : write_all(fd, "abc", 3);
    if (written)
        return 12;
    return errno == EIO ? 0 : 13;
}

TEST(FileReplace, AWriteThatTakesNothingSaysEio) {
    for (bool at : {false, true}) {
        SCOPED_TRACE(at ? "write_all_at" : "write_all");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            ::_exit(WriteOfNothing(at));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A process id that no process has: a child that has been reaped.
pid_t GonePid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(FileReplace, NewFilesOfAKilledSaveGoAtTheNextSave) {
    zorv_test::TempDir dir;
    const std::string path = dir.file("cfg.ini");
    ASSERT_TRUE(zorv_test::write_file(path, "old"));
    const std::string gone = std::to_string(GonePid());
    const std::string running = std::to_string(::getppid());
    const std::string own = std::to_string(::getpid());
    const std::vector<std::string> stale = {"cfg.ini.tmp" + gone + "-0", "cfg.ini.tmp" + gone + "-17"};
    const std::vector<std::string> kept = {
        "cfg.ini.tmp" + running + "-3",  // a save of a process that runs
        "cfg.ini.tmp" + own + "-99",     // this process's own
        "cfg.ini.tmp" + gone,            // not our name
        "cfg.ini.tmp" + gone + "-",
        "cfg.ini.tmp" + gone + "-1x",
        "cfg.ini.tmp-" + gone + "-1",
        "other.ini.tmp" + gone + "-1",   // beside another file
        "cfg.ini.tmp" + gone + "-1.bak",
        "cfg.ini",
    };
    // Written by a save an hour ago, as every file planted here but one.
    const auto age = [&dir](const std::string& name) {
        const struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        return ::utimensat(AT_FDCWD, dir.file(name).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
    };
    for (const std::string& name : stale)
        ASSERT_TRUE(zorv_test::write_file(dir.file(name), "half") && age(name));
    for (const std::string& name : kept)
        ASSERT_TRUE(zorv_test::write_file(dir.file(name), "keep") && age(name));
    // A fresh one of the gone process's name may be a save under way that
    // this process cannot see (another machine on a shared home): it stays.
    const std::string fresh = "cfg.ini.tmp" + gone + "-8";
    ASSERT_TRUE(zorv_test::write_file(dir.file(fresh), "half"));
    // A folder and a link of the stale name stay as well.
    const std::string folder = "cfg.ini.tmp" + gone + "-5";
    const std::string link = "cfg.ini.tmp" + gone + "-6";
    ASSERT_EQ(::mkdir(dir.file(folder).c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.file("other.ini.tmp" + gone + "-1").c_str(), dir.file(link).c_str()), 0);

    ASSERT_EQ(replace_file(path, "new"), 0);
    EXPECT_EQ(zorv_test::read_file(path), "new");
    for (const std::string& name : stale)
        EXPECT_FALSE(zorv_test::exists(dir.file(name))) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(zorv_test::exists(dir.file(name))) << name;
    EXPECT_TRUE(zorv_test::exists(dir.file(fresh)));
    EXPECT_TRUE(zorv_test::exists(dir.file(folder)));
    struct stat st;
    EXPECT_EQ(::lstat(dir.file(link).c_str(), &st), 0);
}

}  // namespace
