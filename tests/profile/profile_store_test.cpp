#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/profileConfig.h"
#include "common/utl_base64.h"
#include "profile_test_util.h"

#ifndef ZORV_PYTHON
#error "ZORV_PYTHON names the Python interpreter"
#endif
#ifndef ZORV_TEST_SOURCE_DIR
#error "ZORV_TEST_SOURCE_DIR names this directory"
#endif

namespace {

using zorv_test::exists;
using zorv_test::mode_of;
using zorv_test::ProfileStoreTest;
using zorv_test::read_file;
using zorv_test::write_file;

using ProfileStore = ProfileStoreTest;

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Writing ------------------------------------------------------------------

TEST_F(ProfileStore, WritesTheFileByteForByte) {
    ProfileConfig& store = *g_ProfileConfigPtr;
    store.version = 1;
    store.size = 1;
    store.in_use = 0;
    Profile p;
    p.id = 0;
    p.humanReadName = "Офис";
    p.status = 2;
    p.qetaAddrs = {zorv_test::ipv4(0xC0A80001), zorv_test::domain("gw.example.com")};
    p.usingQetaAddr = 1;
    p.type_ext = 3;
    for (unsigned char b = 0; b < 32; ++b)
        p.certificate.uniqId.push_back(b);
    p.certificate.cn = "not saved";
    p.userNames = {"ivanov"};
    p.rulesFlag6 = 1;
    p.rulesFlag7 = 0;
    p.rulesFlag8 = 1;
    store.profiles.push_back(p);

    ASSERT_EQ(SaveConfig(false), 0);
    EXPECT_EQ(read_file(cfg()), R"({
  "autoconnect_profile": -1,
  "in_use": 0,
  "profiles": [
    {
      "certificate": {
        "strUniqId": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="
      },
      "cryptoAlg": 0,
      "humanReadName": "Офис",
      "id": 0,
      "qetaAddrs": [
        {
          "fa_ipaddr": 3232235521,
          "fa_url": "",
          "type": 1
        },
        {
          "fa_ipaddr": 0,
          "fa_url": "gw.example.com",
          "type": 2
        }
      ],
      "status": 2,
      "tunnelGroups": [],
      "type": 0,
      "type_ext": 3,
      "userNames": [
        "ivanov"
      ],
      "usingQetaAddr": 1,
      "usingTunnelGroup": -1,
      "version": 1
    }
  ],
  "size": 1,
  "version": 2
})");
    EXPECT_EQ(store.version, 2);
    EXPECT_EQ(store.profiles[0].certificate.strUniqId,
              "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
}

TEST_F(ProfileStore, MatchesPythonJsonDumps) {
    std::vector<ProfileConfig> stores;
    stores.push_back(ProfileConfig());  // initial values, no profiles

    ProfileConfig one;
    one.profiles.emplace_back();  // a default profile
    one.size = 7;                 // kept as the store holds it
    stores.push_back(one);

    stores.push_back(zorv_test::sample_store(3, 1));

    ProfileConfig texts;
    Profile odd;
    odd.id = INT32_MIN;
    odd.status = INT32_MAX;
    odd.version = 255;
    odd.type_ext = 0;
    odd.type = 4;
    odd.cryptoAlg = -7;
    odd.usingQetaAddr = 9;
    odd.usingTunnelGroup = -1;
    odd.humanReadName = "Quote \" backslash \\ slash / tab \t nl \n cr \r bs \b ff \f";
    odd.userNames = {std::string("nul \0 one \x01 us \x1f del \x7f", 22), "Иванов И.И.",
                     "emoji \xF0\x9F\x94\x92", "separators \xE2\x80\xA8\xE2\x80\xA9", ""};
    odd.tunnelGroups = {"Группа 1", "\xC2\xA0nbsp", "e\xCC\x81"};
    odd.qetaAddrs = {zorv_test::ipv4(0xFFFFFFFF), zorv_test::ipv4(0),
                     zorv_test::domain("шлюз.рф", 0x7F000001)};
    texts.profiles.push_back(odd);
    texts.profiles.push_back(zorv_test::sample_profile(1));
    texts.in_use = INT32_MAX;
    texts.autoconnect_profile = INT32_MIN;
    texts.size = -3;
    stores.push_back(texts);

    std::string command = ZORV_PYTHON " " ZORV_TEST_SOURCE_DIR "/check_json_dumps.py";
    for (size_t i = 0; i < stores.size(); ++i) {
        const std::string path = dir.file("store" + std::to_string(i) + ".json");
        *g_ProfileConfigPtr = stores[i];
        std::snprintf(settingsDir, sizeof settingsDir, "%s", dir.path().c_str());
        ASSERT_EQ(SaveConfig(false), 0);
        ASSERT_EQ(std::rename(dir.file("cfg.ini").c_str(), path.c_str()), 0);
        const std::string text = read_file(path);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), '\n');
        command += " '" + path + "'";

