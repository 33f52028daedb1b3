// The version-1 document: its JSON text, its lenient reader with the strict
// header, and the file operations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/acConfig.h"
#include "legacy_test_util.h"

#ifndef ZORV_PYTHON
#error "ZORV_PYTHON names the Python interpreter"
#endif

namespace {

using nlohmann::json;
using zorv_test::mode_of;
using zorv_test::read_file;
using zorv_test::write_file;

using LegacyRecord = zorv_test::ProfileStoreTest;

// Sample profile whose values are picked to expose narrowing, sign and escaping errors. It is
// rebuilt on every call with the same content, so tests can compare a record against a fresh one.
json_Profile full_profile() {
    json_Profile p;
    p.version = 255;
    p.id = 12;
    p.status = -4;
    // The inner quotes have to be escaped in the JSON text, while the Cyrillic letters have to
    // stay as raw UTF-8.
    p.humanReadName = "Офис \"главный\"";
    p.cfg.ch_cfgver = 0x0103;
    p.cfg.ch_features = 0x80;
    p.cfg.ch_flags = 1;
    p.cfg.ch_vpncard_packdisable = 2;
    p.cfg.ch_othercard_packdisable = 3;
    p.cfg.ch_align = 0xFFFF;
    for (uint32_t i = 0; i < 4; ++i)
        p.cfg.ch_qetaipaddr[i] = 0x0A000001 + i;
    // Runs down from 0xFFFFFFFF to 0xFFFFFFE4 at index 27. All of these are above INT32_MAX, so a
    // writer or reader that went through a signed 32-bit type would change them.
    for (uint32_t i = 0; i < 28; ++i)
        p.cfg.ch_serveripaddr[i] = 0xFFFFFFFF - i;
    p.cfg.ch_fcs32 = 0xDEADBEEF;
    // One address given by number, one by name and one with neither, so no form may be dropped or
    // merged.
    p.qetaAddrs = {{1, 0xC0A80001, ""}, {2, 0, "gw.example.ru"}, {0, 0, ""}};
    p.usingQetaAddr = -1;
    p.type = 0;
    p.certificate = {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "Иванов", "alias",
                     "ivanov@example.ru", "CN=Иванов"};
    p.cryptoAlg = 3;
    // The empty name in the middle must survive as an element of its own; skipping it would shift
    // the names after it.
    p.userNames = {"ivanov", "", "Петров"};
    p.tunnelGroup = "staff";
    return p;
}

// Two profiles, one filled and one default, with size agreeing with them. The read tests also use
// this as the caller's previous content, to see whether a read replaced it or left it alone.
AC_Config full_record() {
    AC_Config config;
    config.version = 1;
    config.size = 2;
    config.in_use = -1;
    config.current_schema = 9;
    config.profiles = {full_profile(), json_Profile()};
    return config;
}

// The default nlohmann object is a sorted map, so keys come out in alphabetical order whatever
// their order in the text. Expected lists must be sorted too, and they prove which keys exist, not
// the order they were written in.
std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// ---- Writing ------------------------------------------------------------------

TEST_F(LegacyRecord, EmptyRecordIsWrittenExactly) {
    // Pins the layout byte for byte: two-space indent, sorted keys, an empty list on one line and
    // no newline at the end.
    AC_Config config;
    config.in_use = -1;
    EXPECT_EQ(JSON_WriteToString(config), R"({
  "current_schema": 0,
  "in_use": -1,
  "profiles": [],
  "size": 0,
  "version": 0
})");
}

