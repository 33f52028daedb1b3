// The filter-rule tables and the rules file, against files that Python builds
// and reads with zlib.crc32 (rules_file.py).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/registry.h"
#include "common/zorv_globals.h"
#include "dispatch_test_data.h"
#include "rules.h"
#include "test_support.h"

namespace {

using namespace Zorv::Rules;
using zorv_test::TempDir;

// Runs Load and Save on rules files made by a Python script, so that the file format is checked by
// a second implementation and not by the code under test alone. MakeFile builds a file, Load fills
// the global rule table, address table and comments, Save writes them back, and ReadFile returns
// the script's verdict as JSON. Script arguments go through a shell command line, so Quote wraps
// them in single quotes and turns an inner quote into '\''. The fixture points the global
// installDir at a temporary folder, where the tests look up the switches that Save stores.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A non-zero exit is recorded as a test failure, but the output is still returned and the caller
// goes on. Status starts at -1, so a command that never sets it also fails.
std::string Python(const std::string& args) {
    int status = -1;
    const std::string out = zorv_test::command_output(
        std::string(ZORV_PYTHON) + " " + Quote(std::string(ZORV_SERVICE_TEST_DIR) + "/rules_file.py") + " " + args,
        &status);
    EXPECT_EQ(status, 0) << args;
    return out;
}

// The entry count is passed apart from the texts, so a test can declare more entries than it gives
// texts, as the 60-character case does.
void MakeFile(const std::string& path, uint32_t word1, int count, const std::vector<std::string>& texts) {
    std::string args = "make " + Quote(path) + " " + std::to_string(word1) + " " + std::to_string(count);
    for (const std::string& t : texts)
        args += " " + Quote(t);
    Python(args);
}

nlohmann::json ReadFile(const std::string& path) { return nlohmann::json::parse(Python("read " + Quote(path))); }

using zorv_test::CommentTexts;

// The three globals as one snapshot.
struct Globals {
    std::vector<unsigned char> rules, atable;
    std::vector<std::string> comments;
    bool operator==(const Globals&) const = default;
};
// The two tables are copied under one lock, while the comments are read after it is released; the
// snapshot is consistent only as long as no other thread loads rules meanwhile.
Globals Snapshot() {
    Globals g;
    {
        std::lock_guard<std::mutex> lock(g_mx_Rules);
        g.rules.assign(RULES, RULES + sizeof RULES);
        g.atable.assign(ATABLE, ATABLE + sizeof ATABLE);
    }
    g.comments = CommentTexts();
    return g;
}

class RulesFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::snprintf(savedInstallDir_, sizeof savedInstallDir_, "%s", installDir);
        std::snprintf(installDir, sizeof installDir, "%s", install_.path().c_str());
    }
    void TearDown() override { std::snprintf(installDir, sizeof installDir, "%s", savedInstallDir_); }

    // An absent value comes back as "<missing>", which keeps "never stored" apart from a stored
    // "0x0".
    std::string Setting(const char* name) {
        char value[64] = {};
        if (!Registry_RegGetValueString(install_.path().c_str(), name, value, sizeof value))
            return "<missing>";
        return value;
    }

    TempDir dir_, install_;
    char savedInstallDir_[sizeof installDir] = {};
};

TEST_F(RulesFile, PythonsFileLoadsAndSavesBackByteForByte) {
    const std::string path = dir_.file("rules.bin");
    // The empty text checks that a blank comment keeps its place between its neighbours. The
    // Cyrillic one takes 48 bytes in UTF-8 (23 letters of two bytes and two spaces), exactly the
    // longest comment that is kept whole.
    const std::vector<std::string> texts = {"allow dns", "", "Блокировать всё остальное"};
    MakeFile(path, 0x1C0, 3, texts);
    ASSERT_EQ(Load(path.c_str()), 0);
    EXPECT_EQ(RulesWord(RULES, 0), 0x11000u);
    EXPECT_EQ(RulesWord(RULES, 1), 0x1C0u);
    EXPECT_EQ(ATableCount(ATABLE), 3);
    EXPECT_EQ(CommentTexts(), texts);

    const std::string saved = dir_.file("saved.bin");
    ASSERT_EQ(Save(saved.c_str(), 0640), 0);
    EXPECT_EQ(zorv_test::read_file(saved), zorv_test::read_file(path));
    EXPECT_EQ(zorv_test::mode_of(saved), 0640u);
    const nlohmann::json read = ReadFile(saved);
    EXPECT_TRUE(read["rules_ok"]);
    EXPECT_TRUE(read["table_ok"]);
    EXPECT_EQ(read["text_check"], read["text_check_expected"]);
    EXPECT_EQ(read["rest"], 0);
}

TEST_F(RulesFile, EmptyTableSavesTheBareImagesAndAZeroTextCheck) {
    const std::string path = dir_.file("empty.bin");
    MakeFile(path, 0, 0, {});
    ASSERT_EQ(Load(path.c_str()), 0);
    EXPECT_TRUE(CommentTexts().empty());
    const std::string saved = dir_.file("saved.bin");
    ASSERT_EQ(Save(saved.c_str(), 0600), 0);
    const nlohmann::json read = ReadFile(saved);
    // 3116 is the 32-byte header, the 3080-byte table with its check word, and the 4-byte text
    // check; the CRC-32 of no text is 0.
    EXPECT_EQ(read["size"], 3116);
    EXPECT_EQ(kEmptyFileSize, 3116u);
    EXPECT_EQ(read["text_check"], 0);
    EXPECT_TRUE(read["rules_ok"]);
    EXPECT_TRUE(read["table_ok"]);
}

