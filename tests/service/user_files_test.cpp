// The per-user files in the backend driver, with a user database of the
// test's own (nss_wrapper), a temporary HOME and a temporary install folder:
// what a first start makes, each failure code, a user without an entry, long
// homes; CheckUserFile and getHomeDirectory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "driver_process.h"
#include "gui_common.h"
#include "gui_preservice_linux.h"
#include "provider_conf_text.h"
#include "test_support.h"

namespace {

using zorv_test::DriverProcess;
using zorv_test::exists;
using zorv_test::FromHex;
using zorv_test::mode_of;
using zorv_test::read_file;
using zorv_test::TempDir;
using zorv_test::write_file;

// Preloaded into the driver through LD_PRELOAD by Environment(), so that the driver's user lookups
// read the files SetUser writes.
constexpr const char* kWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const std::string kCfg = "cfg.ini of the install folder\n";

// Follows symbolic links, as stat does; a path that can't be examined counts as no directory.
bool IsDir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What one driver run reported. `result` starts at 1, a code no test here expects, so a run that
// printed no result line can't pass for a success (0) or for one of the negative failure codes.
struct FilesRun {
    int result = 1;
    std::string settings;
    std::string err;
};

// One user: the user database's home (`home`), HOME (`envHome`), the install
// folder with the catalogue and cfg.ini.
class UserFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked first because the dynamic loader merely warns about a preload it can't find and
        // goes on; the driver would then look up the machine's real users.
        if (!exists(kWrapper))
            GTEST_FAIL() << kWrapper << " is missing (package libnss-wrapper)";
        ASSERT_EQ(::mkdir(install.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(envHome.c_str(), 0755), 0);
        ASSERT_TRUE(write_file(install + "/zorv_errors.json",
                               read_file(std::string(ZORV_INSTALL_FIXTURES) + "/zorv_errors.json")));
        ASSERT_TRUE(write_file(install + "/cfg.ini", kCfg));
        SetUser(home);
        // HOME names another folder than the user database's home, so a test can tell from where a
        // file lands which of the two was consulted.
        env["HOME"] = envHome;
        env["OPENSSL_MODULES"] = ZORV_OSSL_MODULES;
    }

    // The user database: the running user with that home, or without an entry.
    void SetUser(const std::optional<std::string>& userHome) {
        // The file always holds this unrelated user, so with nullopt the lookup runs against a
        // filled database in which the running user has no entry.
        std::string passwd = "other:x:4242:4242::/nonexistent:/bin/sh\n";
        if (userHome)
            passwd += "tester:x:" + std::to_string(::getuid()) + ":" + std::to_string(::getgid()) + ":Tester:" +
                      *userHome + ":/bin/sh\n";
        write_file(dir.file("passwd"), passwd);
        write_file(dir.file("group"), "testers:x:" + std::to_string(::getgid()) + ":\n");
    }

