// GetCertificates end to end in a child whose user database comes from
// nss_wrapper: a missing ~/.pki/nssdb is seeded from the seed folder (no dot
// entries, private modes) and listed; a user without a passwd entry gets -4
// on every call without NSS being touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pki_test_util.h"
#include "test_support.h"

namespace {

// Each test fails, rather than skips, when this library is missing, so a machine without it can't
// pass by running nothing.
constexpr const char* kWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

// One test's private world under a temporary folder that holds the install folder, the user's
// home, and the passwd and group files. Prepare must come before Run, which only names these files
// to the child and doesn't create them.
struct Home {
    zorv_test::TempDir dir;
    std::string install() const { return dir.file("install"); }
    std::string home() const { return dir.file("home"); }

    // A passwd with (or without) the running user, and the seed setting.
    void Prepare(bool withUser) {
        ::mkdir(install().c_str(), 0755);
        ::mkdir(home().c_str(), 0755);
        // The unrelated entry keeps the passwd file valid and non-empty even without the user, so
        // a lookup of the running uid comes back with no match instead of failing on an empty
        // file.
        std::string passwd = "other:x:4242:4242::/nonexistent:/bin/sh\n";
        if (withUser)
            passwd += "tester:x:" + std::to_string(::getuid()) + ":" + std::to_string(::getgid()) +
                      ":Tester:" + home() + ":/bin/sh\n";
        zorv_test::write_file(dir.file("passwd"), passwd);
        zorv_test::write_file(dir.file("group"), "testers:x:" + std::to_string(::getgid()) + ":\n");
        zorv_test::write_file(install() + "/registry",
                              "NssSeedDir\t \"" + pki_test::Fixture("seed") + "/\"\n");
    }

    // Without arguments the child runs "getcerts" on the install folder; a caller that passes its
    // own must include the command and the folder.
    pki_test::ChildResult Run(std::vector<std::string> args = {}) const {
        if (args.empty())
            args = {"getcerts", install()};
        // HOME names a folder that doesn't exist, while the passwd entry names home(). A database
        // path taken from HOME would therefore miss the folder the tests look in.
        return pki_test::RunChild(args,
                                  {std::string("LD_PRELOAD=") + kWrapper,
                                   "NSS_WRAPPER_PASSWD=" + dir.file("passwd"),
                                   "NSS_WRAPPER_GROUP=" + dir.file("group"),
                                   // The sanitizer runtime refuses libraries
                                   // opened with RTLD_DEEPBIND.
                                   "NSS_WRAPPER_DISABLE_DEEPBIND=1",
                                   "ASAN_OPTIONS=verify_asan_link_order=0",
                                   "HOME=/nonexistent-home"});
    }
};

std::vector<std::string> Words(const std::string& line) { return zorv_test::words(line); }

TEST(StoreEndToEnd, SeedsAMissingDatabaseAndListsIt) {
    if (!zorv_test::exists(kWrapper))
        GTEST_FAIL() << kWrapper << " is missing (package libnss-wrapper)";
    Home h;
    h.Prepare(true);
    // With no umask the modes checked below are exactly those the code asked for. Under 077, for
    // example, a folder created with 0777 would end up 0700 and pass unnoticed.
    zorv_test::ScopedUmask umask(0);
    const pki_test::ChildResult r = h.Run();
    ASSERT_EQ(r.status, 0) << r.err;

    // users.txt holds pairs of name and flag; only names flagged 1 should be listed.
    std::set<std::string> expected;
    std::istringstream users(zorv_test::read_file(pki_test::Fixture("users.txt")));
    for (std::string name, flag; users >> name >> flag;)
        if (flag == "1")
            expected.insert(name);

    std::istringstream lines(r.out);
    std::string line;
    // The child prints one line for each call: status, count, then the names. The first round has
    // to seed the database, the second finds it in place, and both must give the same answer.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(std::getline(lines, line)) << r.out;
        const std::vector<std::string> w = Words(line);
        // This must stop the test, since the range from w.begin() + 2 below is invalid for a
        // shorter line.
        ASSERT_GE(w.size(), 2u) << line;
        EXPECT_EQ(w[0], "0");
        EXPECT_EQ(w[1], std::to_string(expected.size()));
        // Compared as a set, because the order of the names doesn't matter.
        EXPECT_EQ(std::set<std::string>(w.begin() + 2, w.end()), expected) << line;
    }
    // After the two result lines comes the path of the database in use.
    ASSERT_TRUE(std::getline(lines, line));
    const std::string db = h.home() + "/.pki/nssdb";
    EXPECT_EQ(line, db);

