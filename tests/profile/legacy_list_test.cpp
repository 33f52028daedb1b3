// The legacy profile list: its operations, the stored header, the save to
// cfg.ini or a buffer, the load, and the dotted-address helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/acConfig.h"
#include "common/utl_base64.h"
#include "gost/fcs32cc.h"
#include "legacy_test_util.h"

#ifndef ZORV_PYTHON
#error "ZORV_PYTHON names the Python interpreter"
#endif

namespace {

using nlohmann::json;
using zorv_test::read_file;
using zorv_test::set_text;
using zorv_test::text_of;
using zorv_test::write_file;

using LegacyList = zorv_test::LegacyListTest;

std::string repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// ASSERT macros can't be used in a function that returns a value, so a text that fails to parse is
// reported here and the test goes on with whatever config holds.
AC_Config parsed(const std::string& text) {
    AC_Config config;
    EXPECT_EQ(JSON_ReadFromString(text, &config), 0);
    return config;
}

// ---- List operations ----------------------------------------------------------

TEST_F(LegacyList, AddFindAndDelete) {
    PROFILE_CONFIG_t* five = PC_List_AddNewConfig(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->id, 5);
    // An id already in the list gives back its entry instead of adding another, so the count stays
    // at 1.
    EXPECT_EQ(PC_List_AddNewConfig(5), five);
    EXPECT_EQ(PROFILE_CFG_LIST.count, 1);

    // The id -1 is exempt from that rule: each call adds an entry, and a search for -1 finds none
    // of them.
    PROFILE_CONFIG_t* a = PC_List_AddNewConfig(-1);
    PROFILE_CONFIG_t* b = PC_List_AddNewConfig(-1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(PROFILE_CFG_LIST.count, 3);
    // New entries go to the end, so the list keeps the order in which they were added.
    EXPECT_EQ(entries(), (std::vector<PROFILE_CONFIG_t*>{five, a, b}));

    EXPECT_EQ(PC_List_FindConfigByID(-1), nullptr);
    EXPECT_EQ(PC_List_FindConfigByID(5), five);
    EXPECT_EQ(PC_List_FindConfigByID(6), nullptr);

    // Has the same id as a listed entry but isn't in the list. Deletion goes by address, so
    // neither this entry nor a null pointer changes anything.
    PROFILE_CONFIG_t outside{};
    outside.id = 5;
    PC_List_DeleteConfig(&outside);
    PC_List_DeleteConfig(nullptr);
    EXPECT_EQ(entries(), (std::vector<PROFILE_CONFIG_t*>{five, a, b}));
    PC_List_DeleteConfig(a);
    EXPECT_EQ(entries(), (std::vector<PROFILE_CONFIG_t*>{five, b}));
    EXPECT_EQ(PROFILE_CFG_LIST.count, 2);

    // Deleting all entries keeps in_use; only PC_List_Init sets it back to -1.
    PROFILE_CFG_LIST.in_use = 4;
    PC_List_DeleteAllConfigs();
    EXPECT_EQ(PROFILE_CFG_LIST.count, 0);
    EXPECT_EQ(PROFILE_CFG_LIST.head, nullptr);
    EXPECT_EQ(PROFILE_CFG_LIST.in_use, 4);
    PC_List_DeleteConfig(&outside);  // an empty list
    PC_List_Init();
    EXPECT_EQ(PROFILE_CFG_LIST.in_use, -1);
    EXPECT_EQ(PC_List_FindConfigByID(5), nullptr);
}

TEST_F(LegacyList, NewEntriesAreZeroFilled) {
    // Fills the memory with a pattern first, since fresh memory from malloc is often zero already
    // and would hide a missing clear.
    PC_List_SetEntryAllocator([](size_t size) {
        void* memory = std::malloc(size);
        std::memset(memory, 0xA5, size);
        return memory;
    });
    PROFILE_CONFIG_t* entry = PC_List_AddNewConfig(9);
    ASSERT_NE(entry, nullptr);
    // memset also clears padding bytes, which memcmp below compares along with the fields. The
    // next pointer is covered too, null in a list of one entry.
    PROFILE_CONFIG_t expected;
    std::memset(&expected, 0, sizeof expected);
    expected.id = 9;
    EXPECT_EQ(std::memcmp(entry, &expected, sizeof expected), 0);
}

// An entry matches when its type is 1 and ch_qetaipaddr is 0. Entry 0 fails on the type and entry
// 1 on the address; entries 2 and 3 both match, and the earlier one is returned.
TEST_F(LegacyList, FindsTheFirstSingleFactorEntryWithoutGateway) {
    EXPECT_EQ(PC_List_FindEmptyOneFactorConfig(), nullptr);
    PC_List_AddNewConfig(0)->type = 0;
    PROFILE_CONFIG_t* with_gateway = PC_List_AddNewConfig(1);
    with_gateway->type = 1;
    with_gateway->cfg.ch_qetaipaddr = 0x0A000001;
    PROFILE_CONFIG_t* empty = PC_List_AddNewConfig(2);
    empty->type = 1;
    PC_List_AddNewConfig(3)->type = 1;
    EXPECT_EQ(PC_List_FindEmptyOneFactorConfig(), empty);
}

TEST_F(LegacyList, CloneCopiesEverythingButTheChain) {
    PROFILE_CONFIG_t* dst = PC_List_AddNewConfig(1);
    PROFILE_CONFIG_t* after = PC_List_AddNewConfig(2);
    PROFILE_CONFIG_t src;
    std::memset(&src, 0x5C, sizeof src);
    // The source points to no next entry, so a clone that copied this field would cut the entry
    // after dst off the list.
    src.next = nullptr;
    EXPECT_EQ(PC_List_CloneConfig(dst, &src), 0);
    EXPECT_EQ(dst->next, after);
    // Made equal by hand, so that one memcmp can cover all the other bytes of the two entries.
    src.next = after;
    EXPECT_EQ(std::memcmp(dst, &src, sizeof src), 0);
    // Cloning an entry onto itself is allowed and succeeds; a null on either side gives 1.
    EXPECT_EQ(PC_List_CloneConfig(dst, dst), 0);
    EXPECT_EQ(PC_List_CloneConfig(nullptr, &src), 1);
    EXPECT_EQ(PC_List_CloneConfig(dst, nullptr), 1);
}

// ---- The stored header --------------------------------------------------------

TEST_F(LegacyList, StoredHeaderHasItsVersionAndAStandardCrc) {
    PROFILE_CONFIG_t* entry = PC_List_AddNewConfig(1);
    EXPECT_EQ(PC_List_Save(nullptr, &entry->cfg), 1);
    EXPECT_EQ(PC_List_Save(entry, nullptr), 1);

    // The fixed seed makes the same 40 headers on every run, so a failure can be repeated.
    std::mt19937 random(1217);
    json cases = json::array();
    for (int i = 0; i < 40; ++i) {
        cfgtype header;
        // Every byte is random, the version and checksum fields included, so correct values in
        // them afterwards must come from PC_List_Save.
        auto* bytes = reinterpret_cast<unsigned char*>(&header);
        for (size_t k = 0; k < sizeof header; ++k)
            bytes[k] = static_cast<unsigned char>(random());
        ASSERT_EQ(PC_List_Save(entry, &header), 0);
        EXPECT_EQ(header.ch_cfgver, 0x0103);
        // The caller's header is updated as well as the entry's copy, so both hold the same
        // version and checksum after the call.
        EXPECT_EQ(std::memcmp(&entry->cfg, &header, sizeof header), 0);
        // Running a CRC-32 over data followed by its own checksum always ends at this one value,
        // so the check needs no expected checksum for each header.
        EXPECT_EQ(FCS32(&entry->cfg, 128), 0xDEBB20E3u);

        const std::string bin = dir.file("header" + std::to_string(i) + ".bin");
        ASSERT_TRUE(write_file(bin, std::string(reinterpret_cast<const char*>(&entry->cfg), 128)));
        // The script gets each header twice, as raw bytes and as the values read through the
        // struct, so that the byte layout is checked outside C++ as well.
        cases.push_back({{"bin", bin},
                         {"features", header.ch_features},
                         {"flags", header.ch_flags},
                         {"vpn", header.ch_vpncard_packdisable},
                         {"other", header.ch_othercard_packdisable},
                         {"align", header.ch_align},
                         {"gateway", header.ch_qetaipaddr},
                         {"servers", header.ch_serveripaddr}});
    }
    const std::string list = dir.file("headers.json");
    ASSERT_TRUE(write_file(list, cases.dump()));
    const std::string command =
        ZORV_PYTHON " " ZORV_TEST_SOURCE_DIR "/check_cfg_header.py '" + list + "'";
    // The result is 0 only when the interpreter starts and the script exits with 0.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// ---- Save -----------------------------------------------------------------------

TEST_F(LegacyList, SaveWritesEachEntryByItsType) {
    PROFILE_CFG_LIST.in_use = 3;
    PROFILE_CONFIG_t* cert = PC_List_AddNewConfig(3);
    cert->version = 2;
    cert->status = -4;
    // With no NUL in the field, the save has to stop at its width of 64 bytes and not read on into
    // the next field.
    std::memset(cert->humanReadName, 'N', sizeof cert->humanReadName);  // full width, no NUL
    cert->cfg.ch_features = 1;
    cert->cfg.ch_flags = 2;
    cert->cfg.ch_vpncard_packdisable = 3;
    cert->cfg.ch_othercard_packdisable = 4;
    cert->cfg.ch_align = 5;
    cert->cfg.ch_qetaipaddr = 0x0A000001;
    for (uint32_t i = 0; i < 28; ++i)
        cert->cfg.ch_serveripaddr[i] = 0xC0A80000 + i;
    cert->cfg.ch_fcs32 = 0x1234;  // neither recomputed nor checked
    cert->qetaAddrs[0].type = 1;
    cert->qetaAddrs[0].fa_ipaddr = 0x0A000001;
    // Slot 1 keeps type 0 and is left out of the document, so three of the four slots are written.
    cert->qetaAddrs[2].type = 2;
    set_text(cert->qetaAddrs[2].fa_url, "gw.example.ru");
    // A type other than 1 and 2 is written with its number but with neither an address nor a name,
    // so this text must not show up in the document.
    cert->qetaAddrs[3].type = 3;
    set_text(cert->qetaAddrs[3].fa_url, "ignored");
    cert->usingQetaAddr = 2;
    cert->type = 0;
    for (unsigned char i = 0; i < 32; ++i)
        cert->uniqId[i] = i;
    set_text(cert->certCN, "Иванов");
    set_text(cert->alias, "alias");
    set_text(cert->upn, "upn0");
    set_text(cert->certSubjInfo, "CN=Иванов");
    cert->cryptoAlg = 7;
    // Slots 0, 2 and 7 are filled. The document lists them without gaps, and the last one takes
    // its full 64 bytes without a terminator.
    set_text(cert->userNames[0], "u1");
    set_text(cert->userNames[2], "u3");
    std::memset(cert->userNames[7], 'U', 64);
    std::memset(cert->tunnelGroup, 'T', sizeof cert->tunnelGroup);

    // From the certificate fields of a type 1 entry only the upn is saved; its common name is
    // replaced by a fixed text.
    PROFILE_CONFIG_t* single = PC_List_AddNewConfig(4);
    single->type = 1;
    single->uniqId[0] = 1;
    set_text(single->certCN, "x");
    set_text(single->alias, "y");
    set_text(single->certSubjInfo, "z");
    set_text(single->upn, "upn1");

    // An entry that is neither type 0 nor type 1 also saves just its upn, and its common name
    // stays empty.
    PROFILE_CONFIG_t* other = PC_List_AddNewConfig(5);
    other->type = 5;
    set_text(other->certCN, "x");
    set_text(other->upn, "upn5");

    // The number passed in comes back as current_schema.
    const AC_Config doc = parsed(saved_text(17));
    EXPECT_EQ(doc.version, 1);
    EXPECT_EQ(doc.size, 3);
    EXPECT_EQ(doc.in_use, 3);
    EXPECT_EQ(doc.current_schema, 17);
    ASSERT_EQ(doc.profiles.size(), 3u);

    const json_Profile& p = doc.profiles[0];
    EXPECT_EQ(p.version, 2);
    EXPECT_EQ(p.id, 3);
    EXPECT_EQ(p.status, -4);
    EXPECT_EQ(p.humanReadName, std::string(64, 'N'));
    json_cfgtype h;
    h.ch_features = 1;
    h.ch_flags = 2;
    h.ch_vpncard_packdisable = 3;
    h.ch_othercard_packdisable = 4;
    h.ch_align = 5;
    // The document keeps an array here while the entry has a single address, which goes into the
    // first element.
    h.ch_qetaipaddr[0] = 0x0A000001;
    for (uint32_t i = 0; i < 28; ++i)
        h.ch_serveripaddr[i] = 0xC0A80000 + i;
    h.ch_fcs32 = 0x1234;
    EXPECT_TRUE(p.cfg == h);
    EXPECT_TRUE(p.qetaAddrs == (std::vector<json_QETA_ADDR_t>{
                                   {1, 0x0A000001, ""}, {2, 0, "gw.example.ru"}, {3, 0, ""}}));
    EXPECT_EQ(p.usingQetaAddr, 2);
    EXPECT_EQ(p.type, 0);
    EXPECT_TRUE(p.certificate == (json_certificate{"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
                                                   "Иванов", "alias", "upn0", "CN=Иванов"}));
    EXPECT_EQ(p.cryptoAlg, 7);
    EXPECT_EQ(p.userNames, (std::vector<std::string>{"u1", "u3", std::string(64, 'U')}));
    // A full tunnel group is saved with all its 22 bytes. A load keeps at most 21, as the load
    // tests show.
    EXPECT_EQ(p.tunnelGroup, std::string(22, 'T'));

    EXPECT_TRUE(doc.profiles[1].certificate == (json_certificate{"", "ОФ-Профиль", "", "upn1", ""}));
    EXPECT_TRUE(doc.profiles[2].certificate == (json_certificate{"", "", "", "upn5", ""}));
}

TEST_F(LegacyList, EmptyListIsSavedExactly) {
    PROFILE_CFG_LIST.in_use = 2;
    // Pins the layout byte for byte: keys in alphabetical order, two spaces of indentation and no
    // line break at the end. A negative schema number is written as given.
    EXPECT_EQ(saved_text(-5), R"({
  "current_schema": -5,
  "in_use": 2,
  "profiles": [],
  "size": 0,
  "version": 1
})");
}

TEST_F(LegacyList, SaveModesAndBuffers) {
    set_text(PC_List_AddNewConfig(1)->humanReadName, "one");
    const std::string text = saved_text();
    const uint32_t length = uint32_t(text.size());
    ASSERT_GT(length, 0u);

    struct Case {
        const char* name;
        int mode;
        bool buffer;
        bool size;
        uint32_t bufferSize;
        int result;
    };
    // The size passed in is the room in the buffer and must exceed the text by at least one byte
    // for the NUL: a text of 500 bytes fails with 500 and succeeds with 501.
    const Case cases[] = {
        {"text as long as the buffer", 1, true, true, length, -4},
        {"one byte more", 1, true, true, length + 1, 0},
        {"ten bytes more", 1, true, true, length + 10, 0},
        {"empty buffer", 1, true, true, 0, -4},
        {"no buffer", 1, false, true, length + 10, -3},
        {"no size", 1, true, false, length + 10, -3},
        {"mode 2", 2, true, true, length + 10, -5},
        {"mode -1", -1, true, true, length + 10, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto save : {PC_List_SaveCfg, PC_List_SaveCfgForService}) {
            // Larger than the size most cases announce and filled with '#', so that a write past
            // the announced size is seen instead of damaging memory.
            std::vector<char> buffer(length + 10, '#');
            uint32_t size = c.bufferSize;
            EXPECT_EQ(save(c.mode, c.buffer ? buffer.data() : nullptr, c.size ? &size : nullptr, 0),
                      c.result);
            if (c.result == 0) {
                EXPECT_EQ(size, length);
                EXPECT_EQ(std::string(buffer.data(), length), text);
                // The announced room after the text is filled with zeros: one byte for length + 1,
                // ten for length + 10.
                EXPECT_EQ(std::string(buffer.data() + length, c.bufferSize - length),
                          std::string(c.bufferSize - length, '\0'));
                // Bytes beyond the announced size stay as they were: nine '#' for length + 1.
                EXPECT_EQ(std::string(buffer.data() + c.bufferSize, buffer.size() - c.bufferSize),
                          std::string(buffer.size() - c.bufferSize, '#'));
            } else {
                // A refused save changes neither the size nor the buffer, so the caller isn't told
                // here how much room the text needs.
                EXPECT_EQ(size, c.bufferSize);
                EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(buffer.size(), '#'));
            }
        }
    }
    // Nothing so far has used mode 0, and the buffer mode must not leave a file behind.
    EXPECT_FALSE(zorv_test::exists(cfg()));

    EXPECT_EQ(PC_List_SaveCfg(0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(read_file(cfg()), text);
    // The two functions write the same text but to different folders, so a save for the user must
    // not create the service's file.
    EXPECT_FALSE(zorv_test::exists(serviceDir + "/cfg.ini"));
    EXPECT_EQ(PC_List_SaveCfgForService(0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(read_file(serviceDir + "/cfg.ini"), text);
}

TEST_F(LegacyList, FailedSavesReturnMinusOneAndKeepTheOldFile) {
    ASSERT_TRUE(write_file(cfg(), "old"));
    // The lone first byte at the end isn't valid UTF-8 and the JSON library refuses to write it.
    // Both modes then give -1, and the file on disk isn't touched.
    set_text(PC_List_AddNewConfig(1)->humanReadName, "\xD0\x96\xD0");  // a cut letter
    EXPECT_EQ(PC_List_SaveCfg(0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(read_file(cfg()), "old");
    char buffer[4096];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(PC_List_SaveCfg(1, buffer, &size, 0), -1);
    // As with the other failures, the size keeps the value passed in.
    EXPECT_EQ(size, sizeof buffer);
    EXPECT_NE(log().find("Profiles not saved"), std::string::npos) << log();

    // Drops the entry with the broken name, so that the missing folder is the only reason left for
    // the next save to fail.
    PC_List_Cleanup();
    std::snprintf(settingsDir, sizeof settingsDir, "%s", dir.file("missing").c_str());
    EXPECT_EQ(PC_List_SaveCfg(0, nullptr, nullptr, 0), -1);
}

// Both writers produce what Python's json.dumps(indent=2, sort_keys=True,
// ensure_ascii=False) produces, without a final line break.
TEST_F(LegacyList, SavesMatchPythonJsonDumps) {
    // Each function builds one list: an empty one, the full fixture, and one with extreme numbers
    // and characters that JSON writers treat differently.
    std::vector<std::function<void()>> lists = {
        [] {},
        [] { ASSERT_EQ(load(fixture("legacy_full.json")), 0); },
        [] {
            PROFILE_CONFIG_t* e = PC_List_AddNewConfig(INT32_MIN);
            e->version = 255;
            e->status = INT32_MAX;
            e->usingQetaAddr = -1;
            e->type = 0;
            e->cryptoAlg = -1;
            // Covers what JSON has to escape (quote, backslash, control characters) next to 0x7f,
            // which it need not.
            set_text(e->humanReadName, "quote \" backslash \\ tab \t nl \n \x01 \x7f");
            set_text(e->certCN, "emoji \xF0\x9F\x94\x92 Ж");
            // The Unicode line and paragraph separators, which some JSON writers escape and others
            // leave as they are.
            set_text(e->userNames[3], "separators \xE2\x80\xA8\xE2\x80\xA9");
            e->cfg.ch_cfgver = 0xFFFF;
            e->cfg.ch_align = 0xFFFF;
            e->cfg.ch_qetaipaddr = 0xFFFFFFFF;
            e->cfg.ch_fcs32 = 0xFFFFFFFF;
            // A negative type isn't 0, so the slot counts as used and is written.
            e->qetaAddrs[1].type = INT32_MIN;
            e->qetaAddrs[2].type = 1;
            e->qetaAddrs[2].fa_ipaddr = 0xFFFFFFFF;
            PROFILE_CFG_LIST.in_use = INT32_MAX;
            PC_List_AddNewConfig(-1)->type = 1;
        },
    };
    std::string command = ZORV_PYTHON " " ZORV_TEST_SOURCE_DIR "/check_json_dumps.py";
    for (size_t i = 0; i < lists.size(); ++i) {
        PC_List_Cleanup();
        lists[i]();
        ASSERT_EQ(PC_List_SaveCfg(0, nullptr, nullptr, int32_t(i)), 0);
        const std::string text = read_file(cfg());
        // The text from the buffer mode must equal the file, so the script below checks both by
        // reading just the files.
        EXPECT_EQ(saved_text(int32_t(i)), text);
        const std::string path = dir.file("list" + std::to_string(i) + ".json");
        ASSERT_TRUE(write_file(path, text));
        // The paths are collected so that one start of the interpreter checks all the lists.
        command += " '" + path + "'";
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// ---- Load -----------------------------------------------------------------------

TEST_F(LegacyList, LoadsEveryFieldOfTheFullFixture) {
    ASSERT_TRUE(write_file(cfg(), fixture("legacy_full.json")));
    ASSERT_EQ(PC_List_ReadCfg(nullptr, 0), 0);
    EXPECT_EQ(PROFILE_CFG_LIST.in_use, 1);
    const std::vector<PROFILE_CONFIG_t*> all = entries();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(PROFILE_CFG_LIST.count, 3);

    const PROFILE_CONFIG_t& e = *all[0];
    EXPECT_EQ(e.version, 1);
    EXPECT_EQ(e.id, 0);
    EXPECT_EQ(e.status, 5);
    EXPECT_EQ(text_of(e.humanReadName), repeat("Ж", 32));  // 64 bytes, no terminator
    EXPECT_EQ(e.cfg.ch_cfgver, 259);
    EXPECT_EQ(e.cfg.ch_features, 0x11);
    EXPECT_EQ(e.cfg.ch_flags, 0x22);
    EXPECT_EQ(e.cfg.ch_vpncard_packdisable, 1);
    EXPECT_EQ(e.cfg.ch_othercard_packdisable, 2);
    EXPECT_EQ(e.cfg.ch_align, 0xBEEF);
    EXPECT_EQ(e.cfg.ch_qetaipaddr, 0x0A000001u);  // the first of four
    for (uint32_t i = 0; i < 28; ++i)
        EXPECT_EQ(e.cfg.ch_serveripaddr[i], 0xC0A80001 + i);
    EXPECT_EQ(e.cfg.ch_fcs32, 0x12345678u);
    EXPECT_EQ(e.qetaAddrs[0].type, 1);
    EXPECT_EQ(e.qetaAddrs[0].fa_ipaddr, 0xC0A80101u);
    EXPECT_EQ(e.qetaAddrs[1].type, 2);
    EXPECT_EQ(text_of(e.qetaAddrs[1].fa_url), "шлюз.example.ru");
    EXPECT_EQ(e.qetaAddrs[2].type, 0);
    EXPECT_EQ(e.qetaAddrs[3].type, 1);  // the fifth address is dropped
    EXPECT_EQ(e.qetaAddrs[3].fa_ipaddr, 0x0A0A0A0Au);
    EXPECT_EQ(e.usingQetaAddr, 1);
    EXPECT_EQ(e.type, 0);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(e.uniqId[i], i);
    EXPECT_EQ(text_of(e.certCN), "Иванов Иван");
    EXPECT_EQ(text_of(e.alias), "ключ Иванова");
    EXPECT_EQ(text_of(e.upn), "ivanov@example.ru");
    EXPECT_EQ(text_of(e.certSubjInfo), "CN=Иванов Иван, O=Пример, C=RU");
    EXPECT_EQ(e.cryptoAlg, 2);
    // The common name first, then the first seven of ten names.
    EXPECT_EQ(text_of(e.userNames[0]), "Иванов Иван");
    // The common name takes slot 0 and moves the names up by one: slot 1 holds user0 and slot 7
    // holds user6. There is no room for the last three.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(text_of(e.userNames[i]), "user" + std::to_string(i - 1));
    // 21 bytes at most, which leaves one of the field's 22 for the terminator.
    EXPECT_EQ(text_of(e.tunnelGroup), "abcdefghijklmnopqrstu");

    const PROFILE_CONFIG_t& single = *all[1];
    EXPECT_EQ(single.type, 1);
    // The load takes the common name as the document has it. The fixed name for this type is put
    // in by the save.
    EXPECT_EQ(text_of(single.certCN), "не сохраняется");
    EXPECT_EQ(text_of(single.upn), "petrov@example.ru");
    EXPECT_EQ(text_of(single.certSubjInfo), "CN=Петров");
    EXPECT_EQ(text_of(single.alias), "");  // certificate profiles only
    EXPECT_EQ(single.uniqId[0], 0);
    // For this type the common name isn't added in front, so the first name of the document is in
    // slot 0.
    EXPECT_EQ(text_of(single.userNames[0]), "petrov");
    EXPECT_EQ(text_of(single.userNames[1]), "");
    EXPECT_EQ(single.qetaAddrs[0].type, 2);
    EXPECT_EQ(text_of(single.qetaAddrs[0].fa_url), "vpn.example.com");
    EXPECT_EQ(single.qetaAddrs[1].type, 0);
    // The fixture's second entry has no gateway address in its header, which makes it the first
    // match.
    EXPECT_EQ(PC_List_FindEmptyOneFactorConfig(), all[1]);

    const PROFILE_CONFIG_t& third = *all[2];
    EXPECT_EQ(third.id, 7);
    EXPECT_EQ(third.version, 2);
    EXPECT_EQ(third.usingQetaAddr, -1);
    EXPECT_EQ(third.cfg.ch_qetaipaddr, 0x7F000001u);
    // Since the common name is already listed, the names keep the order of the document and it
    // isn't moved to the front.
    EXPECT_EQ(text_of(third.userNames[0]), "a");  // the common name is among the names
    EXPECT_EQ(text_of(third.userNames[1]), "sidorov");
    EXPECT_EQ(text_of(third.userNames[2]), "");
    EXPECT_EQ(text_of(third.tunnelGroup), "staff");
}

TEST_F(LegacyList, LoadTable) {
    struct Case {
        const char* name;
        std::string text;
        int result;
        // Called after failed loads too, because a result of -2 can still leave entries in the
        // list.
        std::function<void(const std::vector<PROFILE_CONFIG_t*>&)> check;
    };
    const std::string id3 = b64encode(reinterpret_cast<const unsigned char*>("abc"), 3);
    // 40 bytes, 8 more than the id field holds; the load keeps the first 32.
    const std::string id40 = b64encode(reinterpret_cast<const unsigned char*>(
                                           "0123456789012345678901234567890123456789"),
                                       40);
    // In the first two cases the load goes as far as it can before it gives -2: a size above the
    // number of profiles keeps those that exist, and a repeated id leaves one entry with the later
    // profile's values.
    const Case cases[] = {
        {"size above the profiles", fixture("legacy_size_above_count.json"), -2,
         [](auto& all) { EXPECT_EQ(all.size(), 2u); }},
        {"repeated id", fixture("legacy_repeated_id.json"), -2,
         [](auto& all) {
             ASSERT_EQ(all.size(), 1u);
             EXPECT_EQ(text_of(all[0]->humanReadName), "second");
         }},
        {"id -1 twice", R"({"size":2,"profiles":[{"id":-1},{"id":-1}]})", 0,
         [](auto& all) { EXPECT_EQ(all.size(), 2u); }},
        {"common name before the names",
         R"({"size":1,"profiles":[{"certificate":{"certCN":"user1"},"userNames":["a","b"]}]})", 0,
         [](auto& all) {
             EXPECT_EQ(text_of(all[0]->userNames[0]), "user1");
             EXPECT_EQ(text_of(all[0]->userNames[1]), "a");
             EXPECT_EQ(text_of(all[0]->userNames[2]), "b");
             EXPECT_EQ(text_of(all[0]->userNames[3]), "");
         }},
        {"long common name already among the names as its slot holds it",
         R"({"size":1,"profiles":[{"certificate":{"certCN":")" + std::string(70, 'c') +
             R"("},"userNames":[")" + std::string(64, 'c') + R"(","b"]}]})",
         0,
         [](auto& all) {
             // The common name is cut to the 64 bytes of a slot before it is looked for among the
             // names. Comparing all 70 bytes would miss the match and list the name twice.
             EXPECT_EQ(text_of(all[0]->userNames[0]), std::string(64, 'c'));
             EXPECT_EQ(text_of(all[0]->userNames[1]), "b");
             EXPECT_EQ(text_of(all[0]->userNames[2]), "");
         }},
        {"single-factor names alone",
         R"({"size":1,"profiles":[{"type":1,"certificate":{"certCN":"c"},"userNames":["a"]}]})", 0,
         [](auto& all) {
             EXPECT_EQ(text_of(all[0]->userNames[0]), "a");
             EXPECT_EQ(text_of(all[0]->userNames[1]), "");
         }},
        {"short certificate id",
         R"({"size":1,"profiles":[{"certificate":{"uniqId":")" + id3 + R"("}}]})", 0,
         [](auto& all) {
             // The bytes after a short id have to be zero, as the whole 32 bytes count as the id.
             EXPECT_EQ(std::string(reinterpret_cast<char*>(all[0]->uniqId), 4),
                       std::string("abc\0", 4));
             EXPECT_EQ(all[0]->uniqId[31], 0);
         }},
        {"long certificate id",
         R"({"size":1,"profiles":[{"certificate":{"uniqId":")" + id40 + R"("}}]})", 0,
         [](auto& all) {
             EXPECT_EQ(std::string(reinterpret_cast<char*>(all[0]->uniqId), 32),
                       "01234567890123456789012345678901");
         }},
        {"single-factor certificate id and alias not taken",
         R"({"size":1,"profiles":[{"type":1,"certificate":{"uniqId":")" + id3 +
             R"(","alias":"al"}}]})",
         0,
         [](auto& all) {
             EXPECT_EQ(all[0]->uniqId[0], 0);
             EXPECT_EQ(text_of(all[0]->alias), "");
         }},
        {"address of an unknown type",
         R"({"size":1,"profiles":[{"qetaAddrs":[{"type":9,"fa_ipaddr":5,"fa_url":"x"}]}]})", 0,
         [](auto& all) {
             // An unknown type number is kept, but its address isn't taken since nothing says how
             // to read it.
             EXPECT_EQ(all[0]->qetaAddrs[0].type, 9);
             EXPECT_EQ(all[0]->qetaAddrs[0].fa_ipaddr, 0u);
         }},
        {"version 1 with an earlier document version", R"({"version":0,"size":0})", 0,
         [](auto& all) { EXPECT_TRUE(all.empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PC_List_Cleanup();
        EXPECT_EQ(load(c.text), c.result);
        c.check(entries());
        // The stored count has to match the chain after every outcome, failed loads included.
        EXPECT_EQ(PROFILE_CFG_LIST.count, int32_t(entries().size()));
    }
}

// A failed load leaves the list as it was and the mutex free.
TEST_F(LegacyList, FailedLoadsKeepTheList) {
    ASSERT_EQ(load(fixture("legacy_full.json")), 0);
    const std::vector<PROFILE_CONFIG_t*> before = entries();
    auto unchanged = [&] {
        // Compares pointers, so a list that was deleted and built again with equal values would
        // most likely fail here.
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(PROFILE_CFG_LIST.count, 3);
        EXPECT_EQ(PROFILE_CFG_LIST.in_use, 1);
        EXPECT_EQ(text_of(before[2]->tunnelGroup), "staff");
        // A failed load that kept the mutex locked would block the next user of the list, so it
        // has to be free after error codes and after exceptions.
        EXPECT_TRUE(mx_cfgwork_guard.try_lock());
        mx_cfgwork_guard.unlock();
    };

    EXPECT_EQ(PC_List_ReadCfg(nullptr, 0), -1);  // no file
    unchanged();
    // From a file, a text that isn't JSON gives -2, and valid JSON of the wrong shape or with
    // missing fields gives -3.
    const struct {
        const char* text;
        int result;
    } files[] = {{"", -2}, {"{", -2}, {"[]", -3}, {R"({"profiles":[{"cfg":{}}]})", -3}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.text);
        ASSERT_TRUE(write_file(cfg(), f.text));
        EXPECT_EQ(PC_List_ReadCfg(nullptr, 0), f.result);
        unchanged();
    }
    ASSERT_TRUE(write_file(cfg(), ""));
    char empty[] = "";
    EXPECT_EQ(PC_List_ReadCfg(empty, 0), -2);  // no text: the file, which is empty
    unchanged();
    // A text handed in directly reports the same mistakes through the JSON library's exceptions
    // instead of codes: a syntax error, a wrong type and a missing key. Callers that pass text
    // have to catch them.
    EXPECT_THROW(load("{"), json::parse_error);
    unchanged();
    EXPECT_THROW(load("[]"), json::type_error);
    unchanged();
    EXPECT_THROW(load(R"({"profiles":[{"cfg":{}}]})"), json::out_of_range);
    unchanged();
}