TEST_F(LegacyRecord, EveryFieldIsWrittenAlsoWhenEmpty) {
    AC_Config config;
    // Default elements are added because an empty list would show nothing of the keys written
    // inside a profile or an address.
    config.profiles.emplace_back();
    config.profiles[0].qetaAddrs.emplace_back();
    // The parsed document is const, so operator[] cannot insert a key on lookup and the key lists
    // hold only what the writer produced. In return, each key looked up this way has to exist.
    const json root = json::parse(JSON_WriteToString(config));
    const json& profile = root["profiles"][0];
    EXPECT_EQ(keys_of(profile),
              (std::vector<std::string>{"certificate", "cfg", "cryptoAlg", "humanReadName", "id",
                                        "qetaAddrs", "status", "tunnelGroup", "type", "userNames",
                                        "usingQetaAddr", "version"}));
    EXPECT_EQ(keys_of(profile["certificate"]),
              (std::vector<std::string>{"alias", "certCN", "certSubjInfo", "uniqId", "upn"}));
    EXPECT_EQ(keys_of(profile["cfg"]),
              (std::vector<std::string>{"ch_align", "ch_cfgver", "ch_fcs32", "ch_features",
                                        "ch_flags", "ch_othercard_packdisable", "ch_qetaipaddr",
                                        "ch_serveripaddr", "ch_vpncard_packdisable"}));
    EXPECT_EQ(profile["cfg"]["ch_qetaipaddr"].size(), 4u);
    EXPECT_EQ(profile["cfg"]["ch_serveripaddr"].size(), 28u);
    EXPECT_EQ(keys_of(profile["qetaAddrs"][0]),
              (std::vector<std::string>{"fa_ipaddr", "fa_url", "type"}));
    EXPECT_TRUE(profile["userNames"].is_array());
}

