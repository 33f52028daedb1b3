// The log bundle: which files go into the archive and in what order, checked
// from outside with unzip and python's zipfile; the failures and their traces
// in the client log; the endpoint agent's files and its start file's line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/zorv_globals.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "gui_common.h"
#include "gui_common_helpers.h"
#include "gui_zip_writer.h"
#include "test_support.h"

using zorv_test::TempDir;

namespace {

// Wraps text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so a'b becomes 'a'\''b' and a path with blanks stays one argument.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Only the script is quoted here. The arguments go in as they stand, so a caller quotes its own
// path, while pythonStamps can pass many numbers as separate words. A nonzero exit is recorded as
// a failure and the output is still returned.
std::string python(const std::string& script, const std::string& arguments) {
    int status = -1;
    const std::string out = zorv_test::command_output(
        std::string(ZORV_SYSTEM_PYTHON) + " " + quoted(script) + " " + arguments, &status);
    EXPECT_EQ(status, 0) << script << " " << arguments;
    return out;
}

// The archive as python's zipfile reads it.
nlohmann::json zipEntries(const std::string& archive) {
    return nlohmann::json::parse(python(ZORV_ZIP_ENTRIES, quoted(archive)));
}

// The entry names as `unzip -l` lists them, in its order.
std::vector<std::string> unzipListing(const std::string& archive) {
    int status = -1;
    const std::string out = zorv_test::command_output(std::string(ZORV_UNZIP) + " -l " + quoted(archive), &status);
    EXPECT_EQ(status, 0) << out;
    // Between the two dashed lines: length, date, time, name.
    std::vector<std::string> names;
    std::istringstream lines(out);
    std::string line;
    // Counts the dashed lines passed: 0 is the heading, 1 the entries, 2 the totals, which must
    // not be read as a name.
    int dashes = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("---------", 0) == 0) {
            ++dashes;
            continue;
        }
        if (dashes == 1) {
            const std::vector<std::string> fields = zorv_test::words(line);
            // The name is the fourth word, so a name with a blank in it would be cut there. The
            // names expected in these tests have none.
            if (fields.size() >= 4)
                names.push_back(fields[3]);
        }
    }
    return names;
}

// python's time.strftime("%Y_%m_%d_%H_%M_%S") of each second from `from`
// to `to`, in the TZ of this process's environment.
std::vector<std::string> pythonStamps(std::time_t from, std::time_t to) {
    std::string seconds;
    // Both ends count: from 100 to 102 gives three stamps, and equal ends give one.
    for (std::time_t t = from; t <= to; ++t)
        seconds += " " + std::to_string(t);
    std::vector<std::string> stamps;
    std::istringstream lines(python(ZORV_LOCAL_TIME_STAMP, seconds));
    for (std::string line; std::getline(lines, line);)
        stamps.push_back(line);
    return stamps;
}

// A directory iterator gives entries in no set order, so the names are sorted to let two listings
// be compared. Subfolders are named but not entered.
std::vector<std::string> folderContent(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes of every value, then a long stretch that deflate cannot shrink much:
// more than one read of the writer.
std::string binaryContent() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // The seed is fixed and the sequence of mt19937 is set by the standard, so each run gets the
    // same bytes: 256 of every value, then 200000 letters from a to g.
    std::mt19937 random(44);
    for (int i = 0; i < 200000; ++i)
        bytes += static_cast<char>(random() % 7 + 'a');
    return bytes;
}