// A store already converted to version 2 bears the same file name; loading it
// as a legacy list would lose its certificate ids and tunnel groups.
TEST_F(LegacyList, RefusesDocumentsOfVersionTwoOrMore) {
    ASSERT_EQ(load(fixture("legacy_full.json")), 0);
    const std::vector<PROFILE_CONFIG_t*> before = entries();

    *g_ProfileConfigPtr = zorv_test::sample_store(2, 0);
    // Puts a real version 2 document under the name that the legacy load reads.
    ASSERT_EQ(SaveConfig(false), 0);
    EXPECT_EQ(PC_List_ReadCfg(nullptr, 0), -3);
    EXPECT_EQ(entries(), before);
    // The version is checked for a text handed in as well, and before the size: an empty document
    // of version 7 is refused and doesn't clear the list.
    EXPECT_EQ(load(R"({"version":7,"size":0})"), -3);
    EXPECT_EQ(entries(), before);
    EXPECT_NE(log().find("Profile list not loaded: the document is of version 2"),
              std::string::npos)
        << log();
}

TEST_F(LegacyList, SingleFactorEntriesTakeTheMessageTableName) {
    const struct {
        int32_t language;
        const char* name;
    } languages[] = {{0, "ОФ-Профиль"}, {1, "OF-Profile"}};
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        PC_List_Cleanup();
        PROFILE_CONFIG_t* e = PC_List_AddNewConfig(1);
        e->type = 1;
        set_text(e->certCN, "replaced");
        // The language has to be set before saved_text, because the save is what replaces the
        // common name; the load then reads that name back.
        SetLanguageID(l.language);
        ASSERT_EQ(load(saved_text()), 0);
        EXPECT_EQ(text_of(PC_List_FindConfigByID(1)->certCN), l.name);
    }
}