// The file and string writers produce what Python's json.dumps(indent=2,
// sort_keys=True, ensure_ascii=False) produces, and the file reads back as
// the record written.
TEST_F(LegacyRecord, MatchesPythonJsonDumpsAndReadsBack) {
    std::vector<AC_Config> records;
    records.emplace_back();
    records.push_back(full_record());

    // Integers at both ends of the 32-bit range, to catch overflow on the way out or back.
    AC_Config extremes;
    extremes.version = INT32_MIN;
    extremes.size = INT32_MAX;
    extremes.in_use = -1;
    extremes.current_schema = -7;
    json_Profile odd;
    odd.id = INT32_MIN;
    odd.humanReadName = "tab \t nl \n quote \" backslash \\ nul " + std::string(1, '\0') + " \x1f";
    // The first name holds a four-byte UTF-8 character, the second U+2028 and U+2029. With
    // ensure_ascii=False Python leaves all three unescaped, so the writer must as well.
    odd.userNames = {"emoji \xF0\x9F\x94\x92", "separators \xE2\x80\xA8\xE2\x80\xA9"};
    odd.qetaAddrs = {{INT32_MIN, 0xFFFFFFFF, "шлюз.рф"}};
    odd.cfg.ch_cfgver = 0xFFFF;
    odd.cfg.ch_features = 0xFF;
    odd.tunnelGroup = "Группа";
    extremes.profiles = {odd};
    records.push_back(extremes);

    // Adjacent literals are joined by the compiler, so both macros must expand to string literals.
    // The loop appends each path, and the script then runs once over all the files.
    std::string command = ZORV_PYTHON " " ZORV_TEST_SOURCE_DIR "/check_json_dumps.py";
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string path = dir.file("record" + std::to_string(i) + ".json");
        ASSERT_EQ(JSON_Write<AC_Config>(path, records[i]), 0);
        const std::string text = read_file(path);
        EXPECT_EQ(text, JSON_WriteToString(records[i]));
        EXPECT_NE(text.back(), '\n');
        // Single quotes keep the shell from splitting a path that contains spaces.
        command += " '" + path + "'";

        AC_Config back;
        ASSERT_EQ(JSON_Read<AC_Config>(path, back), 0);
        // Comparing whole records also covers the fields that matching text alone would not prove
        // the reader handles.
        EXPECT_TRUE(back == records[i]) << "record " << i;
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// ---- Reading ------------------------------------------------------------------

struct ReadCase {
    // One row of the reader table. The text pointer is not owned, so the string behind it must
    // outlive the row.
    const char* name;
    const char* text;
    // Expected return value of JSON_Read: 0 for a record read, -2 for text that is not valid JSON,
    // -3 for valid JSON that does not fit the record.
    int result;
    // Runs only when the expected result is 0; the default lets failing rows leave it out.
    std::function<void(const AC_Config&)> check = nullptr;
};

// Gateways count up from 100 and servers from 200, so a value tells its list and index: gateway 3
// is 103, server 27 is 227. The extra text goes in after the last list and must bring its own
// leading comma.
std::string header(const std::string& extra = "", int gateways = 4, int servers = 28) {
    std::string text = R"({"ch_align":1,"ch_cfgver":2,"ch_fcs32":3,"ch_features":4,"ch_flags":5,)"
                       R"("ch_othercard_packdisable":6,"ch_vpncard_packdisable":7,"ch_qetaipaddr":[)";
    for (int i = 0; i < gateways; ++i)
        text += (i ? "," : "") + std::to_string(100 + i);
    text += R"(],"ch_serveripaddr":[)";
    for (int i = 0; i < servers; ++i)
        text += (i ? "," : "") + std::to_string(200 + i);
    return text + "]" + extra + "}";
}

// Changes only the first match. The searched text must occur: otherwise find gives npos and
// replace throws std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

std::string with_header(const std::string& cfg) {
    return R"({"profiles":[{"cfg":)" + cfg + "}]}";
}

TEST_F(LegacyRecord, ReaderTable) {
    // The rows below refer to these by index and keep their c_str() pointers, so the order matters
    // and new entries belong at the end. Entries 0, 1, 4, 8 and 9 are readable; the others break
    // the strict header by a short list, an absent key or a wrong type.
    static const std::string headers[] = {
        with_header(header()),
        with_header(header(", \"unknown\": [1]", 4, 30)),
        with_header(header("", 3)),
        with_header(header("", 4, 27)),
        with_header(header("", 5)),
        R"({"profiles":[{"cfg":{"ch_align":1,"ch_cfgver":2,"ch_features":4,"ch_flags":5,)"
        R"("ch_othercard_packdisable":6,"ch_vpncard_packdisable":7,"ch_qetaipaddr":[1,2,3,4],)"
        R"("ch_serveripaddr":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}}]})",
        with_header(R"({"ch_align":1,"ch_cfgver":2,"ch_fcs32":3,"ch_features":4,"ch_flags":"5",)"
                    R"("ch_othercard_packdisable":6,"ch_vpncard_packdisable":7,"ch_qetaipaddr":5,)"
                    R"("ch_serveripaddr":[]})"),
        with_header(replaced(header(), "[100,", "[null,")),
        with_header(replaced(header(), "\"ch_features\":4", "\"ch_features\":300")),
        with_header(replaced(header(), "\"ch_flags\":5", "\"ch_flags\":true")),
    };
    // Outside the header, absent keys take defaults and unknown keys are ignored, but a value of
    // the wrong kind fails the whole read. Booleans and fractions count as numbers, and large ones
    // are cut to the field's width: 300 in a byte becomes 300 - 256 = 44.
    const std::vector<ReadCase> cases = {
        {"empty object", "{}", 0,
         [](const AC_Config& c) { EXPECT_TRUE(c == AC_Config()); }},
        {"empty profile", R"({"profiles":[{}]})", 0,
         [](const AC_Config& c) {
             // ASSERT leaves only this lambda, which is enough to keep the next line from indexing
             // an empty list.
             ASSERT_EQ(c.profiles.size(), 1u);
             EXPECT_TRUE(c.profiles[0] == json_Profile());
             EXPECT_EQ(c.in_use, 0);
         }},
        {"unknown keys", R"({"x":1,"profiles":[{"y":[],"certificate":{"z":{}}}],"w":null})", 0,
         [](const AC_Config& c) { EXPECT_EQ(c.profiles.size(), 1u); }},
        {"size above the profiles", R"({"size":5,"profiles":[{},{}]})", 0,
         [](const AC_Config& c) {
             // The stored size is kept as read and is not corrected to the number of profiles.
             EXPECT_EQ(c.size, 5);
             EXPECT_EQ(c.profiles.size(), 2u);
         }},
        {"booleans", R"({"version":true,"size":false,"profiles":[{"version":true}]})", 0,
         [](const AC_Config& c) {
             EXPECT_EQ(c.version, 1);
             EXPECT_EQ(c.size, 0);
             EXPECT_EQ(c.profiles[0].version, 1);
         }},
        {"fractions", R"({"in_use":-2.9,"size":2.9,"profiles":[{"qetaAddrs":[{"fa_ipaddr":7.5}]}]})", 0,
         [](const AC_Config& c) {
             // Fractions are cut toward zero, so -2.9 gives -2 and not -3.
             EXPECT_EQ(c.in_use, -2);
             EXPECT_EQ(c.size, 2);
             EXPECT_EQ(c.profiles[0].qetaAddrs[0].fa_ipaddr, 7u);
         }},
        {"300 in a byte", R"({"profiles":[{"version":300}]})", 0,
         [](const AC_Config& c) { EXPECT_EQ(c.profiles[0].version, 44); }},
        {"low 32 bits", R"({"in_use":4294967295,"profiles":[{"qetaAddrs":[{"fa_ipaddr":-1}]}]})", 0,
         [](const AC_Config& c) {
             // 4294967295 has all 32 low bits set, which is -1 in a signed field; -1 in an
             // unsigned field gives the same bits back as 0xFFFFFFFF.
             EXPECT_EQ(c.in_use, -1);
             EXPECT_EQ(c.profiles[0].qetaAddrs[0].fa_ipaddr, 0xFFFFFFFFu);
         }},
        {"header", headers[0].c_str(), 0,
         [](const AC_Config& c) {
             const json_cfgtype& h = c.profiles[0].cfg;
             EXPECT_EQ(h.ch_align, 1);
             EXPECT_EQ(h.ch_cfgver, 2);
             EXPECT_EQ(h.ch_fcs32, 3u);
             EXPECT_EQ(h.ch_features, 4);
             EXPECT_EQ(h.ch_flags, 5);
             EXPECT_EQ(h.ch_othercard_packdisable, 6);
             EXPECT_EQ(h.ch_vpncard_packdisable, 7);
             // The last element of each list is checked, since it shows that the whole list was
             // copied in order.
             EXPECT_EQ(h.ch_qetaipaddr[3], 103u);
             EXPECT_EQ(h.ch_serveripaddr[27], 227u);
         }},
        {"30 servers and extra header keys", headers[1].c_str(), 0,
         [](const AC_Config& c) { EXPECT_EQ(c.profiles[0].cfg.ch_serveripaddr[27], 227u); }},
        {"5 gateways", headers[4].c_str(), 0,
         [](const AC_Config& c) { EXPECT_EQ(c.profiles[0].cfg.ch_qetaipaddr[3], 103u); }},
        {"300 in a header byte", headers[8].c_str(), 0,
         [](const AC_Config& c) { EXPECT_EQ(c.profiles[0].cfg.ch_features, 44); }},
        {"boolean in the header", headers[9].c_str(), 0,
         [](const AC_Config& c) { EXPECT_EQ(c.profiles[0].cfg.ch_flags, 1); }},
        {"3 gateways", headers[2].c_str(), -3},
        {"27 servers", headers[3].c_str(), -3},
        {"header without ch_fcs32", headers[5].c_str(), -3},
        {"texts and a number in the header", headers[6].c_str(), -3},
        {"null gateway", headers[7].c_str(), -3},
        {"empty header", R"({"profiles":[{"cfg":{}}]})", -3},
        {"header no object", R"({"profiles":[{"cfg":[]}]})", -3},
        {"empty text", "", -2},
        {"open brace", "{", -2},
        {"text after the value", "{} x", -2},
        {"comment", "/* c */ {}", -2},
        {"top-level array", "[]", -3},
        {"top-level number", "5", -3},
        {"profiles an object", R"({"profiles":{}})", -3},
        {"profile a number", R"({"profiles":[5]})", -3},
        {"version a text", R"({"version":"1"})", -3},
        {"version null", R"({"version":null})", -3},
        {"id a text of digits", R"({"profiles":[{"id":"3"}]})", -3},
        {"user name a number", R"({"profiles":[{"userNames":[1]}]})", -3},
        {"user names a text", R"({"profiles":[{"userNames":"a"}]})", -3},
        {"certificate an array", R"({"profiles":[{"certificate":[]}]})", -3},
        {"certificate id a number", R"({"profiles":[{"certificate":{"uniqId":5}}]})", -3},
        {"address name a number", R"({"profiles":[{"qetaAddrs":[{"fa_url":5}]}]})", -3},
        {"addresses an object", R"({"profiles":[{"qetaAddrs":{}}]})", -3},
        {"tunnel group a list", R"({"profiles":[{"tunnelGroup":["a"]}]})", -3},
        {"number beyond 64 bits", R"({"size":18446744073709551616})", -3},
        {"number beyond every range", R"({"profiles":[{"id":1e300}]})", -3},
    };

    const std::string path = dir.file("v1.json");
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one path, so a failed write must stop the test; otherwise the reader
        // would see the previous row's text.
        ASSERT_TRUE(write_file(path, c.text));
        // Starts from a filled record: a successful read must leave nothing of it behind, and a
        // failed one must leave it untouched.
        AC_Config out = full_record();
        EXPECT_EQ(JSON_Read<AC_Config>(path, out), c.result);
        if (c.result != 0)
            EXPECT_TRUE(out == full_record()) << "the caller's record was changed";
        else if (c.check)
            c.check(out);
    }
    // Tested outside the table because the loop creates its file for every row.
    AC_Config out = full_record();
    EXPECT_EQ(JSON_Read<AC_Config>(dir.file("missing.json"), out), -1);
    EXPECT_TRUE(out == full_record());
}

