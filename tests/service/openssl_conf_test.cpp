// openssl-nss.cnf: the 18 lines a check-and-repair leaves, which files it
// leaves untouched, how failures keep the old file, and what openssl itself
// makes of the result; the look-ups of the two modules it names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "common/zorv_log.h"
#include "gui_preservice_linux.h"
#include "provider_conf_text.h"
#include "test_support.h"

namespace {

using zorv_test::read_file;
using zorv_test::TempDir;
using zorv_test::write_file;

const std::string kModule = "/opt/ossl/pkcs11.so";
const std::string kSoftToken = "/usr/lib/x86_64-linux-gnu/libsoftokn3.so";
const std::string kNssDb = "/home/u/.pki/nssdb";

// The expected text comes from a shared helper, and the defaults are the paths the repair cases
// pass in. A later test compares the written file with a separately built text instead.
std::string Required(const std::string& module = kModule, const std::string& softToken = kSoftToken,
                     const std::string& nssDb = kNssDb) {
    return zorv_test::RequiredProviderConf(module, softToken, nssDb);
}

// Changes the first occurrence only. The text sought must be present: otherwise find gives npos
// and replace throws.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

std::string CrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The inode shows a file put in place by a rename, the modification time a rewrite. The time is
// kept in whole seconds, which is why the files are aged first.
struct Stamp {
    ino_t inode = 0;
    time_t mtime = 0;
};

std::optional<Stamp> StampOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Stamp{st.st_ino, st.st_mtim.tv_sec};
}

// An old modification time, so that a rewrite shows.
void Age(const std::string& path) {
    // The access time comes first, then the modification time. Both lie so far back that a rewrite
    // in the same second as write_file still shows.
    const struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimes(path.c_str(), times);
}

class ProviderConf : public ::testing::Test {
protected:
    void SetUp() override {
        // The log goes to a folder of this test's own, so logHas cannot find lines left by another
        // one.
        GetLog()->CreateLogFileInDir(logDir_.path().c_str(), "ClientLog.csv");
    }
    std::string log() const { return read_file(logDir_.file("ClientLog.csv")); }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }

    TempDir logDir_;
    TempDir pki_;
    // Initialised from pki_, so it has to stay declared after it.
    const std::string conf_ = pki_.file("openssl-nss.cnf");
};

struct RepairCase {
    // Becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores.
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    // May be false only when before has a value, since the check then compares with the old
    // content.
    bool rewritten;
};

class ProviderConfRepair : public ProviderConf, public ::testing::WithParamInterface<RepairCase> {};