    // Seeded without dot entries, folders 0700 and files 0600.
    EXPECT_TRUE(zorv_test::exists(db + "/cert9.db"));
    EXPECT_TRUE(zorv_test::exists(db + "/key4.db"));
    EXPECT_TRUE(zorv_test::exists(db + "/extra/file"));
    EXPECT_FALSE(zorv_test::exists(db + "/.hidden"));
    EXPECT_FALSE(zorv_test::exists(db + "/.dotdir"));
    EXPECT_EQ(zorv_test::mode_of(h.home() + "/.pki"), 0700u);
    EXPECT_EQ(zorv_test::mode_of(db), 0700u);
    EXPECT_EQ(zorv_test::mode_of(db + "/extra"), 0700u);
    EXPECT_EQ(zorv_test::mode_of(db + "/extra/file"), 0600u);
    EXPECT_EQ(zorv_test::mode_of(db + "/cert9.db"), 0600u);
    EXPECT_EQ(zorv_test::mode_of(db + "/key4.db"), 0600u);
}

TEST(StoreEndToEnd, ProfilesAreWrittenAndTheActiveCertificateSigns) {
    if (!zorv_test::exists(kWrapper))
        GTEST_FAIL() << kWrapper << " is missing (package libnss-wrapper)";
    Home h;
    h.Prepare(true);
    const std::string settings = h.dir.file("settings");
    ::mkdir(settings.c_str(), 0700);
    const pki_test::ChildResult r = h.Run({"profiles", h.install(), settings});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> w = Words(r.out);
    ASSERT_GE(w.size(), 3u) << r.out;
    EXPECT_EQ(w[0], "0");
    EXPECT_EQ(w[1], "0");

    // One profile per usable certificate of the seeded database.
    size_t usable = 0;
    std::istringstream users(zorv_test::read_file(pki_test::Fixture("users.txt")));
    for (std::string name, flag; users >> name >> flag;)
        usable += flag == "1";
    const std::string cfg = zorv_test::read_file(settings + "/cfg.ini");
    size_t profiles = 0;
    // The profiles are counted by their "strUniqId" keys; resuming at at + 1 keeps the search from
    // finding the same key forever.
    for (size_t at = cfg.find("\"strUniqId\""); at != std::string::npos;
         at = cfg.find("\"strUniqId\"", at + 1))
        ++profiles;
    EXPECT_EQ(profiles, usable);

    // Starts as a failure, so only a status stored by the call below can pass.
    int status = -1;
    // The signature is detached, so the signed data is given through -content, and -binary keeps
    // openssl from translating its line ends. The purpose is set because cms otherwise checks the
    // signer for S/MIME signing.
    zorv_test::command_output("openssl cms -verify -binary -inform DER -in " +
                                  pki_test::Quote(settings + "/sig") + " -content " +
                                  pki_test::Quote(settings + "/data") + " -CAfile " +
                                  pki_test::Quote(pki_test::Fixture("ca.pem")) +
                                  " -purpose sslclient -out /dev/null 2>&1",
                              &status);
    EXPECT_EQ(status, 0) << "signed by " << w[2];
}

TEST(StoreEndToEnd, UserWithoutPasswdEntryGetsMinusFourEveryTime) {
    if (!zorv_test::exists(kWrapper))
        GTEST_FAIL() << kWrapper << " is missing (package libnss-wrapper)";
    Home h;
    h.Prepare(false);
    const pki_test::ChildResult r = h.Run();
    ASSERT_EQ(r.status, 0) << r.err;
    // Both calls report -4 with no certificates, and the line for the database path is empty.
    EXPECT_EQ(r.out, "-4 0\n-4 0\n\n");
    EXPECT_EQ(r.err, "");  // NSS never ran, so it reported nothing
    // Prepare made the home folder itself, so a .pki inside it could only come from the child.
    EXPECT_FALSE(zorv_test::exists(h.home() + "/.pki"));
}

}  // namespace
