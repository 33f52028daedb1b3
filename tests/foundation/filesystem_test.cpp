#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/CmdLineFunc.h"
#include "common/filesystem.h"
#include "test_util.h"

namespace {

using zorv_test::TempDir;

TEST(FileSystem, DirExists) {
    TempDir tmp;
    zorv_test::write_file(tmp.file("plain"), "x");
    EXPECT_TRUE(dir_exists(tmp.path()));
    EXPECT_FALSE(dir_exists(tmp.file("plain")));
    EXPECT_FALSE(dir_exists(tmp.file("missing")));
    EXPECT_FALSE(dir_exists(""));
}

TEST(FileSystem, MakeDirCreatesWithMode0755) {
    TempDir tmp;
    zorv_test::ScopedUmask mask(022);
    EXPECT_TRUE(make_dir(tmp.file("new")));
    EXPECT_TRUE(dir_exists(tmp.file("new")));
    EXPECT_EQ(zorv_test::mode_of(tmp.file("new")), 0755u);
    EXPECT_TRUE(make_dir(tmp.file("new")));  // already there
    EXPECT_FALSE(make_dir(tmp.file("missing/parent")));
}

TEST(FileSystem, MakeDirFailsForAnExistingFile) {
    TempDir tmp;
    zorv_test::write_file(tmp.file("plain"), "x");
    EXPECT_FALSE(make_dir(tmp.file("plain")));
    EXPECT_EQ(zorv_test::read_file(tmp.file("plain")), "x");
}

TEST(FileSystem, FileExists) {
    TempDir tmp;
    zorv_test::write_file(tmp.file("plain"), "");
    EXPECT_TRUE(file_exists(tmp.file("plain")));
    EXPECT_FALSE(file_exists(tmp.file("missing")));
}

TEST(FileSystem, CopyFileCopiesEveryByte) {
    TempDir tmp;
    std::string content;
    for (int i = 0; i < 300000; ++i)
        content += char(i * 7);
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {{"empty", ""}, {"small", std::string("abc\0def", 7)}, {"large", content}};
    for (const auto& c : cases) {
        zorv_test::write_file(tmp.file(c.name), c.data);
        zorv_test::write_file(tmp.file("copy"), "previous content that is longer");
        EXPECT_TRUE(copy_file(tmp.file(c.name), tmp.file("copy"))) << c.name;
        EXPECT_EQ(zorv_test::read_file(tmp.file("copy")), c.data) << c.name;
    }
}

TEST(FileSystem, CopyFileReportsFailures) {
    TempDir tmp;
    zorv_test::write_file(tmp.file("source"), std::string(100000, 'x'));
    EXPECT_FALSE(copy_file(tmp.file("missing"), tmp.file("copy")));
    EXPECT_FALSE(zorv_test::exists(tmp.file("copy")));
    EXPECT_FALSE(copy_file(tmp.file("source"), tmp.file("no/such/dir")));
    // Both sides open, but the copy itself fails: a full device, a directory.
    EXPECT_FALSE(copy_file(tmp.file("source"), "/dev/full"));
    EXPECT_FALSE(copy_file(tmp.path(), tmp.file("copy")));
}

TEST(FileSystem, ExtractToFile) {
    TempDir tmp;
    zorv_test::ScopedUmask mask(027);
    EXPECT_EQ(ExtractToFile(tmp.file("out").c_str(), "hello", 5), 0);
    EXPECT_EQ(zorv_test::read_file(tmp.file("out")), "hello");
    EXPECT_EQ(zorv_test::mode_of(tmp.file("out")), 0640u);
    EXPECT_EQ(ExtractToFile(tmp.file("out").c_str(), "hi", 2), 0);
    EXPECT_EQ(zorv_test::read_file(tmp.file("out")), "hi");
    EXPECT_EQ(ExtractToFile(tmp.file("no/dir").c_str(), "hi", 2), 1);
    EXPECT_EQ(ExtractToFile("/dev/full", "hi", 2), 2);
}

TEST(FileSystem, Create0644IgnoresTheUmaskAndKeepsExistingModes) {
    for (mode_t mask : {mode_t(022), mode_t(077)}) {
        TempDir tmp;
        zorv_test::ScopedUmask scoped(mask);
        int fd = open_create_0644(tmp.file("new").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(zorv_test::mode_of(tmp.file("new")), 0644u) << mask;

        zorv_test::write_file(tmp.file("old"), "keep");
        ::chmod(tmp.file("old").c_str(), 0600);
        fd = open_create_0644(tmp.file("old").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(zorv_test::mode_of(tmp.file("old")), 0600u);
        EXPECT_EQ(zorv_test::read_file(tmp.file("old")), "keep");
    }
}

}  // namespace