// A per-user folder with its client log and cfg.ini, an install folder with
// the service log, an agent folder and a home folder, all temporary.
class LogBundle : public ::testing::Test {
protected:
    void SetUp() override {
        // create_logs is not passed the install or the per-user folder, so both globals must point
        // to the temporary folders before a test calls it. snprintf cuts a path that is too long
        // instead of writing past the array.
        std::snprintf(installDir, sizeof installDir, "%s", install_.path().c_str());
        std::snprintf(settingsDir, sizeof settingsDir, "%s", user_.path().c_str());
        ASSERT_EQ(::mkdir(user_.file("log").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(install_.file("log").c_str(), 0755), 0);
        // Opened under the same path that clientLog() gives, so the log that create_logs writes to
        // is also the first file of the bundle.
        ASSERT_EQ(GetLog()->CreateLogFileInDir(user_.file("log").c_str(), "ClientLog.csv"), 1);
        ASSERT_TRUE(zorv_test::write_file(cfgIni(), "{\n  \"profiles\": [\"Профиль\"]\n}"));
        ASSERT_TRUE(zorv_test::write_file(serviceLog(), binaryContent()));
        // The closing slash is part of the value: file names are appended to agentDir directly, as
        // in plantAgent.
        agent_.agentDir = agentRoot_.path() + "/agent/";
        ASSERT_EQ(::mkdir(agent_.agentDir.c_str(), 0755), 0);
        // Replaces the default look-up, so the session log is sought under home_ and not in the
        // home folder of whoever runs the tests.
        agent_.homeDirectory = [this] { return home_.path(); };
        // The language outlives a single test, and one test changes it, so TearDown puts this
        // value back.
        savedLanguage_ = GetLanguageID();
    }
    void TearDown() override {
        SetLanguageID(savedLanguage_);
        // Emptied so that a later test in the same process does not go on working in this test's
        // folders.
        settingsDir[0] = '\0';
        installDir[0] = '\0';
    }

    std::string clientLog() const { return user_.file("log/ClientLog.csv"); }
    std::string cfgIni() const { return user_.file("cfg.ini"); }
    std::string serviceLog() const { return install_.file("log/SrvLog.csv"); }
    std::string archiveIn(const std::string& folder) const {
        return folder + "/Zorvlink_" + get_os_version() + ".zip";
    }

    // The messages create_logs wrote to the client log, in order.
    std::vector<std::string> loggedLines() const {
        std::vector<std::string> lines;
        // Rows written by other functions are skipped, so only what create_logs reports is
        // compared, whatever else reaches the same log.
        for (const nlohmann::json& row :
             nlohmann::json::parse(python(ZORV_READ_CLIENT_LOG, quoted(clientLog()))))
            if (row.at("function") == "create_logs")
                lines.push_back(row.at("message"));
        return lines;
    }

    // Plants the endpoint agent's start log and session log, its start file
    // and its own log in the folder that file names.
    void plantAgent(const std::string& startFile, const std::string& subfolder) {
        // An ASSERT in a helper leaves only the helper. If planting fails, the calling test is
        // marked as failed but still runs on.
        ASSERT_TRUE(zorv_test::write_file(agent_.agentDir + "sakura3_starter.log", "starter\n"));
        ASSERT_TRUE(zorv_test::write_file(agent_.agentDir + "sakura3_starter.ini", startFile));
        // mkdir makes one level at a time, so the parent has to come first.
        ASSERT_EQ(::mkdir(home_.file("it-expertise").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(home_.file("it-expertise/sakura3").c_str(), 0755), 0);
        ASSERT_TRUE(zorv_test::write_file(home_.file("it-expertise/sakura3/sakura3_session.log"), "session\n"));
        ASSERT_EQ(::mkdir((agent_.agentDir + subfolder).c_str(), 0755), 0);
        ASSERT_TRUE(zorv_test::write_file(agent_.agentDir + subfolder + "/sakura3_agent.log", "agent\n"));
    }

    TempDir user_;
    TempDir install_;
    TempDir agentRoot_;
    TempDir home_;
    EndpointAgentPaths agent_;
    int32_t savedLanguage_ = 0;
};

TEST_F(LogBundle, WithoutTheAgentTheArchiveHoldsTheThreeFilesInOrderByteForByte) {
    // Starts with a leftover text to show that success empties the string and does not merely
    // leave it alone.
    std::string error = "stale";
    // The clock is read on both sides of the call because it may cross into the next second. A
    // folder named by any second between the two readings is accepted.
    const std::time_t before = std::time(nullptr);
    const auto [folder, ok] = create_logs(error, agent_);
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(error, "");
    const std::vector<std::string> stamps = pythonStamps(before, after);
    const std::string name = std::filesystem::path(folder).filename();
    EXPECT_EQ(folder, user_.file(name));
    EXPECT_NE(std::find(stamps.begin(), stamps.end(), name), stamps.end()) << name;

    const std::string archive = archiveIn(folder);
    // The archive must be the only thing in the new folder, with no copies of the sources left
    // beside it.
    EXPECT_EQ(folderContent(folder), std::vector<std::string>{std::filesystem::path(archive).filename()});
    EXPECT_EQ(unzipListing(archive), (std::vector<std::string>{"ClientLog.csv", "cfg.ini", "SrvLog.csv"}));

    const nlohmann::json zip = zipEntries(archive);
    // testzip gives None when every checksum holds, which arrives here as null; otherwise it gives
    // the name of the first bad entry.
    EXPECT_TRUE(zip.at("testzip").is_null()) << zip.at("testzip");
    const std::string sources[] = {clientLog(), cfgIni(), serviceLog()};
    // Has to stop the test on a mismatch, since the loop below indexes three entries and pairs
    // each with the source of the same position.
    ASSERT_EQ(zip.at("entries").size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const nlohmann::json& entry = zip.at("entries")[i];
        SCOPED_TRACE(entry.at("name").get<std::string>());
        // The bytes are compared as hex text because a JSON string cannot carry arbitrary bytes,
        // and the service log holds every byte value.
        EXPECT_EQ(entry.at("data"), zorv_test::hex(zorv_test::read_file(sources[i])));
        EXPECT_EQ(entry.at("compress_type"), 8);  // deflate
        // The mask 6 keeps bits 1 and 2 of the ZIP flags. For deflate, bit 1 set with bit 2 clear,
        // hence 2, marks maximum compression.
        EXPECT_EQ(entry.at("flag_bits").get<int>() & 6, 2);  // maximum compression
    }
    EXPECT_EQ(loggedLines(), std::vector<std::string>{});
}

TEST_F(LogBundle, TheFolderIsNamedByTheLocalTimeAsPythonGivesItInTheSameZone) {
    const char* saved = std::getenv("TZ");
    // Copied at once, because the pointer from getenv may go stale when setenv runs in the loop.
    // The optional keeps an unset TZ apart from one that is set but empty.
    const std::optional<std::string> savedTz = saved ? std::optional<std::string>(saved) : std::nullopt;
    // In the POSIX form the sign runs against common usage: ZRV-05:30 is five and a half hours
    // ahead of UTC and NST+03:30 three and a half behind. The last zone is looked up by name in
    // the time zone database.
    for (const char* zone : {"UTC0", "ZRV-05:30", "NST+03:30", "Asia/Kamchatka"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        std::string error;
        const std::time_t before = std::time(nullptr);
        const auto [folder, ok] = create_logs(error, agent_);
        const std::time_t after = std::time(nullptr);
        // EXPECT and not ASSERT: leaving the test here would skip the lines that restore TZ, and
        // the tests after it would run in the wrong zone.
        EXPECT_TRUE(ok) << error;
        const std::vector<std::string> stamps = pythonStamps(before, after);
        const std::string name = std::filesystem::path(folder).filename();
        EXPECT_NE(std::find(stamps.begin(), stamps.end(), name), stamps.end()) << name;
    }
    if (savedTz)
        ::setenv("TZ", savedTz->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(LogBundle, AnUnreadableLogMakesNothing) {
    // The flags say which of the two logs exists when create_logs is called.
    struct Case {
        const char* name;
        bool clientLog;
        bool serviceLog;
    };
    for (const Case& c : {Case{"no service log", true, false}, Case{"no client log", false, true},
                          Case{"neither", false, false}}) {
        SCOPED_TRACE(c.name);
        // Both logs are made anew in each round, since the round before removed at least one.
        // Without this the second case would lack the service log as well.
        ASSERT_EQ(GetLog()->CreateLogFileInDir(user_.file("log").c_str(), "ClientLog.csv"), 1);
        ASSERT_TRUE(zorv_test::write_file(serviceLog(), "service\n"));
        if (!c.clientLog) {
            ASSERT_EQ(::unlink(clientLog().c_str()), 0);
        }
        if (!c.serviceLog) {
            ASSERT_EQ(::unlink(serviceLog().c_str()), 0);
        }
        // Taken after the removals, so the comparison below shows what the call itself did: no
        // folder named by the time may appear.
        const std::vector<std::string> before = folderContent(user_.path());

        std::string error = "stale";
        const auto [folder, ok] = create_logs(error, agent_);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, "01-0127-0");
        // On this failure the caller gets the per-user folder itself, not the name of a folder
        // that was never made.
        EXPECT_EQ(folder, user_.path());
        EXPECT_EQ(folderContent(user_.path()), before);
        // Without a client log there is no file for the reader script to open, so the messages are
        // checked only where it exists.
        if (c.clientLog) {
            EXPECT_EQ(loggedLines(), std::vector<std::string>{});
        }
    }
}

TEST_F(LogBundle, AFolderOrArchiveThatCannotBeMadeGivesTheErrorId) {
    struct Case {
        const char* name;
        bool fileHoldsTheFolderName;  // else a folder holds the archive's name
        bool logged;
    };
    for (const Case& c : {Case{"a file in the folder's place", true, true},
                          Case{"a folder in the archive's place", false, false}}) {
        SCOPED_TRACE(c.name);
        // Drops the message of the first round, which would otherwise turn up in the second, where
        // none is expected.
        GetLog()->ClearLogFile();
        // The folder of any second the call may fall into is blocked.
        const std::time_t now = std::time(nullptr);
        // Six names, from now to now + 5, are blocked before the call. The call has to fall within
        // that span; a later second would find its name free and succeed.
        const std::vector<std::string> stamps = pythonStamps(now, now + 5);
        for (const std::string& stamp : stamps) {
            const std::string folder = user_.file(stamp);
            if (c.fileHoldsTheFolderName) {
                // An empty file is enough, since mkdir cannot make a folder under a name already
                // taken.
                ASSERT_TRUE(zorv_test::write_file(folder, ""));
            } else {
                ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
                // The time folder exists here, but its archive name belongs to a folder, which
                // cannot be opened as a file for writing.
                ASSERT_EQ(::mkdir(archiveIn(folder).c_str(), 0755), 0);
            }
        }
        std::string error;
        const auto [folder, ok] = create_logs(error, agent_);
        EXPECT_FALSE(ok);
        // Both obstacles give the same id. They differ in the log, where only the folder that
        // could not be made leaves a line.
        EXPECT_EQ(error, "01-0127-0");
        const std::string name = std::filesystem::path(folder).filename();
        EXPECT_EQ(folder, user_.file(name));
        EXPECT_NE(std::find(stamps.begin(), stamps.end(), name), stamps.end()) << name;
        EXPECT_EQ(loggedLines(), c.logged ? std::vector<std::string>{"Error creating log directory: " + folder}
                                          : std::vector<std::string>{});
        // remove_all takes away a file as well as a folder with content. The next round may block
        // the same seconds and needs those names free.
        for (const std::string& stamp : stamps)
            std::filesystem::remove_all(user_.file(stamp));
    }
}

TEST_F(LogBundle, AMissingCfgIniFailsItAndEveryLaterFile) {
    // With the agent planted, three more files follow the service log, so the failure can be seen
    // to carry on through all of them.
    plantAgent("sub\n", "sub");
    // ClientLog.csv is added before cfg.ini, so it still goes in and is missing from the failures
    // expected below.
    ASSERT_EQ(::unlink(cfgIni().c_str()), 0);
    struct Case {
        int32_t language;
        const char* text;
    };
    for (const Case& c : {Case{0, "Ошибка при создании архива"}, Case{1, "Error creating archive"}}) {
        SCOPED_TRACE(c.text);
        // Only the text handed back in error follows the language. The lines expected in the
        // client log are the same in both rounds.
        SetLanguageID(c.language);
        GetLog()->ClearLogFile();
        std::string error;
        const auto [folder, ok] = create_logs(error, agent_);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.text);
        EXPECT_EQ(std::filesystem::path(folder).parent_path(), user_.path());
        // The failure does not remove the archive: a file of that name stays in the folder.
        EXPECT_TRUE(zorv_test::exists(archiveIn(folder)));
        // In the order of adding. All files after cfg.ini exist and are refused all the same, and
        // so is the closing step.
        EXPECT_EQ(loggedLines(), (std::vector<std::string>{
                                     "Failed to add: " + cfgIni(),
                                     "Failed to add: " + serviceLog(),
                                     "Failed to add: " + agent_.agentDir + "sakura3_starter.log",
                                     "Failed to add: " + home_.file("it-expertise/sakura3/sakura3_session.log"),
                                     "Failed to add: " + agent_.agentDir + "sub/sakura3_agent.log",
                                     "Archive finalize failed",
                                 }));
    }
}

TEST_F(LogBundle, TheAgentsFilesLieUnderSakura) {
    // The start file's line ends in a carriage return and is found all the same.
    plantAgent("sub\r\nignored\n", "sub");
    std::string error;
    const auto [folder, ok] = create_logs(error, agent_);
    ASSERT_TRUE(ok) << error;
    const std::string archive = archiveIn(folder);
    EXPECT_EQ(unzipListing(archive),
              (std::vector<std::string>{"ClientLog.csv", "cfg.ini", "SrvLog.csv", "sakura/sakura3_starter.log",
                                        "sakura/sakura3_session.log", "sakura/sakura3_agent.log"}));
    const nlohmann::json zip = zipEntries(archive);
    EXPECT_TRUE(zip.at("testzip").is_null());
    ASSERT_EQ(zip.at("entries").size(), 6u);
    // The three planted files differ in content, so these checks catch an entry that has the right
    // name but another file's bytes.
    EXPECT_EQ(zip.at("entries")[3].at("data"), zorv_test::hex("starter\n"));
    EXPECT_EQ(zip.at("entries")[4].at("data"), zorv_test::hex("session\n"));
    EXPECT_EQ(zip.at("entries")[5].at("data"), zorv_test::hex("agent\n"));
}

// The agent's own log by the start file's first line. Every candidate folder,
// inside the agent folder and beside it, holds a log, so what is left out was
// refused, not missed.
TEST_F(LogBundle, TheStartFilesLineNamesOnlyAFolderInsideTheAgentFolder) {
    const std::string& agent = agent_.agentDir;
    for (const std::string& folder : {agent + "sub", agentRoot_.file("outside")})
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    for (const std::string& log : {agent + "sakura3_agent.log", agent + "sub/sakura3_agent.log",
                                   agentRoot_.file("sakura3_agent.log"), agentRoot_.file("outside/sakura3_agent.log")})
        ASSERT_TRUE(zorv_test::write_file(log, "agent\n"));

    // agentDir already ends in a slash, and an empty folder name puts a second one before the file
    // name. Paths are compared as text, so the doubled slash has to be expected exactly.
    const std::string doubled = agent + "/sakura3_agent.log";
    const std::string sub = agent + "sub/sakura3_agent.log";
    struct Case {
        const char* name;
        std::optional<std::string> startFile;  // none: no start file
        std::string found;                     // "": row left out
    };
    // Blanks around the first line are dropped, and an empty result means the agent folder itself.
    // Two dots anywhere refuse the line, even in sub..x, which climbs nowhere. The NUL case gives
    // its length, 6, because a plain literal would end at the NUL and read as sub.
    const Case cases[] = {
        {"no start file", std::nullopt, doubled},
        {"an empty start file", "", doubled},
        {"an empty line", "\nsub\n", doubled},
        {"blanks only", " \t\r\n", doubled},
        {"a plain line", "sub\n", sub},
        {"no line feed", "sub", sub},
        {"a carriage return", "sub\r\n", sub},
        {"blanks around", " \t sub \t\r\nother\n", sub},
        {"a folder that is not there", "missing\n", ""},
        {"the parent", "..\n", ""},
        {"beside the agent folder", "../outside\n", ""},
        {"dots inside a name", "sub..x\n", ""},
        {"a path through the folder", "x/../sub\n", ""},
        {"an absolute path", agentRoot_.file("outside") + "\n", ""},
        {"a NUL byte", std::string("sub\0x\n", 6), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start file of the previous case is removed first. The result of unlink is not
        // checked, as in the first round there is nothing to remove.
        const std::string startFile = agent + "sakura3_starter.ini";
        ::unlink(startFile.c_str());
        if (c.startFile) {
            ASSERT_TRUE(zorv_test::write_file(startFile, *c.startFile));
        }
        // The entry already in each list shows that addSakuraFiles appends and leaves earlier rows
        // alone. The starter and session logs are not planted in this test, so the agent's own log
        // is the only row that can be added.
        std::vector<std::string> sources{"kept"};
        std::vector<std::string> names{"kept"};
        addSakuraFiles(sources, names, agent_);
        std::vector<std::string> expectedSources{"kept"};
        std::vector<std::string> expectedNames{"kept"};
        if (!c.found.empty()) {
            expectedSources.push_back(c.found);
            expectedNames.push_back("sakura/sakura3_agent.log");
        }
        // The lists run in parallel: a source and its archive name share a position, so a refused
        // line must leave both untouched.
        EXPECT_EQ(sources, expectedSources);
        EXPECT_EQ(names, expectedNames);
    }
}

TEST_F(LogBundle, TheDefaultsAreTheAgentsInstallFolderAndTheHomeLookUp) {
    const EndpointAgentPaths defaults;
    EXPECT_EQ(defaults.agentDir, "/opt/it-expertise/sakura3/agent/");

    plantAgent("sub\n", "sub");
    // Only agentDir is given, so homeDirectory keeps its default. HOME is changed after this
    // object is built, so the session path expected below also shows that the look-up happens on
    // the call.
    EndpointAgentPaths agent{agent_.agentDir};
    const char* saved = std::getenv("HOME");
    const std::optional<std::string> savedHome = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("HOME", home_.path().c_str(), 1);
    std::vector<std::string> sources, names;
    addSakuraFiles(sources, names, agent);
    // HOME belongs to the whole process, so it is put back, or removed if it was unset, before the
    // results are compared.
    if (savedHome)
        ::setenv("HOME", savedHome->c_str(), 1);
    else
        ::unsetenv("HOME");
    EXPECT_EQ(sources, (std::vector<std::string>{agent_.agentDir + "sakura3_starter.log",
                                                 home_.file("it-expertise/sakura3/sakura3_session.log"),
                                                 agent_.agentDir + "sub/sakura3_agent.log"}));
    EXPECT_EQ(names, (std::vector<std::string>{"sakura/sakura3_starter.log", "sakura/sakura3_session.log",
                                               "sakura/sakura3_agent.log"}));
}

// The writer refuses everything once it has been ended, as the bundle's loop
// relies on after a failed add.
TEST(ZipWriter, AnEndedWriterRefusesEveryLaterCall) {
    TempDir dir;
    ASSERT_TRUE(zorv_test::write_file(dir.file("a"), "a"));
    // The same object goes through two refused openings and then a good one, so a failed init must
    // leave it fit for another try.
    mz_zip_archive zip{};
    // The third argument must be zero; 16 is refused though the path itself could be written.
    EXPECT_FALSE(mz_zip_writer_init_file(&zip, dir.file("reserved.zip").c_str(), 16));
    EXPECT_FALSE(mz_zip_writer_init_file(&zip, dir.file("no/such/folder.zip").c_str(), 0));
    ASSERT_TRUE(mz_zip_writer_init_file(&zip, dir.file("x.zip").c_str(), 0));
    // A failed add does not end the writer: after a missing file and a folder are refused, the add
    // of a real file still succeeds.
    EXPECT_FALSE(mz_zip_writer_add_file(&zip, "missing", dir.file("missing").c_str(), nullptr, 0, 9));
    EXPECT_FALSE(mz_zip_writer_add_file(&zip, "folder", dir.path().c_str(), nullptr, 0, 9));
    EXPECT_TRUE(mz_zip_writer_add_file(&zip, "a", dir.file("a").c_str(), nullptr, 0, 9));
    EXPECT_TRUE(mz_zip_writer_end(&zip));
    // The same call that succeeded above, so only the ended state can be the cause of the refusal.
    EXPECT_FALSE(mz_zip_writer_add_file(&zip, "a", dir.file("a").c_str(), nullptr, 0, 9));
    EXPECT_FALSE(mz_zip_writer_finalize_archive(&zip));
    // Ending a second time is reported as false too, so the result of end is true only for the
    // call that really closed the archive.
    EXPECT_FALSE(mz_zip_writer_end(&zip));
}

}  // namespace