        // What was written reads back as the store (strUniqId refreshed).
        ProfileConfig back;
        ASSERT_EQ(JSON_Read(path, &back), 0);
        const ProfileConfig& saved = *g_ProfileConfigPtr;
        EXPECT_EQ(back.version, 2);
        EXPECT_EQ(back.size, saved.size);
        EXPECT_EQ(back.in_use, saved.in_use);
        EXPECT_EQ(back.autoconnect_profile, saved.autoconnect_profile);
        ASSERT_EQ(back.profiles.size(), saved.profiles.size());
        for (size_t k = 0; k < back.profiles.size(); ++k) {
            const Profile& a = back.profiles[k];
            const Profile& b = saved.profiles[k];
            EXPECT_EQ(a.id, b.id);
            EXPECT_EQ(a.version, b.version);
            EXPECT_EQ(a.humanReadName, b.humanReadName);
            EXPECT_EQ(a.status, b.status);
            ASSERT_EQ(a.qetaAddrs.size(), b.qetaAddrs.size());
            for (size_t j = 0; j < a.qetaAddrs.size(); ++j) {
                EXPECT_EQ(a.qetaAddrs[j].type, b.qetaAddrs[j].type);
                EXPECT_EQ(a.qetaAddrs[j].fa_ipaddr, b.qetaAddrs[j].fa_ipaddr);
                EXPECT_EQ(a.qetaAddrs[j].fa_url, b.qetaAddrs[j].fa_url);
            }
            EXPECT_EQ(a.usingQetaAddr, b.usingQetaAddr);
            EXPECT_EQ(a.type, b.type);
            EXPECT_EQ(a.type_ext, b.type_ext);
            EXPECT_EQ(a.certificate.strUniqId, b.certificate.strUniqId);
            EXPECT_EQ(a.cryptoAlg, b.cryptoAlg);
            EXPECT_EQ(a.userNames, b.userNames);
            EXPECT_EQ(a.tunnelGroups, b.tunnelGroups);
        }
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(ProfileStore, SaveRefreshesCertificateIdsAndVersion) {
    ProfileConfig& store = *g_ProfileConfigPtr;
    store = zorv_test::sample_store(2, 0);
    store.version = 1;
    store.profiles[0].certificate.strUniqId = "stale";
    store.profiles[1].type = 3;  // every type
    store.profiles[1].certificate.uniqId.clear();
    store.profiles[1].certificate.strUniqId = "stale";
    ASSERT_EQ(SaveConfig(false), 0);

    ProfileConfig back;
    ASSERT_EQ(JSON_Read(cfg(), &back), 0);
    EXPECT_EQ(back.version, 2);
    EXPECT_EQ(back.profiles[0].certificate.strUniqId,
              b64encode(zorv_test::sample_id(0).data(), 32));
    EXPECT_EQ(back.profiles[1].certificate.strUniqId, "");
    const std::string text = read_file(cfg());
    EXPECT_EQ(text.find("rulesFlag"), std::string::npos);
    EXPECT_EQ(text.find("Ivanov"), std::string::npos);  // the certificate's cn
}

TEST_F(ProfileStore, SaveForServiceWritesTheInstallDirectoryCopy) {
    *g_ProfileConfigPtr = zorv_test::sample_store(1, 0);
    ASSERT_EQ(SaveConfig(true), 0);
    EXPECT_TRUE(exists(serviceDir + "/cfg.ini"));
    EXPECT_FALSE(exists(cfg()));
    EXPECT_EQ(MakeConfigFPath(), userDir + "/cfg.ini");
    EXPECT_EQ(MakeConfigFPathService(), serviceDir + "/cfg.ini");
}

// The new file replaces the old one whole: no partial file is ever visible,
// the old permissions stay, and nothing else is left in the folder.
TEST_F(ProfileStore, SaveReplacesTheFileAndKeepsItsPermissions) {
    zorv_test::ScopedUmask umask(022);
    *g_ProfileConfigPtr = zorv_test::sample_store(1, 0);
    ASSERT_EQ(SaveConfig(false), 0);
    EXPECT_EQ(mode_of(cfg()), 0644u);  // a new file: the process's default mode

    ASSERT_EQ(::chmod(cfg().c_str(), 0600), 0);
    struct stat before;
    ASSERT_EQ(::stat(cfg().c_str(), &before), 0);
    *g_ProfileConfigPtr = zorv_test::sample_store(2, 1);
    ASSERT_EQ(SaveConfig(false), 0);
    EXPECT_EQ(mode_of(cfg()), 0600u);
    struct stat after;
    ASSERT_EQ(::stat(cfg().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file, not a rewrite in place
    EXPECT_EQ(files_in(userDir), std::vector<std::string>{"cfg.ini"});

    ProfileConfig back;
    ASSERT_EQ(JSON_Read(cfg(), &back), 0);
    EXPECT_EQ(back.profiles.size(), 2u);
}

TEST_F(ProfileStore, SaveWritesThroughASymbolicLink) {
    const std::string real = dir.file("real-cfg.ini");
    write_file(real, "{}");
    ASSERT_EQ(::symlink(real.c_str(), cfg().c_str()), 0);
    *g_ProfileConfigPtr = zorv_test::sample_store(1, 0);
    ASSERT_EQ(SaveConfig(false), 0);
    struct stat st;
    ASSERT_EQ(::lstat(cfg().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(cfg()), read_file(real));
    EXPECT_NE(read_file(real), "{}");
}

TEST_F(ProfileStore, SaveThatCannotOpenTheFileReturnsMinusOne) {
    *g_ProfileConfigPtr = zorv_test::sample_store(1, 0);
    std::snprintf(settingsDir, sizeof settingsDir, "%s", dir.file("missing").c_str());
    EXPECT_EQ(SaveConfig(false), -1);
    EXPECT_EQ(g_ProfileConfigPtr->profiles.size(), 1u);  // the store is unchanged

    // A folder of that name blocks the file.
    std::snprintf(settingsDir, sizeof settingsDir, "%s", userDir.c_str());
    ASSERT_EQ(::mkdir(cfg().c_str(), 0755), 0);
    EXPECT_EQ(SaveConfig(false), -1);
    EXPECT_EQ(files_in(userDir), std::vector<std::string>{"cfg.ini"});
}

// Permissions do not bind root, and CI runs as root: the saves run as an
// ordinary user.
TEST_F(ProfileStore, SaveLeavesAFileItMayNotWrite) {
    write_file(cfg(), "{}");
    *g_ProfileConfigPtr = zorv_test::sample_store(1, 0);
    ASSERT_TRUE(zorv_test::give_to_unprivileged(dir.path()));
    const auto save_fails = [] { return SaveConfig(false) == -1 ? 0 : 1; };

    ASSERT_EQ(::chmod(cfg().c_str(), 0444), 0);
    EXPECT_EQ(zorv_test::run_unprivileged(save_fails), 0);
    EXPECT_EQ(read_file(cfg()), "{}");

    ASSERT_EQ(::chmod(cfg().c_str(), 0644), 0);
    ASSERT_EQ(::chmod(userDir.c_str(), 0555), 0);  // no new file in the folder
    EXPECT_EQ(zorv_test::run_unprivileged(save_fails), 0);
    EXPECT_EQ(read_file(cfg()), "{}");
    ::chmod(userDir.c_str(), 0770);
}

// A write that fails midway (here: the file size limit) is reported, and the
// old file stays whole.
TEST_F(ProfileStore, SaveThatFailsWhileWritingReturnsMinusOneAndKeepsTheOldFile) {
    *g_ProfileConfigPtr = zorv_test::sample_store(1, 0);
    ASSERT_EQ(SaveConfig(false), 0);
    const std::string old = read_file(cfg());

    *g_ProfileConfigPtr = zorv_test::sample_store(40, 3);
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1024;
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = SaveConfig(false);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(read_file(cfg()), old);
    EXPECT_EQ(files_in(userDir), std::vector<std::string>{"cfg.ini"});
    EXPECT_NE(log().find("Profiles not saved to " + cfg() + ": File too large (errno 27), the old file stays as it was"),
              std::string::npos)
        << log();
}

// Invalid UTF-8 in a text makes the JSON library throw; the save reports it
// and the old file stays.
TEST_F(ProfileStore, SaveOfInvalidUtf8ReturnsMinusOneAndKeepsTheOldFile) {
    *g_ProfileConfigPtr = zorv_test::sample_store(1, 0);
    ASSERT_EQ(SaveConfig(false), 0);
    const std::string old = read_file(cfg());

    for (const char* bad : {"\xFF", "abc\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
        g_ProfileConfigPtr->profiles[0].humanReadName = bad;
        int result = 0;
        EXPECT_NO_THROW(result = SaveConfig(false));
        EXPECT_EQ(result, -1);
        EXPECT_EQ(read_file(cfg()), old);
    }
    g_ProfileConfigPtr->profiles[0].humanReadName = "fine";
    g_ProfileConfigPtr->profiles[0].tunnelGroups[1] = "\x80";
    EXPECT_EQ(SaveConfig(false), -1);
    EXPECT_EQ(read_file(cfg()), old);
    EXPECT_EQ(files_in(userDir), std::vector<std::string>{"cfg.ini"});
    EXPECT_NE(log().find("JSON_Write; p"), std::string::npos);
    EXPECT_NE(log().find("Profiles not saved: "), std::string::npos);
}

// ---- Reading ------------------------------------------------------------------

// Result codes of the reader; on failure the caller's record stays as it was.
TEST_F(ProfileStore, ReaderResultCodes) {
    const std::string deep =
        "{\"unknown\": " + std::string(100000, '[') + std::string(100000, ']') + ", \"size\": 4}";
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        int result;
    } cases[] = {
        {"missing file", std::nullopt, -1},
        {"empty", "", -2},
        {"blanks only", " \n\t ", -2},
        {"syntax error", R"({"version": 2,})", -2},
        {"comment", R"({/* note */ "version": 2})", -2},
        {"text after the value", R"({"version": 2} x)", -2},
        {"second value", "{} {}", -2},
        {"cut short", R"({"profiles": [{"id": 0)", -2},
        {"invalid UTF-8", "{\"x\": \"\xFF\"}", -2},
        {"root is an array", "[]", -3},
        {"root is a number", "5", -3},
        {"root is null", "null", -3},
        {"root is a string", R"("cfg")", -3},
        {"id as digits text", R"({"profiles": [{"id": "1"}]})", -3},
        {"id null", R"({"profiles": [{"id": null}]})", -3},
        {"size as text", R"({"size": "3"})", -3},
        {"version null", R"({"version": null})", -3},
        {"profiles an object", R"({"profiles": {}})", -3},
        {"profile a number", R"({"profiles": [5]})", -3},
        {"profile null", R"({"profiles": [null]})", -3},
        {"certificate a text", R"({"profiles": [{"certificate": "x"}]})", -3},
        {"strUniqId a number", R"({"profiles": [{"certificate": {"strUniqId": 5}}]})", -3},
        {"name a number", R"({"profiles": [{"humanReadName": 5}]})", -3},
        {"tunnel group a number", R"({"profiles": [{"tunnelGroups": ["a", 1]}]})", -3},
        {"userNames a text", R"({"profiles": [{"userNames": "a"}]})", -3},
        {"address an array", R"({"profiles": [{"qetaAddrs": [[]]}]})", -3},
        {"address url a number", R"({"profiles": [{"qetaAddrs": [{"fa_url": 5}]}]})", -3},
        {"address type a text", R"({"profiles": [{"qetaAddrs": [{"type": "1"}]}]})", -3},
        {"number beyond 64 bits", R"({"in_use": 1e300})", -3},
        {"fraction beyond 64 bits", R"({"profiles": [{"version": -1e19}]})", -3},
        {"empty object", "{}", 0},
        {"unknown keys", R"({"extra": [1, {"a": null}], "profiles": [{"more": 1}]})", 0},
        {"deeply nested unknown key", deep, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("read.json");
        std::remove(path.c_str());
        if (c.content)
            write_file(path, *c.content);

        ProfileConfig store = zorv_test::sample_store(2, 1);
        store.version = 9;
        EXPECT_EQ(JSON_Read(path, &store), c.result);
        if (c.result == 0) {
            EXPECT_EQ(store.version, 2);
            EXPECT_EQ(store.in_use, -1);
            EXPECT_EQ(store.autoconnect_profile, -1);
            EXPECT_EQ(store.size, std::string(c.name) == "deeply nested unknown key" ? 4 : 0);
        } else {
            EXPECT_EQ(store.version, 9);
            EXPECT_EQ(store.in_use, 1);
            EXPECT_EQ(store.profiles.size(), 2u);
        }
    }
    const std::string lines = log();
    EXPECT_NE(lines.find("JSON_Read; p"), std::string::npos);
    EXPECT_NE(lines.find("JSON parse error"), std::string::npos);
    EXPECT_NE(lines.find("JSON parse general error"), std::string::npos);
}

TEST_F(ProfileStore, ReaderTakesEveryField) {
    write_file(cfg(), R"({
  "autoconnect_profile": 4, "in_use": 1, "size": 2, "version": 1,
  "profiles": [
    {"certificate": {"strUniqId": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="},
     "cryptoAlg": 5, "humanReadName": "Дом", "id": 1,
     "qetaAddrs": [{"fa_ipaddr": 167772161, "fa_url": "", "type": 1}, {"fa_url": "gw.example.com"}, {}],
     "status": 2, "tunnelGroups": ["a", "b"], "type": 0, "type_ext": 2,
     "userNames": ["x", "y"], "usingQetaAddr": 7, "usingTunnelGroup": 1, "version": 3,
     "rulesFlag6": 1, "rulesFlag7": 0},
    {}
  ]})");
    ReadConfig();
    const ProfileConfig& store = *g_ProfileConfigPtr;
    EXPECT_EQ(store.autoconnect_profile, 4);
    EXPECT_EQ(store.in_use, 1);
    EXPECT_EQ(store.size, 2);
    EXPECT_EQ(store.version, 1);  // taken unchecked
    ASSERT_EQ(store.profiles.size(), 2u);
    const Profile& p = store.profiles[0];
    std::vector<unsigned char> id;
    for (unsigned char b = 0; b < 32; ++b)
        id.push_back(b);
    EXPECT_EQ(p.certificate.uniqId, id);
    EXPECT_EQ(p.cryptoAlg, 5);
    EXPECT_EQ(p.humanReadName, "Дом");
    EXPECT_EQ(p.id, 1);
    ASSERT_EQ(p.qetaAddrs.size(), 3u);
    EXPECT_EQ(p.qetaAddrs[0].fa_ipaddr, 0x0A000001u);
    EXPECT_EQ(p.qetaAddrs[0].type, 1);
    EXPECT_EQ(p.qetaAddrs[1].fa_url, "gw.example.com");
    EXPECT_EQ(p.qetaAddrs[1].type, 0);
    EXPECT_EQ(p.qetaAddrs[2].fa_ipaddr, 0u);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.tunnelGroups, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p.type_ext, 2);
    EXPECT_EQ(p.userNames, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(p.usingQetaAddr, 7);  // not repaired
    EXPECT_EQ(p.usingTunnelGroup, 1);
    EXPECT_EQ(p.version, 3);
    EXPECT_EQ(p.rulesFlag6, 0);  // never read
    EXPECT_EQ(p.rulesFlag7, 1);
    EXPECT_EQ(p.rulesFlag8, 0);

    const Profile& d = store.profiles[1];  // the defaults of a profile
    EXPECT_EQ(d.id, -1);
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.type_ext, 1);
    EXPECT_EQ(d.usingQetaAddr, -1);
    EXPECT_EQ(d.usingTunnelGroup, -1);
    EXPECT_TRUE(d.certificate.uniqId.empty());
}

// Numbers are narrowed to the field's width; the repair of the tunnel-group
// index looks at the key in the file.
TEST_F(ProfileStore, NumberNarrowingAndTunnelGroupRepair) {
    struct Case {
        const char* profile;  // members of the one profile object
        int32_t id;
        int version;
        int type_ext;
        uint32_t first_address;
        int32_t using_group;
    } cases[] = {
        {R"("version": 300)", -1, 44, 1, 0, -1},
        {R"("version": -1, "type_ext": 256)", -1, 255, 0, 0, -1},
        {R"("id": 2.9, "version": 1.99)", 2, 1, 1, 0, -1},
        {R"("id": -2.9)", -2, 1, 1, 0, -1},
        {R"("id": true, "type_ext": false)", 1, 1, 0, 0, -1},
        {R"("id": 4294967297)", 1, 1, 1, 0, -1},
        {R"("id": 2147483648)", INT32_MIN, 1, 1, 0, -1},
        {R"("id": 18446744073709551615)", -1, 1, 1, 0, -1},
        {R"("id": 1e10)", 1410065408, 1, 1, 0, -1},
        {R"("id": 1e19)", -1981284352, 1, 1, 0, -1},  // above the signed range
        {R"("qetaAddrs": [{"fa_ipaddr": -1}])", -1, 1, 1, 0xFFFFFFFF, -1},
        {R"("qetaAddrs": [{"fa_ipaddr": 3232235521.7}])", -1, 1, 1, 0xC0A80001, -1},
        {R"("tunnelGroups": ["a", "b"], "usingTunnelGroup": 5)", -1, 1, 1, 0, -1},
        {R"("tunnelGroups": ["a", "b"], "usingTunnelGroup": 2)", -1, 1, 1, 0, -1},
        {R"("tunnelGroups": ["a", "b"], "usingTunnelGroup": 1)", -1, 1, 1, 0, 1},
        {R"("tunnelGroups": ["a", "b"], "usingTunnelGroup": -1)", -1, 1, 1, 0, -1},
        {R"("tunnelGroups": ["a", "b"], "usingTunnelGroup": -2)", -1, 1, 1, 0, -1},
        {R"("tunnelGroups": ["a", "b"], "usingTunnelGroup": 1.5)", -1, 1, 1, 0, 1},
        {R"("tunnelGroups": ["a", "b"])", -1, 1, 1, 0, 0},
        {R"("tunnelGroups": [])", -1, 1, 1, 0, -1},
        {R"("usingTunnelGroup": 0)", -1, 1, 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        write_file(cfg(), std::string(R"({"profiles": [{)") + c.profile + "}]}");
        ASSERT_EQ(ReadConfig(), 0);
        ASSERT_EQ(g_ProfileConfigPtr->profiles.size(), 1u);
        const Profile& p = g_ProfileConfigPtr->profiles[0];
        EXPECT_EQ(p.id, c.id);
        EXPECT_EQ(p.version, c.version);
        EXPECT_EQ(p.type_ext, c.type_ext);
        EXPECT_EQ(p.qetaAddrs.empty() ? 0 : p.qetaAddrs[0].fa_ipaddr, c.first_address);
        EXPECT_EQ(p.usingTunnelGroup, c.using_group);
    }
    EXPECT_FALSE(exists(cfg() + ".bad"));
}

TEST_F(ProfileStore, CertificateIdsAreRestoredForCertificateProfiles) {
    const std::string id = b64encode(zorv_test::sample_id(9).data(), 32);
    write_file(cfg(), R"({"profiles": [
        {"type": 0, "certificate": {"strUniqId": ")" +
                          id + R"("}},
        {"type": 1, "certificate": {"strUniqId": ")" +
                          id + R"("}},
        {"type": 0, "certificate": {"strUniqId": ""}},
        {"type": 0, "certificate": {}},
        {"type": 0}]})");
    ASSERT_EQ(ReadConfig(), 0);
    const std::vector<Profile>& profiles = g_ProfileConfigPtr->profiles;
    ASSERT_EQ(profiles.size(), 5u);
    EXPECT_EQ(profiles[0].certificate.uniqId, zorv_test::sample_id(9));
    EXPECT_TRUE(profiles[1].certificate.uniqId.empty());
    EXPECT_EQ(profiles[1].certificate.strUniqId, id);  // kept, written back as empty
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_TRUE(profiles[i].certificate.uniqId.empty()) << i;
        EXPECT_TRUE(profiles[i].certificate.strUniqId.empty()) << i;
    }
}

// A damaged file is moved aside as cfg.ini.bad (one such file) and the store
// starts over; a missing file touches nothing.
TEST_F(ProfileStore, ReadConfigRecovery) {
    struct Case {
        const char* name;
        std::optional<std::string> content;
        bool moved;
        const char* message;
    } cases[] = {
        {"missing", std::nullopt, false, "Config not found, starting with defaults"},
        {"syntax error", "{\"version\": ", true, "Config is unreadable (error -2), moved to "},
        {"empty", "", true, "Config is unreadable (error -2), moved to "},
        {"wrong root", "[]", true, "Config is unreadable (error -3), moved to "},
        {"wrong type", R"({"in_use": "0"})", true, "Config is unreadable (error -3), moved to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(cfg().c_str());
        if (c.content)
            write_file(cfg(), *c.content);
        *g_ProfileConfigPtr = zorv_test::sample_store(3, 2);
        g_ProfileConfigPtr->version = 5;
        const std::string log_before = log();

        EXPECT_EQ(ReadConfig(), 0);
        const ProfileConfig& store = *g_ProfileConfigPtr;
        EXPECT_EQ(store.version, 2);
        EXPECT_EQ(store.size, 0);
        EXPECT_EQ(store.in_use, -1);
        EXPECT_EQ(store.autoconnect_profile, -1);
        EXPECT_TRUE(store.profiles.empty());

        EXPECT_FALSE(exists(cfg()));
        if (c.moved) {
            EXPECT_EQ(read_file(cfg() + ".bad"), *c.content);  // replaces an older one
        }
        const std::string added = log().substr(log_before.size());
        std::string expected = c.message;
        if (c.moved)
            expected += cfg() + ".bad";
        expected += ". Profiles will be rebuilt from the certificate store";
        EXPECT_NE(added.find("; ReadConfig; p"), std::string::npos) << added;
        EXPECT_NE(added.find(expected), std::string::npos) << added;
    }
    // The next save writes a new file.
    EXPECT_EQ(SaveConfig(false), 0);
    ProfileConfig back;
    EXPECT_EQ(JSON_Read(cfg(), &back), 0);
}

TEST_F(ProfileStore, ReadConfigThatCannotMoveTheDamagedFileKeepsIt) {
    write_file(cfg(), "{");
    ASSERT_EQ(::mkdir((cfg() + ".bad").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((cfg() + ".bad/x").c_str(), 0755), 0);  // not removable
    *g_ProfileConfigPtr = zorv_test::sample_store(1, 0);
    EXPECT_EQ(ReadConfig(), 0);
    EXPECT_TRUE(g_ProfileConfigPtr->profiles.empty());
    EXPECT_EQ(read_file(cfg()), "{");
    EXPECT_NE(log().find("Config is unreadable (error -2), unable to move it aside. Profiles will "
                         "be rebuilt from the certificate store"),
              std::string::npos);
    // The next save replaces it.
    *g_ProfileConfigPtr = zorv_test::sample_store(1, 0);
    EXPECT_EQ(SaveConfig(false), 0);
    EXPECT_EQ(ReadConfig(), 0);
    EXPECT_EQ(g_ProfileConfigPtr->profiles.size(), 1u);
}

TEST_F(ProfileStore, SaveAndReadRoundTrip) {
    *g_ProfileConfigPtr = zorv_test::sample_store(3, 2);
    ASSERT_EQ(SaveConfig(false), 0);
    const std::string first = read_file(cfg());
    *g_ProfileConfigPtr = ProfileConfig();
    ASSERT_EQ(ReadConfig(), 0);
    EXPECT_EQ(g_ProfileConfigPtr->profiles.size(), 3u);
    EXPECT_EQ(g_ProfileConfigPtr->profiles[2].certificate.uniqId, zorv_test::sample_id(2));
    ASSERT_EQ(SaveConfig(false), 0);
    EXPECT_EQ(read_file(cfg()), first);
}

// The address reader that other readers of address arrays share.
TEST(AddressJson, ReadsArraysOfAddressObjects) {
    const auto list = nlohmann::json::parse(
                          R"([{"type": 1, "fa_ipaddr": 16909060}, {"fa_url": "gw.example.com",
                              "type": 2}, {}])")
                          .get<std::vector<QETAAddress>>();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].toString(), "1.2.3.4");
    EXPECT_EQ(list[1].toString(), "gw.example.com");
    EXPECT_EQ(list[2].type, 0);
    for (const char* wrong : {R"({"type": 1})", R"([5])", R"([{"type": null}])"}) {
        EXPECT_THROW(nlohmann::json::parse(wrong).get<std::vector<QETAAddress>>(),
                     nlohmann::json::type_error)
            << wrong;
    }
    EXPECT_EQ(nlohmann::json(list[1]).dump(),
              R"({"fa_ipaddr":0,"fa_url":"gw.example.com","type":2})");
}

}  // namespace