// A text cut to its field keeps whole UTF-8 characters, so that the list can
// be saved again.
TEST_F(LegacyList, CutsTextsAtWholeCharacters) {
    // One ASCII byte shifts the two-byte letters to odd offsets, so a limit of 64 falls in the
    // middle of the last one. The cut goes back to 63 bytes, "A" and 31 letters.
    const std::string a65 = "A" + repeat("Ж", 32);  // 65 bytes
    struct Case {
        const char* name;
        std::string profile;
        std::function<std::string(const PROFILE_CONFIG_t&)> field;
        std::string expected;
    };
    // Each text is just too long for its field. Eleven two-byte letters are 22 bytes against a
    // limit of 21, so ten remain. In the common name, 1 + 85 * 3 is exactly 256, so the cut there
    // falls between two letters and the field is used to its last byte.
    const Case cases[] = {
        {"name", R"("humanReadName":")" + a65 + "\"",
         [](auto& e) { return text_of(e.humanReadName); }, "A" + repeat("Ж", 31)},
        {"ASCII name", R"("humanReadName":")" + std::string(70, 'n') + "\"",
         [](auto& e) { return text_of(e.humanReadName); }, std::string(64, 'n')},
        {"upn", R"("certificate":{"upn":")" + a65 + "\"}",
         [](auto& e) { return text_of(e.upn); }, "A" + repeat("Ж", 31)},
        {"user name", R"("type":1,"userNames":[")" + a65 + "\"]",
         [](auto& e) { return text_of(e.userNames[0]); }, "A" + repeat("Ж", 31)},
        {"tunnel group", R"("tunnelGroup":")" + repeat("Ж", 11) + "\"",
         [](auto& e) { return text_of(e.tunnelGroup); }, repeat("Ж", 10)},
        {"common name", R"("certificate":{"certCN":"A)" + repeat("€", 86) + "\"}",
         [](auto& e) { return text_of(e.certCN); }, "A" + repeat("€", 85)},
        {"alias", R"("certificate":{"alias":")" + repeat("\xF0\x9F\x94\x92", 65) + "\"}",
         [](auto& e) { return text_of(e.alias); }, repeat("\xF0\x9F\x94\x92", 64)},
        {"subject", R"("certificate":{"certSubjInfo":"A)" + repeat("Ж", 256) + "\"}",
         [](auto& e) { return text_of(e.certSubjInfo); }, "A" + repeat("Ж", 255)},
        {"domain name", R"("qetaAddrs":[{"type":2,"fa_url":"A)" + repeat("Ж", 128) + "\"}]",
         [](auto& e) { return text_of(e.qetaAddrs[0].fa_url); }, "A" + repeat("Ж", 127)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PC_List_Cleanup();
        ASSERT_EQ(load(R"({"size":1,"profiles":[{)" + c.profile + "}]}"), 0);
        EXPECT_EQ(c.field(*PROFILE_CFG_LIST.head), c.expected);
        // A letter cut in half would make this save fail with -1, since the JSON library refuses
        // invalid UTF-8.
        EXPECT_EQ(PC_List_SaveCfg(0, nullptr, nullptr, 0), 0);
    }
}