// Takes the file's stamp before and after the repair. A file that was already right must keep its
// inode and time, not merely its content; one that differs must end up with the required text and
// a new time.
TEST_P(ProviderConfRepair, LeavesExactlyTheRequiredLinesAndTouchesOnlyWhatDiffers) {
    const RepairCase& c = GetParam();
    if (c.before) {
        ASSERT_TRUE(write_file(conf_, *c.before));
        Age(conf_);
    }
    const auto before = StampOf(conf_);
    EXPECT_TRUE(ValidateAndFixOpenSSLProviderConf(conf_, kModule, kSoftToken, kNssDb));
    // An untouched file is compared with its own old bytes, so a missing last line end must not be
    // added.
    EXPECT_EQ(read_file(conf_), c.rewritten ? Required() : *c.before);
    const auto after = StampOf(conf_);
    ASSERT_TRUE(after);
    if (before && !c.rewritten) {
        EXPECT_EQ(after->inode, before->inode);
        EXPECT_EQ(after->mtime, before->mtime);
    } else if (before) {
        EXPECT_NE(after->mtime, before->mtime);
    }
    // The complaint must appear for the missing file and for no other case; an empty or wrong file
    // is still readable.
    EXPECT_EQ(logHas("Cannot read conf: " + conf_), !c.before.has_value()) << log();
    EXPECT_FALSE(zorv_test::exists(conf_ + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderConfRepair,
    ::testing::Values(
        RepairCase{"Missing", std::nullopt, true},
        RepairCase{"Right", Required(), false},
        RepairCase{"RightWithoutTheLastLineEnd", Required().substr(0, Required().size() - 1), false},
        RepairCase{"Empty", std::string(), true},
        RepairCase{"CarriageReturnLineEnds", CrLf(Required()), true},
        RepairCase{"ANineteenthEmptyLine", Required() + "\n", true},
        RepairCase{"TextInLineSixteen", Replace(Required(), ".so\n\npkcs11", ".so\nx\npkcs11"), true},
        RepairCase{"LineEightWithOneBlank", Replace(Required(), "pkcs11  =", "pkcs11 ="), true},
        RepairCase{"AnotherSoftTokenPath", Replace(Required(), kSoftToken, "/lib/libsoftokn3.so"), true},
        RepairCase{"ShortAndWithAHeldLine", std::string("openssl_conf = openssl_init\nsecret = 1\n"), true}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

TEST_F(ProviderConf, APathWithAConfigControlCharacterIsRefusedAndNothingIsWritten) {
    const std::string old = "old content\n";
    ASSERT_TRUE(write_file(conf_, old));
    // Each row spoils one of the three paths. A line end would let a path add a section such as
    // [x] to the configuration. The last path holds a NUL and needs its length given: 7
    // characters, the NUL and 11 more make 19, whereas a plain literal would stop after "/home/u".
    const struct {
        std::string module, softToken, nssDb;
    } cases[] = {
        {kModule + "\n[x]", kSoftToken, kNssDb},
        {kModule, kSoftToken + "\r", kNssDb},
        {kModule, kSoftToken, std::string("/home/u\0/.pki/nssdb", 19)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ValidateAndFixOpenSSLProviderConf(conf_, c.module, c.softToken, c.nssDb));
        // The file differs from the required text, so only the refusal keeps it from being
        // rewritten.
        EXPECT_EQ(read_file(conf_), old);
        EXPECT_FALSE(zorv_test::exists(conf_ + ".tmp"));
    }
    EXPECT_TRUE(logHas("OpenSSL provider paths contain a config control character"));
}

TEST_F(ProviderConf, AFailedTemporaryFileOrRenameKeepsTheOldFile) {
    // The temporary file cannot be made: a folder holds its name.
    ASSERT_TRUE(write_file(conf_, "old content\n"));
    // A folder cannot be opened for writing as a file, so the step before the rename fails.
    ASSERT_EQ(::mkdir((conf_ + ".tmp").c_str(), 0755), 0);
    EXPECT_FALSE(ValidateAndFixOpenSSLProviderConf(conf_, kModule, kSoftToken, kNssDb));
    EXPECT_EQ(read_file(conf_), "old content\n");
    EXPECT_TRUE(logHas("Unable to write " + conf_));
    ::rmdir((conf_ + ".tmp").c_str());

    // The rename fails: the configuration's name is a folder that is not
    // empty. The temporary file is removed again.
    const std::string folder = pki_.file("folder.cnf");
    // Here the temporary file can be written, but a file cannot be renamed over a folder, so the
    // last step fails.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(folder + "/kept", "kept"));
    EXPECT_FALSE(ValidateAndFixOpenSSLProviderConf(folder, kModule, kSoftToken, kNssDb));
    EXPECT_EQ(read_file(folder + "/kept"), "kept");
    EXPECT_FALSE(zorv_test::exists(folder + ".tmp"));
    EXPECT_TRUE(logHas("Unable to write " + folder));
}

TEST_F(ProviderConf, TheBytesAreThoseOfTheEighteenLinesWrittenByAnotherHand) {
    // The blanks here and the non-ASCII letter in the database path must reach the file unquoted
    // and unescaped.
    const std::string module = "/m o d/pkcs11.so";
    const std::string softToken = "/lib/x86_64-linux-gnu/libsoftokn3.so";
    const std::string nssDb = "/home/Ж u/.pki/nssdb";
    ASSERT_TRUE(ValidateAndFixOpenSSLProviderConf(conf_, module, softToken, nssDb));
    const std::string expected = pki_.file("expected.cnf");
    const std::string script = pki_.file("lines.py");
    // The script builds the 18 lines from its own list and writes them as bytes, so the comparison
    // does not rest on the helper the other tests use.
    write_file(script, R"(import sys
module, token, db, out = sys.argv[1:5]
lines = ["openssl_conf = openssl_init", "", "[openssl_init]", "providers = providers_sect", "",
         "[providers_sect]", "default = default_sect", "pkcs11  = pkcs11_sect", "", "[default_sect]",
         "activate = 1", "", "[pkcs11_sect]", "activate = 1", "module = " + module, "",
         "pkcs11-module-path = " + token, "pkcs11-module-init-args = configDir=sql:" + db]
assert len(lines) == 18
with open(out, "wb") as f:
    f.write("".join(line + "\n" for line in lines).encode("utf-8"))
)");
    // Starts at -1, so the 0 asked for below has to come from the command.
    int rc = -1;
    // The single quotes keep the paths with blanks together as one argument each.
    zorv_test::command_output(std::string(ZORV_PYTHON) + " " + script + " '" + module + "' '" + softToken + "' '" +
                                  nssDb + "' " + expected,
                              &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(read_file(conf_), read_file(expected));
}

TEST_F(ProviderConf, OpensslActivatesTheDefaultAndThePkcs11ProvidersFromTheWrittenFile) {
    // This test needs modules that really load, unlike the fixed paths used for the text
    // comparisons.
    const std::string module = std::string(ZORV_OSSL_MODULES) + "/pkcs11.so";
    ASSERT_TRUE(zorv_test::exists(module));
    const std::string softToken = FindDynamicLib("libsoftokn3.so");
    ASSERT_FALSE(softToken.empty());
    ASSERT_EQ(::mkdir(pki_.file("nssdb").c_str(), 0700), 0);
    ASSERT_TRUE(ValidateAndFixOpenSSLProviderConf(conf_, module, softToken, pki_.file("nssdb")));
    int rc = -1;
    // The variables are set for this one command only. Standard error joins the output, so a
    // failure message shows in the assertion.
    const std::string out = zorv_test::command_output("OPENSSL_MODULES=" + std::string(ZORV_OSSL_MODULES) +
                                                          " OPENSSL_CONF=" + conf_ + " openssl list -providers 2>&1",
                                                      &rc);
    ASSERT_EQ(rc, 0) << out;
    // Each provider's block: its name indented by two blanks, then its
    // fields indented further.
    std::set<std::string> active;
    // The provider whose fields are being read. "  default" makes it "default", and a later "
    // status: active" puts that name into the set.
    std::string current;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // The length is checked first because the third character is looked at; it tells a name
        // from a field, which is indented further.
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
            current = line.substr(2);
        else if (line.find("status: active") != std::string::npos)
            active.insert(current);
    }
    // The sets must be equal, so a further active provider fails the test as well.
    EXPECT_EQ(active, (std::set<std::string>{"default", "pkcs11"})) << out;
}

// A bare name must resolve to the path ldconfig lists, and a full path must come back as it is.
// The file broken.so exists but is no shared object, so being there is not enough: the library has
// to load.
TEST(DynamicLibrary, TheLoadersPathForANameOrAPathAndNothingForWhatDoesNotLoad) {
    const std::string listed = zorv_test::LdconfigPath("libsoftokn3.so");
    ASSERT_FALSE(listed.empty()) << "libsoftokn3.so is not in ldconfig's cache (package libnss3)";
    EXPECT_EQ(FindDynamicLib("libsoftokn3.so"), listed);
    const std::string provider = std::string(ZORV_OSSL_MODULES) + "/pkcs11.so";
    EXPECT_EQ(FindDynamicLib(provider), provider);
    EXPECT_EQ(FindDynamicLib("libzorv-no-such-library.so"), "");
    EXPECT_EQ(FindDynamicLib(""), "");
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("broken.so"), "not an object"));
    EXPECT_EQ(FindDynamicLib(dir.file("broken.so")), "");
}

// Sets or removes OPENSSL_MODULES for the life of the object.
class ScopedModules {
public:
    // A null value removes the variable, while an empty one sets it to an empty text; the test
    // below needs both.
    explicit ScopedModules(const char* value) {
        // Copied before the change, because setenv and unsetenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("OPENSSL_MODULES"))
            old_ = old;
        if (value != nullptr)
            ::setenv("OPENSSL_MODULES", value, 1);
        else
            ::unsetenv("OPENSSL_MODULES");
    }
    ~ScopedModules() {
        // A variable that was set before, even to an empty text, is set again; one that was absent
        // is removed.
        if (old_)
            ::setenv("OPENSSL_MODULES", old_->c_str(), 1);
        else
            ::unsetenv("OPENSSL_MODULES");
    }

private:
    std::optional<std::string> old_;
};

TEST(ProviderModulePath, OpensslModulesWhenSetAndNotEmptyElseTheBuiltInFolder) {
    // The folder is asked from the linked OpenSSL library, so the test holds for any installation.
    const std::string builtIn = std::string(OPENSSL_info(OPENSSL_INFO_MODULES_DIR)) + "/pkcs11.so";
    const struct {
        const char* value;
        std::string expected;
    } cases[] = {
        {"/opt/modules", "/opt/modules/pkcs11.so"},
        {"", builtIn},
        {nullptr, builtIn},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each case starts from the variable as the test found
        // it.
        ScopedModules modules(c.value);
        // The null value is replaced in the message, since a null character pointer must not be
        // streamed as text.
        EXPECT_EQ(OpenSSLProviderModulePath(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

}  // namespace