    // The driver's variables: the test's own `env` plus what nss_wrapper needs. A nullopt value
    // marks a variable to be unset, as the Unset case of HomeDirectory uses it.
    std::map<std::string, std::optional<std::string>> Environment() const {
        // Works on a copy, so `env` keeps just what the test set and can still be changed between
        // two runs.
        auto all = env;
        all["LD_PRELOAD"] = kWrapper;
        all["NSS_WRAPPER_PASSWD"] = dir.file("passwd");
        all["NSS_WRAPPER_GROUP"] = dir.file("group");
        // The sanitizer runtime refuses libraries opened with RTLD_DEEPBIND
        // and a preloaded library ahead of it.
        all["NSS_WRAPPER_DISABLE_DEEPBIND"] = "1";
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Keeps options the caller already has and adds the separator only after a non-empty
        // value: "a=1" becomes "a=1:verify_asan_link_order=0", while an unset variable gives
        // "verify_asan_link_order=0" alone.
        all["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                              "verify_asan_link_order=0";
        return all;
    }

    // Starts the driver once in its "files" mode on the current folders and environment and
    // collects its report. Changes to `env`, the user database or the folders must come before the
    // call. A soft token name goes along as a third argument only when it isn't empty.
    FilesRun Run(const std::string& softToken = "") {
        std::vector<std::string> args = {"files", install};
        if (!softToken.empty())
            args.push_back(softToken);
        DriverProcess driver(args, Environment());
        FilesRun run;
        const auto result = driver.line("files ");
        const auto settings = driver.line("settings ");
        const auto status = driver.wait();
        run.err = driver.err();
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and can't
        // stand in a function that returns one.
        EXPECT_TRUE(result && settings) << run.err;
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.err;
        if (result && settings) {
            // The offsets skip the prefixes: "files " has 6 characters and "settings " has 9, so
            // "files -101" gives -101. The settings path arrives in hex and is decoded here.
            run.result = std::stoi(result->substr(6));
            run.settings = FromHex(settings->substr(9));
        }
        return run;
    }

    std::string Log(const std::string& settings) const { return read_file(settings + "/log/ClientLog.csv"); }

public:  // the failure table prepares these
    // Must stay the first member: the paths below are initialized from it in order of declaration,
    // and it is destroyed after them.
    TempDir dir;
    const std::string install = dir.file("install");
    const std::string home = dir.file("home");
    // Not const, unlike its neighbours, because the LineFeedInHome case points it at another
    // folder.
    std::string envHome = dir.file("envhome");
    std::map<std::string, std::optional<std::string>> env;
};

TEST_F(UserFiles, AFirstStartMakesEveryFolderCopiesCfgIniAndWritesTheConfiguration) {
    // With no mask the modes read below are those the start asked for; under a usual mask of 022,
    // 0770 would show as 0750.
    zorv_test::ScopedUmask umask(0);
    const FilesRun run = Run();
    ASSERT_EQ(run.result, 0) << run.err;
    const std::string user = home + "/.zorvlink";
    EXPECT_EQ(run.settings, user);
    EXPECT_EQ(mode_of(user), 0770u);
    EXPECT_EQ(mode_of(user + "/log"), 0770u);
    EXPECT_EQ(read_file(user + "/cfg.ini"), kCfg);
    const std::string log = Log(user);
    EXPECT_NE(log.find("Система ошибок инициализирована. Загружено "), std::string::npos) << log;
    EXPECT_NE(log.find("Zorvlink Client started!"), std::string::npos) << log;
    EXPECT_NE(log.find("gui_preservice_linux.cpp"), std::string::npos);

    // certs and .pki follow HOME, not the user database's home.
    EXPECT_EQ(mode_of(envHome + "/certs"), 0755u);
    EXPECT_EQ(mode_of(envHome + "/.pki"), 0755u);
    EXPECT_FALSE(exists(home + "/certs"));
    EXPECT_FALSE(exists(home + "/.pki"));
    const std::string conf = envHome + "/.pki/openssl-nss.cnf";
    // The expected text is built from the provider module in the folder OPENSSL_MODULES names, the
    // soft token library as ldconfig lists it, and the database folder under HOME.
    EXPECT_EQ(read_file(conf),
              zorv_test::RequiredProviderConf(std::string(ZORV_OSSL_MODULES) + "/pkcs11.so",
                                              zorv_test::LdconfigPath("libsoftokn3.so"), envHome + "/.pki/nssdb"));

    // The next start keeps the user's own cfg.ini and the right configuration.
    ASSERT_TRUE(write_file(user + "/cfg.ini", "the user's own\n"));
    // Inode and modification time are compared across the second start: a replaced file would get
    // a new inode, and one written in place a new time. Equal content alone would not show that
    // the file was left untouched.
    struct stat before;
    ASSERT_EQ(::stat(conf.c_str(), &before), 0);
    ASSERT_EQ(Run().result, 0);
    EXPECT_EQ(read_file(user + "/cfg.ini"), "the user's own\n");
    struct stat after;
    ASSERT_EQ(::stat(conf.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// One way for the start to fail. `prepare` runs after SetUp and before the driver. `logLine` is a
// function because the expected text may hold temporary paths, which exist only once the fixture
// is built, long after the table.
struct UserFilesFailure {
    const char* name;
    std::function<void(UserFiles&)> prepare;
    int result;
    std::function<std::string(const UserFiles&)> logLine;
    std::string softToken;
};

// Takes WithParamInterface instead of TestWithParam, since UserFiles already derives from
// ::testing::Test and a second such base would clash.
class UserFilesFailures : public UserFiles,
                          public ::testing::WithParamInterface<UserFilesFailure> {};

TEST_P(UserFilesFailures, EndTheStartWithTheirCodeAndLogLine) {
    const UserFilesFailure& c = GetParam();
    c.prepare(*this);
    const FilesRun run = Run(c.softToken);
    EXPECT_EQ(run.result, c.result) << run.err;
    // The cases leave the user database's home as it was, so the log is looked up there even when
    // HOME was changed. A start that fails at its catalogue must already have its log file.
    const std::string log = Log(home + "/.zorvlink");
    EXPECT_NE(log.find(c.logLine(*this)), std::string::npos) << log;
    // The line a successful start writes must be missing, which shows that the start ended at the
    // failure.
    EXPECT_EQ(log.find("Zorvlink Client started!"), std::string::npos);
}

// Each case spoils one thing in an otherwise complete setup, so the code and the log line can be
// put down to that one cause.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserFilesFailures,
    ::testing::Values(
        UserFilesFailure{
            "MissingCatalogue",
            [](UserFiles& f) { ::unlink((f.install + "/zorv_errors.json").c_str()); }, -1,
            [](const UserFiles& f) {
                return "ОШИБКА: Не удалось загрузить файл " + f.install + "/zorv_errors.json";
            },
            ""},
        UserFilesFailure{
            "BrokenCatalogue",
            [](UserFiles& f) { write_file(f.install + "/zorv_errors.json", "{ \"01-"); }, -1,
            [](const UserFiles& f) {
                // A catalogue that is there but cut off inside its first key must end like a
                // missing one, with the same code and text.
                return "ОШИБКА: Не удалось загрузить файл " + f.install + "/zorv_errors.json";
            },
            ""},
        UserFilesFailure{
            "NoCfgIniAnywhere", [](UserFiles& f) { ::unlink((f.install + "/cfg.ini").c_str()); },
            -2,
            [](const UserFiles& f) {
                // The message names the user's copy although the install folder's file was
                // removed: on this first start neither place has one. The adjacent literals join
                // into one line of text.
                return f.home +
                       "/.zorvlink/cfg.ini does not exist. Unable to find the default file in the "
                       "install directory";
            },
            ""},
        UserFilesFailure{
            "CertsIsAFile", [](UserFiles& f) { write_file(f.envHome + "/certs", "x"); }, -100,
            [](const UserFiles&) { return std::string("Error creating ~/certs directory"); }, ""},
        UserFilesFailure{
            "NoSoftTokenModule", [](UserFiles&) {}, -101,
            [](const UserFiles&) { return std::string("Unable to find libsoftokn3.so"); },
            "libzorv-no-such-softokn.so"},
        UserFilesFailure{
            "NoProviderModule", [](UserFiles& f) { f.env["OPENSSL_MODULES"] = f.dir.path(); }, -102,
            [](const UserFiles&) { return std::string("Unable to find pkcs11.so"); }, ""},
        UserFilesFailure{
            "PkiIsAFile", [](UserFiles& f) { write_file(f.envHome + "/.pki", "x"); }, -103,
            [](const UserFiles&) { return std::string("Error creating ~/.pki directory"); }, ""},
        UserFilesFailure{
            "LineFeedInHome",
            [](UserFiles& f) {
                // SetUp has already made the former folder, so the new one is made here; it has to
                // exist for the start to get past the certs and .pki steps and reach -104.
                f.envHome = f.dir.file("env\nhome");
                ::mkdir(f.envHome.c_str(), 0755);
                // `env` holds its own copy of the path, so changing envHome alone would leave the
                // driver on the old HOME.
                f.env["HOME"] = f.envHome;
            },
            -104, [](const UserFiles&) { return std::string("Unable to fix openssl config"); },
            ""}),
    [](const ::testing::TestParamInfo<UserFilesFailure>& info) {
        // gtest builds the test names from these, so they must be unique within the suite and hold
        // only letters, digits and underscores.
        return std::string(info.param.name);
    });

// Settings folder and install folder become the same here, so cfg.ini is already in place, while
// certs and .pki are still made under HOME.
TEST_F(UserFiles, WithoutAUserDatabaseEntryTheFilesLiveInTheInstallFolderAndHomeStillFollowsHOME) {
    SetUser(std::nullopt);
    const FilesRun run = Run();
    EXPECT_EQ(run.result, 0) << run.err;
    // Compared whole, so further output on the error stream, a loader warning for example, fails
    // the test too.
    EXPECT_EQ(run.err, "Failed to get use home dir!\n");
    EXPECT_EQ(run.settings, install);
    EXPECT_NE(Log(install).find("Zorvlink Client started!"), std::string::npos);
    EXPECT_TRUE(IsDir(envHome + "/certs"));
    EXPECT_TRUE(exists(envHome + "/.pki/openssl-nss.cnf"));
}

TEST_F(UserFiles, AHomeIsUsedWholeOrNotAtAll) {
    // Longer than the 259 characters of a fixed path buffer: used.
    std::string longHome = dir.path();
    // Each round adds 61 characters, so the length ends between 300 and 360, while a single name
    // of 60 stays below the usual limit of 255.
    while (longHome.size() < 300)
        longHome += "/" + std::string(60, 'h');
    ASSERT_EQ(zorv_test::command_output("mkdir -p '" + longHome + "' && echo ok"), "ok\n");
    SetUser(longHome);
    FilesRun run = Run();
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(run.settings, longHome + "/.zorvlink");
    EXPECT_NE(Log(run.settings).find("Zorvlink Client started!"), std::string::npos);

    // Too long for settingsDir: like no home at all.
    std::string tooLong = "/";
    // Stops once the length reaches the size of settingsDir, where no room is left for the closing
    // zero. The path is never made on disk; the start has to turn it down for its length.
    while (tooLong.size() < sizeof settingsDir)
        tooLong += std::string(200, 't') + "/";
    SetUser(tooLong);
    run = Run();
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(run.err, "Failed to get use home dir!\n");
    EXPECT_EQ(run.settings, install);
}

TEST_F(UserFiles, AnEmptyOpensslModulesUsesOpensslsOwnModuleFolder) {
    env["OPENSSL_MODULES"] = "";
    const FilesRun run = Run();
    // Whether the provider lies in OpenSSL's built-in module folder depends on the machine, so the
    // expected result follows from looking there: 0 with it, -102 and its log line without.
    const bool installed = exists(std::string(OPENSSL_info(OPENSSL_INFO_MODULES_DIR)) + "/pkcs11.so");
    EXPECT_EQ(run.result, installed ? 0 : -102) << run.err;
    if (!installed) {
        EXPECT_NE(Log(home + "/.zorvlink").find("Unable to find pkcs11.so"), std::string::npos);
    }
}

// One combination of HOME and user database: a nullopt `homeVariable` leaves HOME unset, and
// `entry` says whether the running user is in the database.
struct HomeCase {
    const char* name;
    std::optional<std::string> homeVariable;
    bool entry;
    std::string expected;  // "=home": the user database's home
};

class HomeDirectory : public UserFiles, public ::testing::WithParamInterface<HomeCase> {};

// Asks the driver's "home" mode, which makes no files, and decodes the hex after the 5 characters
// of "home ".
TEST_P(HomeDirectory, IsHOMEWhenSetElseTheUserDatabasesHome) {
    const HomeCase& c = GetParam();
    env["HOME"] = c.homeVariable;
    if (!c.entry)
        SetUser(std::nullopt);
    DriverProcess driver({"home"}, Environment());
    const auto line = driver.line("home ");
    ASSERT_TRUE(line) << driver.err();
    EXPECT_EQ(FromHex(line->substr(5)), c.expected == "=home" ? home : c.expected);
}

// SetEmpty and Unset differ only in HOME: a variable that is set wins even when empty, and the
// database is consulted only when it is unset.
INSTANTIATE_TEST_SUITE_P(Cases, HomeDirectory,
                         ::testing::Values(HomeCase{"Set", "/h/from-env", true, "/h/from-env"},
                                           HomeCase{"SetEmpty", "", true, ""},
                                           HomeCase{"Unset", std::nullopt, true, "=home"},
                                           HomeCase{"UnsetWithoutEntry", std::nullopt, false, ""}),
                         [](const ::testing::TestParamInfo<HomeCase>& info) { return std::string(info.param.name); });

// CheckUserFile in the test's own process.
struct CheckCase {
    const char* name;
    std::optional<std::string> user, install;  // nullopt: no file
    // What CheckUserFile returns, which is not the same as a file being there afterwards:
    // EmptyWithAnEmptyDefault expects true and no user file.
    bool result;
    std::optional<std::string> after;          // the user file afterwards
    std::vector<std::string> logLines;         // each after the user path
};

class CheckUserFileCases : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckUserFileCases, KeepsAUsableUserCopy) {
    const CheckCase& c = GetParam();
    TempDir user, installFolder, logDir;
    // The log goes to a folder of its own, so the lines checked below come from this case and the
    // log never mixes with the files under test.
    GetLog()->CreateLogFileInDir(logDir.path().c_str(), "ClientLog.csv");
    // CheckUserFile finds both folders through these process-wide buffers, so they must be filled
    // before the call.
    std::snprintf(settingsDir, sizeof settingsDir, "%s", user.path().c_str());
    std::snprintf(installDir, sizeof installDir, "%s", installFolder.path().c_str());
    if (c.user)
        write_file(user.file("cfg.ini"), *c.user);
    if (c.install)
        write_file(installFolder.file("cfg.ini"), *c.install);
    EXPECT_EQ(CheckUserFile("cfg.ini"), c.result);
    // A nullopt `after` demands that the file is gone, not merely empty.
    EXPECT_EQ(exists(user.file("cfg.ini")), c.after.has_value());
    if (c.after) {
        EXPECT_EQ(read_file(user.file("cfg.ini")), *c.after);
    }
    const std::string log = read_file(logDir.file("ClientLog.csv"));
    for (const std::string& line : c.logLines)
        EXPECT_NE(log.find(user.file("cfg.ini") + line), std::string::npos) << line << "\n" << log;
    // The temporary folders end with this test, and without the reset later tests in the process
    // would still see their paths.
    settingsDir[0] = '\0';
    installDir[0] = '\0';
}

// These texts begin with a space because the test looks for them directly behind the user file's
// path.
const char* const kEmptied = " is empty, restoring it from the install directory";
const char* const kMissing = " does not exist. Unable to find the default file in the install directory";
const char* const kCopiedEmpty =
    " was copied empty, removing it: the default file in the install directory is missing or truncated";

// EmptyWithAnEmptyDefault takes the longest way: the empty user file is reported, the equally
// empty default is copied over it, and the copy is reported and removed, so two log lines are
// expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckUserFileCases,
    ::testing::Values(CheckCase{"KeptAsItIs", "mine\n", std::nullopt, true, "mine\n", {}},
                      CheckCase{"CopiedWhenMissing", std::nullopt, "default\n", true, "default\n", {}},
                      CheckCase{"EmptyWithAGoodDefault", "", "default\n", true, "default\n", {kEmptied}},
                      CheckCase{"EmptyWithAnEmptyDefault", "", "", true, std::nullopt, {kEmptied, kCopiedEmpty}},
                      CheckCase{"MissingEverywhere", std::nullopt, std::nullopt, false, std::nullopt, {kMissing}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

}  // namespace