// Entries the test allocator still hands out before it reports no memory.
int allocations_left = 0;

// Refuses for good once the count is used up, as the counter then goes below zero. A test has to
// set allocations_left before it adds entries.
void* limited_allocation(size_t size) {
    return allocations_left-- > 0 ? std::malloc(size) : nullptr;
}

TEST_F(LegacyList, AddReturnsNothingWhenNoMemoryCanBeHad) {
    PC_List_SetEntryAllocator(limited_allocation);
    allocations_left = 1;
    PROFILE_CONFIG_t* first = PC_List_AddNewConfig(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PC_List_AddNewConfig(2), nullptr);
    // The search for the id comes before the allocation, so an entry that exists is found even
    // with no memory left.
    EXPECT_EQ(PC_List_AddNewConfig(1), first);  // no allocation needed
    // The failed add must leave no half-linked entry and no raised count.
    EXPECT_EQ(entries(), std::vector<PROFILE_CONFIG_t*>{first});
    EXPECT_EQ(PROFILE_CFG_LIST.count, 1);
}

TEST_F(LegacyList, LoadStopsWhenAnEntryCannotBeHad) {
    PC_List_SetEntryAllocator(limited_allocation);
    // Enough for two of the fixture's three profiles, so the load stops at the third, the one with
    // id 7.
    allocations_left = 2;
    EXPECT_EQ(load(fixture("legacy_full.json")), -3);
    // Unlike a document that can't be read, running out of memory keeps what was loaded so far:
    // the first two entries stay, and the result is -3.
    ASSERT_EQ(entries().size(), 2u);
    EXPECT_EQ(PROFILE_CFG_LIST.count, 2);
    EXPECT_EQ(entries()[1]->type, 1);
    EXPECT_NE(log().find("Profile list load stopped: no memory for profile 7"), std::string::npos)
        << log();
}

