// Conversion of the legacy profile list into the profile store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/profileConvert.h"
#include "common/utl_base64.h"
#include "fake_resolver.h"
#include "legacy_test_util.h"

namespace {

using zorv_test::read_file;
using zorv_test::set_text;
using zorv_test::write_file;

// Gives the conversion two names that resolve. The resolver's table is shared by the whole
// process, so TearDown empties it again, which also ends a hold and resets the call count.
class LegacyConvert : public zorv_test::LegacyListTest {
protected:
    void SetUp() override {
        LegacyListTest::SetUp();
        zorv_test::set_resolvable_names(
            {{"шлюз.example.ru", 0x5DB8D822}, {"gw.example.ru", 0x0A000009}});
    }
    void TearDown() override {
        zorv_test::set_resolvable_names({});
        LegacyListTest::TearDown();
    }
    // Dereferences the global pointer on each call, so it must not be used while a test has reset
    // that pointer.
    static ProfileConfig& store() { return *g_ProfileConfigPtr; }
};

// 32 consecutive byte values, so a shifted or shortened id shows up in a comparison: id_bytes(40)
// holds 40 to 71.
std::vector<unsigned char> id_bytes(unsigned char first) {
    std::vector<unsigned char> id(32);
    for (size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<unsigned char>(first + i);
    return id;
}

TEST_F(LegacyConvert, EntryOfEachKindBecomesAProfile) {
    PROFILE_CFG_LIST.in_use = 3;
    PROFILE_CONFIG_t* cert = PC_List_AddNewConfig(3);
    cert->version = 9;  // not taken
    set_text(cert->humanReadName, "P");
    cert->status = 6;
    cert->cfg.ch_qetaipaddr = 0x01020304;  // dropped
    cert->qetaAddrs[0].type = 1;
    cert->qetaAddrs[0].fa_ipaddr = 0x0A000001;
    cert->usingQetaAddr = 0;
    cert->type = 0;
    const std::vector<unsigned char> id = id_bytes(40);
    std::memcpy(cert->uniqId, id.data(), 32);
    set_text(cert->certCN, "Иванов");
    set_text(cert->alias, "al");
    set_text(cert->upn, "up");
    set_text(cert->certSubjInfo, "CN=Иванов");
    cert->cryptoAlg = 2;
    // Slots 1 and 6 are filled and the rest stay empty; the conversion closes the gaps, so the
    // profile gets the two names "b" and "g" in slot order.
    set_text(cert->userNames[1], "b");
    set_text(cert->userNames[6], "g");

    PROFILE_CONFIG_t* single = PC_List_AddNewConfig(4);
    single->type = 1;
    // The id, common name and upn are set here only to show that an entry of type 1 loses them in
    // the conversion.
    single->uniqId[0] = 1;
    set_text(single->certCN, "cn");
    set_text(single->upn, "upn");
    single->qetaAddrs[0].type = 1;
    single->qetaAddrs[0].fa_ipaddr = 0x0A000002;
    // Slot 1 keeps type 0 and is skipped, so slots 0, 2 and 3 become addresses 0, 1 and 2 of the
    // profile.
    single->qetaAddrs[2].type = 2;
    set_text(single->qetaAddrs[2].fa_url, "gw.example.ru");
    single->qetaAddrs[3].type = 2;
    set_text(single->qetaAddrs[3].fa_url, "unknown.example.ru");
    set_text(single->tunnelGroup, "abcdefghijklmnopqrstuvwxyz0123");  // 22 bytes kept, no NUL

    // The store starts with other profiles, so the checks can tell what the conversion replaces
    // (profiles, size, in_use) from what it leaves alone (version, autoconnect_profile).
    store() = zorv_test::sample_store(5, 4);
    store().version = 1;
    store().autoconnect_profile = 2;
    ASSERT_EQ(ConvertConfig_v1_To_v2(), 0);

    EXPECT_EQ(store().version, 1);
    EXPECT_EQ(store().autoconnect_profile, 2);
    EXPECT_EQ(store().in_use, 3);
    EXPECT_EQ(store().size, 2);
    ASSERT_EQ(store().profiles.size(), 2u);

    const Profile& p = store().profiles[0];
    EXPECT_EQ(p.id, 3);
    // The profile gets version 1 whatever the entry had, here 9.
    EXPECT_EQ(p.version, 1);
    EXPECT_EQ(p.humanReadName, "P");
    EXPECT_EQ(p.status, 6);
    ASSERT_EQ(p.qetaAddrs.size(), 1u);
    EXPECT_EQ(p.qetaAddrs[0].type, 1);
    EXPECT_EQ(p.qetaAddrs[0].fa_ipaddr, 0x0A000001u);
    EXPECT_EQ(p.usingQetaAddr, 0);
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(p.type_ext, 1);
    EXPECT_EQ(p.certificate.uniqId, id);
    EXPECT_EQ(p.certificate.strUniqId, b64encode(id.data(), 32));
    // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups, hence
    // 44.
    EXPECT_EQ(p.certificate.strUniqId.size(), 44u);
    EXPECT_EQ(p.certificate.cn, "Иванов");
    EXPECT_EQ(p.certificate.alias, "al");
    EXPECT_EQ(p.certificate.upn, "up");
    EXPECT_EQ(p.certificate.certSubjInfo, "CN=Иванов");
    EXPECT_EQ(p.certificate.email, "");
    EXPECT_EQ(p.cryptoAlg, 2);
    EXPECT_EQ(p.userNames, (std::vector<std::string>{"b", "g"}));
    EXPECT_TRUE(p.tunnelGroups.empty());
    // With no tunnel group there is nothing to select, hence -1; the second profile has one group
    // and selects index 0.
    EXPECT_EQ(p.usingTunnelGroup, -1);
    EXPECT_EQ(p.rulesFlag6, 0);
    EXPECT_EQ(p.rulesFlag7, 1);
    EXPECT_EQ(p.rulesFlag8, 0);

    const Profile& s = store().profiles[1];
    EXPECT_EQ(s.type, 1);
    EXPECT_TRUE(s.certificate.uniqId.empty());
    EXPECT_EQ(s.certificate.strUniqId, "");
    EXPECT_EQ(s.certificate.cn, "");
    EXPECT_EQ(s.certificate.upn, "");
    ASSERT_EQ(s.qetaAddrs.size(), 3u);  // slot types 1, 0, 2, 2
    EXPECT_EQ(s.qetaAddrs[0].type, 1);
    EXPECT_EQ(s.qetaAddrs[1].type, 2);
    EXPECT_EQ(s.qetaAddrs[1].fa_url, "gw.example.ru");
    EXPECT_EQ(s.qetaAddrs[1].fa_ipaddr, 0x0A000009u);
    EXPECT_EQ(s.qetaAddrs[2].fa_url, "unknown.example.ru");
    EXPECT_EQ(s.qetaAddrs[2].fa_ipaddr, 0u);  // does not resolve
    // The field holds 22 bytes, "a" to "v", but the conversion takes at most 21 of them, so the
    // group ends at "u".
    EXPECT_EQ(s.tunnelGroups, std::vector<std::string>{"abcdefghijklmnopqrstu"});
    EXPECT_EQ(s.usingTunnelGroup, 0);
    // One lookup for each address of type 2, the failed one included; addresses of type 1 already
    // carry their number and ask for none.
    EXPECT_EQ(zorv_test::resolution_count(), 2);
}

// An empty list is a valid source: the profile the store held before is dropped and in_use is
// still taken over.
TEST_F(LegacyConvert, EmptyListLeavesNoProfiles) {
    PROFILE_CFG_LIST.in_use = 6;
    store() = zorv_test::sample_store(3, 1);
    ASSERT_EQ(ConvertConfig_v1_To_v2(), 0);
    EXPECT_TRUE(store().profiles.empty());
    EXPECT_EQ(store().in_use, 6);
    EXPECT_EQ(store().size, 0);
}

TEST_F(LegacyConvert, WithoutAStoreNothingHappens) {
    PC_List_AddNewConfig(1);
    // This second owner keeps the store alive while the global pointer is empty. It has to be put
    // back before store() is called again.
    std::shared_ptr<ProfileConfig> saved = g_ProfileConfigPtr;
    g_ProfileConfigPtr.reset();
    EXPECT_EQ(ConvertConfig_v1_To_v2(), 0);
    g_ProfileConfigPtr = saved;
    // The list had one entry, so an empty store shows that nothing was written to it, although the
    // call returned 0.
    EXPECT_TRUE(store().profiles.empty());
}

// The fixture through load, conversion, save and read: the store the client
// reads holds the converted profiles; converting twice changes nothing.
TEST_F(LegacyConvert, FixtureLoadsConvertsAndSaves) {
    ASSERT_TRUE(write_file(cfg(), zorv_test::LegacyListTest::fixture("legacy_full.json")));
    ASSERT_EQ(PC_List_ReadCfg(nullptr, 0), 0);
    ASSERT_EQ(ConvertConfig_v1_To_v2(), 0);
    // The second run replaces the profiles made by the first; appending would give six.
    ASSERT_EQ(ConvertConfig_v1_To_v2(), 0);  // twice in a row: one profile per entry
    ASSERT_EQ(store().profiles.size(), 3u);
    ASSERT_EQ(SaveConfig(false), 0);
    const std::string converted = read_file(cfg());

    // Clears the store in memory, so that everything checked below can only have come from the
    // file.
    store() = ProfileConfig();
    ASSERT_EQ(ReadConfig(), 0);
    const ProfileConfig& read = store();
    EXPECT_EQ(read.version, 2);
    EXPECT_EQ(read.size, 3);
    EXPECT_EQ(read.in_use, 1);
    ASSERT_EQ(read.profiles.size(), 3u);

    const Profile& first = read.profiles[0];
    EXPECT_EQ(first.id, 0);
    // 32 letters of two bytes each fill the 64-byte legacy name exactly, with no terminator. The
    // name has to survive the conversion whole.
    std::string full_width_name;
    for (int i = 0; i < 32; ++i)
        full_width_name += "Ж";
    EXPECT_EQ(first.humanReadName, full_width_name);
    ASSERT_EQ(first.qetaAddrs.size(), 3u);
    EXPECT_EQ(first.qetaAddrs[1].fa_url, "шлюз.example.ru");
    EXPECT_EQ(first.qetaAddrs[1].fa_ipaddr, 0x5DB8D822u);
    EXPECT_EQ(first.certificate.uniqId, id_bytes(0));  // restored from strUniqId
    // All eight legacy name slots are in use in this entry, so none is dropped.
    EXPECT_EQ(first.userNames.size(), 8u);
    EXPECT_EQ(first.userNames[0], "Иванов Иван");
    EXPECT_EQ(first.tunnelGroups, std::vector<std::string>{"abcdefghijklmnopqrstu"});
    EXPECT_EQ(first.usingTunnelGroup, 0);
    EXPECT_EQ(read.profiles[1].type, 1);
    EXPECT_TRUE(read.profiles[1].certificate.uniqId.empty());
    EXPECT_EQ(read.profiles[2].id, 7);
    EXPECT_EQ(read.profiles[2].certificate.uniqId, id_bytes(100));
    EXPECT_EQ(read.profiles[2].tunnelGroups, std::vector<std::string>{"staff"});

    // A second run over the converted file: the legacy load refuses it, so the
    // list, the store and the file stay as they are.
    EXPECT_EQ(PC_List_ReadCfg(nullptr, 0), -3);
    EXPECT_EQ(PROFILE_CFG_LIST.count, 3);
    // The list still holds the three entries of the first load, so converting them again has to
    // give the same store and, below, the same bytes on disk.
    ASSERT_EQ(ConvertConfig_v1_To_v2(), 0);
    ASSERT_EQ(SaveConfig(false), 0);
    EXPECT_EQ(read_file(cfg()), converted);
}

}  // namespace