// Unlike the file reader, the string reader lets the library's exceptions through. Empty text is
// the exception: it returns -1 here, where the file reader returns -2.
TEST_F(LegacyRecord, ReadFromStringRaisesTheLibrarysErrors) {
    AC_Config out = full_record();
    EXPECT_EQ(JSON_ReadFromString("", &out), -1);
    EXPECT_THROW(JSON_ReadFromString("{", &out), json::parse_error);
    EXPECT_THROW(JSON_ReadFromString("[]", &out), json::type_error);
    EXPECT_THROW(JSON_ReadFromString(R"({"profiles":[{"id":"3"}]})", &out), json::type_error);
    // EXPECT_THROW cannot look at the message, so the exception is caught by hand. With 27 servers
    // the valid indexes are 0 to 26, and the message must name 27, the first one out of range.
    try {
        JSON_ReadFromString(with_header(header("", 4, 27)), &out);
        ADD_FAILURE() << "a short server list was read";
    } catch (const json::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("27"), std::string::npos) << e.what();
    }
    try {
        JSON_ReadFromString(R"({"profiles":[{"cfg":{}}]})", &out);
        ADD_FAILURE() << "an empty header was read";
    } catch (const json::out_of_range& e) {
        // ch_align must be the key reported, so it has to be the first one looked up in the
        // header.
        EXPECT_NE(std::string(e.what()).find("'ch_align'"), std::string::npos) << e.what();
    }
    // One check covers all the failed reads above, as they share the same record.
    EXPECT_TRUE(out == full_record());

    EXPECT_EQ(JSON_ReadFromString(R"({"version":1,"in_use":3})", &out), 0);
    EXPECT_EQ(out.version, 1);
    EXPECT_EQ(out.in_use, 3);
    // The text has no profiles key, so the two profiles held before must be gone rather than kept.
    EXPECT_TRUE(out.profiles.empty());
}