// ---- Dotted addresses ---------------------------------------------------------

TEST(LegacyAddressText, PartsToAddress) {
    const struct {
        const char* parts[4];
        uint32_t address;
    } cases[] = {
        {{"192", "168", "1", "10"}, 0xC0A8010Au},
        {{"0", "0", "0", "0"}, 0},
        {{" 10", "\t+0", "0x5", "1abc"}, 0x0A000001u},
        {{"256", "0", "0", "1"}, 0x00000001u},  // 256 * 2^24 wraps
        {{"1", "256", "0", "0"}, 0x02000000u},
        {{"-1", "0", "0", "0"}, 0xFF000000u},
        {{"0", "0", "0", "-1"}, 0xFFFFFFFFu},
        {{"99999999999999999999", "0", "0", "7"}, 0xFF000007u},  // modulo 2^32, no trap
        {{"4294967296", "0", "0", "0"}, 0},
        {{"", "a", " ", "-"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.parts[0]) + "." + c.parts[1] + "." + c.parts[2] + "." + c.parts[3]);
        EXPECT_EQ(IP_STR_TO_UINT(c.parts), c.address);
    }
    // One null part makes the whole address 0; the valid parts around it aren't used.
    const char* missing[4] = {"1", "2", nullptr, "4"};
    EXPECT_EQ(IP_STR_TO_UINT(missing), 0u);
}

TEST(LegacyAddressText, AddressToText) {
    const struct {
        uint32_t address;
        const char* text;
    } cases[] = {{0xC0A8010Au, "192.168.1.10"},
                 {0, ""},
                 {0xFFFFFFFFu, "255.255.255.255"},
                 {0x00000001u, "0.0.0.1"}};
    for (const auto& c : cases) {
        char text[16];
        // With no zero byte in the buffer beforehand, a missing terminator makes the comparison
        // fail.
        std::memset(text, '#', sizeof text);
        IP_UINT_TO_STR(c.address, text);
        EXPECT_STREQ(text, c.text);
    }
}

}  // namespace
