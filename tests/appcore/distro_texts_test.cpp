// Version, distribution and date texts; the os-release files are written from
// the real files of the distributions they are named after.
#include <gtest/gtest.h>

#include <string>

#include "common/zorv_globals.h"
#include "gui_context.h"
#include "gui_distro.h"
#include "test_support.h"

namespace {

// The code checks how an os-release file becomes a distribution type and an ID, and how the
// version text and the build date are formed. The type comes back as a return value while the ID
// goes into the global client context, so each case points the reader at a file, resets the ID,
// runs the detection and then looks at the global. The date tests also capture standard output,
// because a failed conversion reports itself there.
const std::string kFixtures = ZORV_OS_RELEASE_FIXTURES;

class DistroTexts : public ::testing::Test {
protected:
    // Both the path and the ID outlive a test, so they are put back here; otherwise later tests
    // would go on reading a fixture file.
    void TearDown() override {
        Zorv::Distro::SetOsReleasePath("/etc/os-release");
        g_GuiContext.distroId = "other";
    }
};

TEST_F(DistroTexts, OsReleaseFilesGiveTheTypeAndTheIdVerbatim) {
    struct Case {
        const char* file;
        int type;
        const char* id;
        bool pythonAgrees;  // Python takes the quotes off; we keep them
    };
    // A file without an ID still gives type 1, while a missing file gives 0; both leave the ID at
    // "other".
    const Case cases[] = {
        {"debian-12", 1, "debian", true},
        {"ubuntu-22.04", 1, "ubuntu", true},
        {"astra-1.7", 2, "astra", true},
        {"astra-in-pretty-name", 2, "special", true},
        {"id-after-version-id", 1, "fixture", true},
        {"quoted-id", 1, "\"quoted\"", false},
        {"no-id", 1, "other", false},
        {"missing", 0, "other", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kFixtures + "/" + c.file;
        Zorv::Distro::SetOsReleasePath(path);
        // Without this reset, the ID found for the row before could pass for this row's result.
        g_GuiContext.distroId = "other";
        EXPECT_EQ(detectLinux(), c.type);
        getDistributiveType();
        EXPECT_EQ(g_GuiContext.distroId, c.id);
        if (c.pythonAgrees) {
            // It starts as a failure, so that a command that never sets it cannot count as a
            // success.
            int status = -1;
            const std::string python = zorv_test::command_output(
                std::string(ZORV_PYTHON) + " " + ZORV_OS_RELEASE_ID + " '" + path + "'", &status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(python, c.id);
        }
    }
}

TEST_F(DistroTexts, TheIdLineIsTakenAsItStands) {
    zorv_test::TempDir dir;
    struct Case {
        const char* content;
        const char* id;
    };
    // The first ID line wins, blanks and a carriage return stay in the value, and an empty value
    // replaces "other". An indented line or VERSION_ID does not count as an ID line.
    const Case cases[] = {
        {"ID=first\nID=second\n", "first"},
        {"ID= spaced \r\n", " spaced \r"},
        {"ID=\n", ""},
        {" ID=indented\nVERSION_ID=2\n", "other"},
        {"ID=last line without end", "last line without end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ASSERT_TRUE(zorv_test::write_file(dir.file("os-release"), c.content));
        Zorv::Distro::SetOsReleasePath(dir.file("os-release"));
        g_GuiContext.distroId = "other";
        getDistributiveType();
        EXPECT_EQ(g_GuiContext.distroId, c.id);
    }
}

TEST_F(DistroTexts, TheVersionTextIsAppendedOnce) {
    // The version is a global, so it is emptied to compare the whole result and put back
    // afterwards.
    const std::string saved = CLIENT_VERSION;
    CLIENT_VERSION.clear();
    MakeVersionString();
    EXPECT_EQ(CLIENT_VERSION, "1.30.3011");
    CLIENT_VERSION = saved;
}

TEST_F(DistroTexts, BuildDatesBecomeRussianDates) {
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* russian[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                             "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    // Only the month is translated, and it trades places with the day: "Mar 05 2024 10:11:12"
    // becomes "05 Март 2024 10:11:12".
    for (int m = 0; m < 12; ++m) {
        SCOPED_TRACE(months[m]);
        testing::internal::CaptureStdout();
        EXPECT_EQ(convertToRussianDate(std::string(months[m]) + " 05 2024 10:11:12"),
                  std::string("05 ") + russian[m] + " 2024 10:11:12");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    // The compiler's form of the date pads the day with a blank.
    EXPECT_EQ(convertToRussianDate("Dec  7 2026 23:59:59"), "07 Декабрь 2026 23:59:59");
}

TEST_F(DistroTexts, AnUnreadableDateIsReportedWithoutALineEnd) {
    // In turn: no text, an unknown month, day 32, hour 25, a missing time, and the day ahead of
    // the month.
    for (const char* text : {"", "Foo 05 2024 10:11:12", "Mar 32 2024 10:11:12", "Mar 05 2024 25:00:00",
                             "Mar 05 2024", "05 Mar 2024 10:11:12"}) {
        SCOPED_TRACE(text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(convertToRussianDate(text), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error convert product DATE");
    }
}

}  // namespace