// ---- Writing files ------------------------------------------------------------

TEST_F(LegacyRecord, WriteReplacesTheFileAndKeepsItsPermissions) {
    const std::string path = dir.file("cfg.ini");
    // If the file were overwritten without being shortened, the rest of the x characters would
    // remain after the JSON and the comparison would fail.
    ASSERT_TRUE(write_file(path, std::string(100000, 'x')));  // longer than the record
    // Set explicitly because the mode of a new file depends on the umask. A replacement created
    // with ordinary default permissions would show up as a different mode.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const AC_Config record = full_record();
    ASSERT_EQ(JSON_Write<AC_Config>(path, record), 0);
    AC_Config copy = record;
    EXPECT_EQ(read_file(path), JSON_WriteToString(copy));
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(LegacyRecord, FailedWritesReturnMinusOneAndKeepTheOldFile) {
    const std::string path = dir.file("cfg.ini");
    ASSERT_TRUE(write_file(path, "old"));

    AC_Config bad = full_record();
    // 0xD0 opens a two-byte UTF-8 sequence whose second byte is absent. The library refuses to
    // write invalid UTF-8 and throws type_error.
    bad.profiles[0].humanReadName = "\xD0";  // a cut Cyrillic letter
    EXPECT_THROW(JSON_WriteToString(bad), json::type_error);
    // The same error must not leave the file writer as an exception: it becomes -1 plus a log
    // line, with the old file intact.
    EXPECT_EQ(JSON_Write<AC_Config>(path, bad), -1);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_NE(log().find("Profiles not saved"), std::string::npos) << log();

    // Two targets that cannot be written: a path whose parent folders do not exist, and a path
    // already taken by a folder.
    EXPECT_EQ(JSON_Write<AC_Config>(dir.file("no/such/folder/cfg.ini"), full_record()), -1);
    ASSERT_EQ(::mkdir(dir.file("a_folder").c_str(), 0755), 0);
    EXPECT_EQ(JSON_Write<AC_Config>(dir.file("a_folder"), full_record()), -1);
}

}  // namespace
