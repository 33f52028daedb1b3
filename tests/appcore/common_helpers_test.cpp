// The shared helpers of the client: the system description, folders and the
// feedback page handed to an xdg-open that records what it was given, the
// splitting functions and the profile's display name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/profile.h"
#include "gui_common_helpers.h"
#include "test_support.h"

using zorv_test::TempDir;

namespace {

TEST(CommonHelpers, TheSystemDescriptionIsUnamesThreeFields) {
    // The shell's own uname supplies the expected text, so the test holds on whatever machine runs
    // it. The check for empty output keeps a failed shell command from matching an empty
    // description.
    const std::string expected = zorv_test::command_output("printf %s_%s_%s \"$(uname -s)\" \"$(uname -r)\" \"$(uname -m)\"");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(get_os_version(), expected);
}

// PATH holds only a folder with an xdg-open (or none) that writes its
// arguments, one a line, to a file and exits with the given status.
class OpenDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        // With no PATH in the environment savedPath_ stays empty, and TearDown then leaves the
        // variable as the test set it.
        if (const char* path = std::getenv("PATH"))
            savedPath_ = path;
        ::setenv("PATH", (bin_.path() + ":/usr/bin:/bin").c_str(), 1);
        char cwd[4096];
        // The working directory belongs to the whole process, and one test below moves it, so
        // TearDown goes back to the folder saved here.
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        savedCwd_ = cwd;
    }
    void TearDown() override {
        if (savedPath_)
            ::setenv("PATH", savedPath_->c_str(), 1);
        ASSERT_EQ(::chdir(savedCwd_.c_str()), 0);
    }
    // The script appends to the record, so a second launch would add lines instead of hiding the
    // first. A test that installs it repeatedly must remove the record in between.
    void installXdgOpen(int status) {
        const std::string script = bin_.file("xdg-open");
        ASSERT_TRUE(zorv_test::write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                                      record() + "'\nexit " + std::to_string(status) + "\n"));
        ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    }
    // Drops the system folders from PATH, so an xdg-open installed on the machine can't stand in
    // for the one a case leaves out.
    void onlyPathIsBin() { ::setenv("PATH", bin_.path().c_str(), 1); }
    std::string record() const { return data_.file("record"); }
    // nullopt means the script never ran. Run without arguments it would still create the file,
    // and the result would be an empty string.
    std::optional<std::string> recorded() const {
        if (!zorv_test::exists(record()))
            return std::nullopt;
        return zorv_test::read_file(record());
    }

    TempDir bin_;
    TempDir data_;
    TempDir folders_;
    std::optional<std::string> savedPath_;
    std::string savedCwd_;
};

TEST_F(OpenDirectory, OnlyAnExistingFolderOpenedWithStatusZeroCounts) {
    // The space in the name shows that the path arrives as one argument: split in two, it would be
    // recorded on two lines.
    const std::string folder = folders_.file("logs 2026_03_05");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(zorv_test::write_file(folders_.file("file"), "x"));
    struct Case {
        const char* name;
        std::string path;
        int status;           // of xdg-open; -1: there is none
        bool result;
        std::optional<std::string> given;
    };
    // The last column tells apart the ways to fail. A file or a missing folder is turned down
    // before xdg-open is launched, while with status 3 the folder was handed over and the exit
    // status alone made the result false.
    const Case cases[] = {
        {"a folder", folder, 0, true, folder + "\n"},
        {"a file", folders_.file("file"), 0, false, std::nullopt},
        {"a missing folder", folders_.file("missing"), 0, false, std::nullopt},
        {"xdg-open fails", folder, 3, false, folder + "\n"},
        {"no xdg-open", folder, -1, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(record().c_str());
        ::unlink(bin_.file("xdg-open").c_str());
        if (c.status >= 0)
            installXdgOpen(c.status);
        else
            onlyPathIsBin();
        EXPECT_EQ(openDirectory(c.path), c.result);
        EXPECT_EQ(recorded(), c.given);
        ::setenv("PATH", (bin_.path() + ":/usr/bin:/bin").c_str(), 1);
    }
}

TEST_F(OpenDirectory, ARelativeFolderIsHandedOverAbsolute) {
    ASSERT_EQ(::mkdir(folders_.file("sub").c_str(), 0755), 0);
    installXdgOpen(0);
    ASSERT_EQ(::chdir(folders_.path().c_str()), 0);
    EXPECT_TRUE(openDirectory("sub"));
    EXPECT_EQ(recorded(), folders_.file("sub") + "\n");
}

TEST_F(OpenDirectory, TheFeedbackPageGoesToXdgOpen) {
    installXdgOpen(0);
    feedback();
    EXPECT_EQ(recorded(), std::string(ZORV_FEEDBACK_URL) + "\n");
}

TEST(CommonHelpers, Split) {
    struct Case {
        std::string text;
        char separator;
        std::vector<std::string> pieces;
    };
    // Each separator ends a piece and empty pieces are kept, so n separators give n + 1 pieces:
    // "a,,b," has three commas and gives four.
    const Case cases[] = {
        {"a,,b,", ',', {"a", "", "b", ""}},
        {"", ',', {""}},
        {",", ',', {"", ""}},
        {"abc", ',', {"abc"}},
        {"a b c", ' ', {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split(c.text, c.separator), c.pieces);
    }
}

TEST(CommonHelpers, SplitCommand) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    // Only the first separator cuts, and the remainder then appears twice: "run the job" gives
    // "run", "the job", "the job". Without a separator the text is the single piece, even when
    // empty.
    const Case cases[] = {
        {"a b", {"a", "b", "b"}},
        {"ab", {"ab"}},
        {"", {""}},
        {"run the job", {"run", "the job", "the job"}},
        {" x", {"", "x", "x"}},
        {"x ", {"x", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_command(c.text, ' '), c.pieces);
    }
}

TEST(CommonHelpers, TheProfileNameFallsBackToTheCertificatesCommonName) {
    struct Case {
        const char* name;
        const char* cn;
        const char* shown;
    };
    for (const Case& c : {Case{"Office", "Ivanov I.", "Office"}, Case{"", "Ivanov I.", "Ivanov I."},
                          Case{"", "", ""}}) {
        Profile profile;
        profile.humanReadName = c.name;
        profile.certificate.cn = c.cn;
        const std::string& shown = GetProfileName(profile);
        EXPECT_EQ(shown, c.shown);
        // Comparing addresses shows that the result refers to the profile's own string and is not
        // a copy, so a caller may use it only while the profile lives.
        EXPECT_EQ(&shown, profile.humanReadName.empty() ? &profile.certificate.cn : &profile.humanReadName);
    }
}

}  // namespace