// Bit 0x40 turns BLOCK_NO_IPPACK on, while bit 0x80 turns BLOCK_NO_VPN_IPPACK off. So 0xC0 gives
// "0x1" and "0x0", and a zero word still stores "0x1" for the VPN switch.
TEST_F(RulesFile, SaveStoresBothSwitchesFromTheFlagWord) {
    const struct {
        uint32_t word1;
        const char* noIpPack;
        const char* noVpnIpPack;
    } cases[] = {
        {0x40, "0x1", "0x1"},
        {0x80, "0x0", "0x0"},
        {0xC0, "0x1", "0x0"},
        {0x00, "0x0", "0x1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word1);
        const std::string path = dir_.file("rules.bin");
        MakeFile(path, c.word1, 0, {});
        ASSERT_EQ(Load(path.c_str()), 0);
        ASSERT_EQ(Save(dir_.file("saved.bin").c_str(), 0600), 0);
        EXPECT_EQ(Setting("BLOCK_NO_IPPACK"), c.noIpPack);
        EXPECT_EQ(Setting("BLOCK_NO_VPN_IPPACK"), c.noVpnIpPack);
    }
}

TEST_F(RulesFile, ATextOf60CharactersIsTakenAs49BytesAndCutTo48) {
    const std::string long60(60, 'L');
    const std::string path = dir_.file("rules.bin");
    // Two entries: the long text fills both (49 bytes, then the 11 left).
    MakeFile(path, 0, 2, {long60});
    ASSERT_EQ(Load(path.c_str()), 0);
    const std::vector<std::string> comments = CommentTexts();
    ASSERT_EQ(comments.size(), 2u);
    // The first entry consumes bytes 1 to 49 but keeps 48, so byte 49 ends up in neither comment;
    // the second entry starts at byte 50 and gets the remaining 60 - 49 = 11.
    EXPECT_EQ(comments[0], std::string(48, 'L'));
    EXPECT_EQ(comments[1], std::string(11, 'L'));
}

TEST_F(RulesFile, DamagedOrShortFilesLeaveAllThreeGlobals) {
    const std::string good = dir_.file("good.bin");
    MakeFile(good, 0x40, 2, {"first", "second"});
    ASSERT_EQ(Load(good.c_str()), 0);
    const Globals before = Snapshot();
    const std::string bytes = zorv_test::read_file(good);

    // Offset 28 is the last word of the 32-byte header, and 32 + 3076 = 3108 is the last word of
    // the table, which ends at 3112. The cuts at 20 and 3032 therefore end inside the header and
    // inside the table. Each row either flips a bit or cuts the file, with npos switching the
    // other off.
    const struct {
        const char* what;
        size_t flip;  // byte whose lowest bit is flipped; npos: none
        size_t keep;  // bytes kept of the file
    } cases[] = {
        {"header check word", 28, std::string::npos},
        {"header byte", 5, std::string::npos},
        {"table check word", 32 + 3076, std::string::npos},
        {"table byte", 32 + 100, std::string::npos},
        {"header cut", std::string::npos, 20},
        {"table cut", std::string::npos, 32 + 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = bytes;
        if (c.flip != std::string::npos)
            damaged[c.flip] = char(damaged[c.flip] ^ 1);
        if (c.keep != std::string::npos)
            damaged.resize(c.keep);
        const std::string path = dir_.file("damaged.bin");
        ASSERT_TRUE(zorv_test::write_file(path, damaged));
        EXPECT_EQ(Load(path.c_str()), -1);
        EXPECT_TRUE(Snapshot() == before);
    }
    EXPECT_EQ(Load(dir_.file("missing.bin").c_str()), -1);
    EXPECT_TRUE(Snapshot() == before);
}

// Unlike damage to the header or table, a failure this late does not leave the old comments in
// place: Load returns -1, yet the comments read up to that point are already in the global list.
TEST_F(RulesFile, FilesEndingInsideTheCommentsFail) {
    const std::string path = dir_.file("rules.bin");
    MakeFile(path, 0, 3, {"one", "two", "three"});
    std::string bytes = zorv_test::read_file(path);
    // Without the text check: the comments load, the end does not.
    ASSERT_TRUE(zorv_test::write_file(path, bytes.substr(0, bytes.size() - 4)));
    EXPECT_EQ(Load(path.c_str()), -1);
    EXPECT_EQ(CommentTexts(), (std::vector<std::string>{"one", "two", "three"}));
    // Inside the second text: what was read so far stays.
    ASSERT_TRUE(zorv_test::write_file(path, bytes.substr(0, 3112 + 5)));
    EXPECT_EQ(Load(path.c_str()), -1);
    // The comments begin at 3112, so the five bytes kept there hold "one" and only the start of
    // "two"; the unfinished text is not added.
    EXPECT_EQ(CommentTexts(), (std::vector<std::string>{"one"}));
}

TEST_F(RulesFile, SaveToAFolderThatCannotHoldTheFileFails) {
    EXPECT_EQ(Save(dir_.file("no/such/folder/rules.bin").c_str(), 0600), -1);
    EXPECT_EQ(Setting("BLOCK_NO_IPPACK"), "<missing>");
    // A full device: the writes fail, the switches are not stored.
    if (zorv_test::exists("/dev/full")) {
        // Opening /dev/full succeeds and writing to it fails with ENOSPC, so this reaches a later
        // failure than the missing folder does. The switches must stay unset here too, which means
        // Save stores them only after the file is written.
        EXPECT_EQ(Save("/dev/full", 0600), -1);
        EXPECT_EQ(Setting("BLOCK_NO_IPPACK"), "<missing>");
    }
}

}  // namespace
