// Profiles derived from certificates: the connection template reader, the
// rebuild rules as a table over made-up certificate lists, and the whole
// path over the fixture database with cfg.ini read back by Python.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "certificate_module.h"
#include "common/profileConfig.h"
#include "common/utl_base64.h"
#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "pki_test_util.h"
#include "template_config.h"
#include "test_support.h"

namespace {

using pki_test::Quote;

// ---- connection template --------------------------------------------------------

TEST(TemplateConfigRead, Table) {
    // Rows that expect -1, -2 or -3 all list 9, 9 and "old", the values set before the call: a
    // failed read must leave the passed object as it was.
    struct Case {
        const char* text;  // null: no file
        int rc;
        int32_t usingQetaAddr;
        size_t addresses;
        std::vector<std::string> groups;
    };
    // The codes separate the failures: -1 for no file, -2 for text that is not one complete JSON
    // value ("{} x" counts), -3 for valid JSON of the wrong shape or type. A good read resets
    // absent keys, so "{}" gives -1, 0 and no groups instead of the old values. Fractions are cut
    // toward zero (2.7 to 2, -2.7 to -2), booleans become 1 and 0, and 1e300 is refused. The row
    // with "1" as a string also shows that its valid tunnelGroups are not applied on their own.
    const std::vector<Case> cases = {
        {nullptr, -1, 9, 9, {"old"}},
        {"{", -2, 9, 9, {"old"}},
        {"{} x", -2, 9, 9, {"old"}},
        {"[]", -3, 9, 9, {"old"}},
        {"{}", 0, -1, 0, {}},
        {R"({"usingQetaAddr": true})", 0, 1, 0, {}},
        {R"({"usingQetaAddr": false})", 0, 0, 0, {}},
        {R"({"usingQetaAddr": 2.7})", 0, 2, 0, {}},
        {R"({"usingQetaAddr": -2.7})", 0, -2, 0, {}},
        {R"({"usingQetaAddr": "1", "tunnelGroups": ["a"]})", -3, 9, 9, {"old"}},
        {R"({"usingQetaAddr": 1e300})", -3, 9, 9, {"old"}},
        {R"({"qetaAddrs": [{"type": 2, "fa_url": "gw.example.org"}, {"type": 1, "fa_ipaddr": 16909060}],
             "tunnelGroups": ["one", "two"], "usingQetaAddr": 0, "other": null})",
         0, 0, 2, {"one", "two"}},
        {R"({"qetaAddrs": {"type": 1}})", -3, 9, 9, {"old"}},
        {R"({"qetaAddrs": [{"type": "x"}]})", -3, 9, 9, {"old"}},
        {R"({"tunnelGroups": [1]})", -3, 9, 9, {"old"}},
        {R"({"tunnelGroups": []})", 0, -1, 0, {}},
    };
    for (const Case& c : cases) {
        // A new directory per row keeps the file of one row from being found by the row that needs
        // no file.
        zorv_test::TempDir dir;
        const std::string path = dir.file("connection.settings.tmpl");
        if (c.text)
            zorv_test::write_file(path, c.text);
        TemplateConfig config;
        // No row with code 0 expects these values, so a field left over after a good read shows up
        // as well as one touched by a failed read.
        config.usingQetaAddr = 9;
        config.qetaAddrs.resize(9);
        config.tunnelGroups = {"old"};
        EXPECT_EQ(JSON_Read<TemplateConfig>(path, config), c.rc) << (c.text ? c.text : "(none)");
        EXPECT_EQ(config.usingQetaAddr, c.usingQetaAddr) << (c.text ? c.text : "(none)");
        EXPECT_EQ(config.qetaAddrs.size(), c.addresses) << (c.text ? c.text : "(none)");
        EXPECT_EQ(config.tunnelGroups, c.groups) << (c.text ? c.text : "(none)");
    }
}

// ---- rebuild rules ----------------------------------------------------------------

CERTIFICATE Cert(uint8_t tag, const std::string& cn, const std::string& email = "") {
    CERTIFICATE c;
    // All 32 id bytes are the tag, so equal tags mean equal ids: Cert(1, "a") and Cert(1, "a2")
    // are the same certificate to the rebuild although their names differ.
    std::memset(c.id, tag, 32);
    c.cn = cn;
    c.nickname = "nick-" + cn;
    c.email = email;
    c.upn = cn + "@example.org";
    c.issuerCN = "Root";
    c.notAfterText = "01.01.2036 00:00";
    return c;
}

// Stored counterpart of Cert: uniqId holds the same 32 bytes for the same tag, so CertProfile(7,
// 1) is matched by Cert(1, "a"). strUniqId is not the base64 of those bytes, which lets a test
// tell a kept text from a recomputed one.
Profile CertProfile(int32_t id, uint8_t tag, const std::string& name = "") {
    Profile p;
    p.id = id;
    p.type = 0;
    p.humanReadName = name;
    p.certificate.uniqId.assign(32, tag);
    p.certificate.strUniqId = "kept-b64";
    p.certificate.email = "old@example.org";
    return p;
}

// Carries no certificate id, so no entry of the certificate list can match it; callers pass a type
// other than 0.
Profile OtherProfile(int32_t id, int32_t type) {
    Profile p;
    p.id = id;
    p.type = type;
    return p;
}

std::vector<int32_t> Ids(const ProfileConfig& s) {
    std::vector<int32_t> ids;
    for (const Profile& p : s.profiles)
        ids.push_back(p.id);
    return ids;
}

// Gives order and kind in one list: "a" for a certificate profile, "type2" for a profile of type
// 2. CertProfile sets no cn, so a name in the result was filled in by the rebuild.
std::vector<std::string> Cns(const ProfileConfig& s) {
    std::vector<std::string> cns;
    for (const Profile& p : s.profiles)
        cns.push_back(p.type == 0 ? p.certificate.cn : "type" + std::to_string(p.type));
    return cns;
}

TEST(RebuildProfiles, Table) {
    TemplateConfig tmpl;
    tmpl.usingQetaAddr = 1;
    tmpl.qetaAddrs.resize(2);
    tmpl.tunnelGroups = {"g1", "g2"};
    TemplateConfig noGroups = tmpl;
    noGroups.tunnelGroups.clear();

    // in_use and in_useAfter are profile ids before and after the rebuild; ids and cns list the
    // expected profiles in store order.
    struct Case {
        const char* what;
        std::vector<Profile> profiles;
        int32_t in_use;
        std::vector<CERTIFICATE> certs;
        const TemplateConfig* tmpl;
        std::vector<int32_t> ids;
        std::vector<std::string> cns;
        int32_t in_useAfter;
    };
    // Expected ids restart at 0 without gaps: other types come first, then certificate profiles in
    // the order of the list. in_use follows the active profile to its new id: in the row with
    // "type1", active id 7 has tag 1 and becomes 1, because the kept profile takes 0. When the
    // active certificate is gone, in_use falls to 0, and an empty store that had -1 keeps -1.
    const std::vector<Case> cases = {
        {"first start", {}, -1, {Cert(1, "a"), Cert(2, "b"), Cert(3, "c")}, &tmpl,
         {0, 1, 2}, {"a", "b", "c"}, 0},
        {"no certificates, first start", {}, -1, {}, &tmpl, {}, {}, -1},
        {"removed active certificate", {CertProfile(0, 1), CertProfile(1, 2)}, 1,
         {Cert(1, "a")}, &tmpl, {0}, {"a"}, 0},
        {"active stays active under a new id", {CertProfile(4, 9), CertProfile(7, 1)}, 7,
         {Cert(1, "a")}, &tmpl, {0}, {"a"}, 0},
        {"empty list keeps other types, renumbered",
         {CertProfile(0, 1), OtherProfile(3, 2), CertProfile(5, 2)}, 3, {}, &tmpl, {0},
         {"type2"}, 0},
        {"other type kept and renumbered before certificate profiles",
         {OtherProfile(5, 1), CertProfile(7, 1)}, 7, {Cert(1, "a"), Cert(2, "b")}, &tmpl,
         {0, 1, 2}, {"type1", "a", "b"}, 1},
        {"equal ids give one profile", {}, -1, {Cert(1, "a"), Cert(1, "a2")}, &tmpl, {0}, {"a"},
         0},
        {"no template", {}, -1, {Cert(1, "a")}, nullptr, {0}, {"a"}, 0},
    };
    for (const Case& c : cases) {
        ProfileConfig store;
        store.profiles = c.profiles;
        store.in_use = c.in_use;
        std::vector<CERTIFICATE> certs = c.certs;
        RebuildProfiles(store, certs, c.tmpl);
        EXPECT_EQ(Ids(store), c.ids) << c.what;
        EXPECT_EQ(Cns(store), c.cns) << c.what;
        EXPECT_EQ(store.in_use, c.in_useAfter) << c.what;
        // size is a separate field beside the vector and must agree with it after the rebuild.
        EXPECT_EQ(store.size, static_cast<int32_t>(c.ids.size())) << c.what;
    }
}

// A certificate without a stored profile takes addresses, address choice and groups from the
// template. usingTunnelGroup depends on the groups: two groups give 0, an empty list gives -1.
TEST(RebuildProfiles, NewProfilesTakeTheTemplate) {
    TemplateConfig tmpl;
    tmpl.usingQetaAddr = 1;
    tmpl.qetaAddrs.resize(2);
    tmpl.qetaAddrs[1].fa_url = "gw.example.org";
    for (const auto& [groups, usingGroup] :
         std::vector<std::pair<std::vector<std::string>, int32_t>>{{{}, -1}, {{"g1", "g2"}, 0}}) {
        tmpl.tunnelGroups = groups;
        ProfileConfig store;
        std::vector<CERTIFICATE> certs = {Cert(1, "a")};
        RebuildProfiles(store, certs, &tmpl);
        // Stops the test before profiles[0] would be read from an empty vector.
        ASSERT_EQ(store.profiles.size(), 1u);
        const Profile& p = store.profiles[0];
        EXPECT_EQ(p.usingQetaAddr, 1);
        ASSERT_EQ(p.qetaAddrs.size(), 2u);
        EXPECT_EQ(p.qetaAddrs[1].fa_url, "gw.example.org");
        EXPECT_EQ(p.tunnelGroups, groups);
        EXPECT_EQ(p.usingTunnelGroup, usingGroup);
        EXPECT_EQ(p.type, 0);
        EXPECT_EQ(p.version, 1);
        // A new profile gets the base64 of its 32 id bytes here, while a matched one keeps the
        // text it already had.
        EXPECT_EQ(p.certificate.strUniqId, b64encode(certs[0].id, 32));
    }
    // Without a template the defaults stay.
    ProfileConfig store;
    std::vector<CERTIFICATE> certs = {Cert(1, "a")};
    RebuildProfiles(store, certs, nullptr);
    EXPECT_EQ(store.profiles[0].usingQetaAddr, -1);
    EXPECT_TRUE(store.profiles[0].qetaAddrs.empty());
    EXPECT_EQ(store.profiles[0].usingTunnelGroup, -1);
}

// The match goes by the certificate id, tag 1 on both sides. Name, addresses, groups and strUniqId
// stay with the profile although the template offers others; cn, alias and certSubjInfo are
// refreshed from the certificate.
TEST(RebuildProfiles, MatchedProfileKeepsItsOwnFields) {
    ProfileConfig store;
    Profile p = CertProfile(3, 1, "My VPN");
    // Three addresses and the group "mine" differ from the template's none and "t", so an
    // overwrite would be seen.
    p.qetaAddrs.resize(3);
    p.tunnelGroups = {"mine"};
    p.usingTunnelGroup = 0;
    store.profiles = {p};
    store.in_use = 3;
    TemplateConfig tmpl;
    tmpl.tunnelGroups = {"t"};
    std::vector<CERTIFICATE> certs = {Cert(1, "fresh cn")};  // no e-mail
    RebuildProfiles(store, certs, &tmpl);
    ASSERT_EQ(store.profiles.size(), 1u);
    const Profile& q = store.profiles[0];
    EXPECT_EQ(q.id, 0);
    EXPECT_EQ(q.humanReadName, "My VPN");
    EXPECT_EQ(q.qetaAddrs.size(), 3u);
    EXPECT_EQ(q.tunnelGroups, std::vector<std::string>{"mine"});
    EXPECT_EQ(q.certificate.strUniqId, "kept-b64");
    EXPECT_EQ(q.certificate.cn, "fresh cn");
    EXPECT_EQ(q.certificate.email, "old@example.org");  // an empty fact leaves the old value
    EXPECT_EQ(q.certificate.alias, "nick-fresh cn");
    // The subject text is a bare key and value pair without enclosing braces.
    EXPECT_EQ(q.certificate.certSubjInfo, R"("CN":"fresh cn")");
    EXPECT_EQ(store.in_use, 0);
}

// ---- the whole path over the fixture database -----------------------------------

class ProfilesFromStore : public ::testing::Test {
protected:
    // Directories, log and profile store are globals of the process, so each test sets them again;
    // otherwise it would start with the profiles and files of the test before it.
    void SetUp() override {
        user_ = dir_.file("user");
        install_ = dir_.file("install");
        ::mkdir(user_.c_str(), 0700);
        ::mkdir(install_.c_str(), 0755);
        // GetAllCertificatesForClient takes no arguments and gets its directories through these
        // buffers: cfg.ini lives in the first, the connection template in the second.
        snprintf(settingsDir, sizeof settingsDir, "%s", user_.c_str());
        snprintf(installDir, sizeof installDir, "%s", install_.c_str());
        GetLog()->CreateLogFileInDir(dir_.path().c_str(), "ClientLog.csv");
        *g_ProfileConfigPtr = ProfileConfig();
        // A once_flag fires once per process, so any other call_once on onceFlag is skipped after
        // this and the two values set here stand. The path names the fixture rather than this
        // test's temporary directory, because it must still be valid for the next test.
        std::call_once(onceFlag, [] {
            snprintf(NSS_CERTSTORE_PATH, sizeof NSS_CERTSTORE_PATH, "%s",
                     pki_test::Fixture("db").c_str());
            NSS_LOAD_RESULT = 0;
        });
    }
    std::string Log() const { return zorv_test::read_file(dir_.file("ClientLog.csv")); }

    zorv_test::TempDir dir_;
    std::string user_, install_;
};

TEST_F(ProfilesFromStore, CfgIniHoldsOneProfilePerCertificateWithTheIndependentIds) {
    // The template must be in place before the rebuild, which reads it while making the new
    // profiles.
    zorv_test::write_file(install_ + "/connection.settings.tmpl",
                          R"({"qetaAddrs": [{"type": 2, "fa_url": "gw.example.org"}],
                              "usingQetaAddr": 0, "tunnelGroups": ["staff"]})");
    ASSERT_EQ(GetAllCertificatesForClient(), 0);

    // Expected ids: rhash over the fields Python cuts from each listed DER.
    std::string files;
    std::vector<std::string> nicks, cns;
    {
        // The list is copied under its mutex. Names and file paths are collected in list order, so
        // index i means the same certificate in nicks, cns, fields, hexIds, b64Ids and the stored
        // profiles.
        std::lock_guard<std::mutex> lock(g_mx_Certificates);
        for (const CERTIFICATE& c : g_CERTIFICATES) {
            nicks.push_back(c.nickname);
            cns.push_back(c.cn);
            files += " " + Quote(pki_test::Fixture(c.nickname + ".der"));
        }
    }
    // With an empty list the loops below would pass without checking anything.
    ASSERT_FALSE(nicks.empty());
    const nlohmann::json fields = pki_test::PythonJson("cert_fields.py", files);
    std::vector<std::string> hexIds, b64Ids;
    for (const auto& f : fields) {
        // The hashed bytes are issuer DER, serial and subject key id, joined in this order with no
        // separator; another order gives another id.
        const auto bytes = pki_test::FromHex(f["issuerDer"].get<std::string>() +
                                             f["serial"].get<std::string>() +
                                             f["subjectKeyId"].get<std::string>());
        zorv_test::write_file(dir_.file("in"), std::string(bytes.begin(), bytes.end()));
        const std::string hex =
            zorv_test::command_output("rhash --printf='%{gost12-256}' " + Quote(dir_.file("in")));
        // The 256-bit digest arrives as 64 hex digits. FromHex turns it back into 32 bytes,
        // because the store keeps the base64 of the bytes and not of the hex text.
        hexIds.push_back(hex);
        const auto id = pki_test::FromHex(hex);
        b64Ids.push_back(b64encode(id.data(), 32));
    }

    // Python loads cfg.ini and prints it again, so the file must satisfy a second JSON parser
    // besides the one used in this program.
    const nlohmann::json cfg = nlohmann::json::parse(
        zorv_test::command_output(std::string(ZORV_PYTHON) + " -c " +
                                  Quote("import json,sys; print(json.dumps(json.load(open(sys.argv[1]))))") +
                                  " " + Quote(user_ + "/cfg.ini")));
    ASSERT_EQ(cfg["profiles"].size(), nicks.size());
    EXPECT_EQ(cfg["in_use"].get<int>(), 0);
    EXPECT_EQ(cfg["version"].get<int>(), 2);
    for (size_t i = 0; i < nicks.size(); ++i) {
        const auto& p = cfg["profiles"][i];
        EXPECT_EQ(p["id"].get<int>(), static_cast<int>(i));
        EXPECT_EQ(p["certificate"]["strUniqId"].get<std::string>(), b64Ids[i]) << nicks[i];
        EXPECT_EQ(p["tunnelGroups"], nlohmann::json::array({"staff"}));
    }
    const std::string log = Log();
    EXPECT_NE(log.find("Сертификаты из хранилища --->"), std::string::npos);
    EXPECT_NE(log.find("Сертификаты в Зорвлинке --->"), std::string::npos);
    // The log writes a ';' of a message as '.' (';' separates its fields).
    for (size_t i = 0; i < nicks.size(); ++i) {
        // The log shows the same id in two forms, as hex here and as base64 in the next check.
        EXPECT_NE(log.find("Cert: " + cns[i] + ". uniq=" + hexIds[i]), std::string::npos)
            << cns[i];
        EXPECT_NE(log.find("Cert: " + cns[i] + ". uniq(b64)=" + b64Ids[i]), std::string::npos)
            << cns[i];
    }

    // A second rebuild finds every profile again: same ids, same store.
    const std::string before = zorv_test::read_file(user_ + "/cfg.ini");
    ASSERT_EQ(GetAllCertificatesForClient(), 0);
    // Comparing the raw text also catches a change in profile order or formatting.
    EXPECT_EQ(zorv_test::read_file(user_ + "/cfg.ini"), before);
}

// The first call only moves the file to version 2 and leaves the profiles empty, although the
// database holds certificates; the second call fills them. Both return 0, so the return code does
// not tell a caller that no profiles were made yet.
TEST_F(ProfilesFromStore, VersionOneStorePassesOnceThenIsRebuilt) {
    zorv_test::write_file(user_ + "/cfg.ini",
                          R"({"version": 1, "size": 0, "in_use": -1, "autoconnect_profile": -1,
                              "profiles": []})");
    ASSERT_EQ(GetAllCertificatesForClient(), 0);
    nlohmann::json cfg = nlohmann::json::parse(zorv_test::read_file(user_ + "/cfg.ini"));
    EXPECT_EQ(cfg["version"].get<int>(), 2);
    EXPECT_TRUE(cfg["profiles"].empty());
    ASSERT_EQ(GetAllCertificatesForClient(), 0);
    cfg = nlohmann::json::parse(zorv_test::read_file(user_ + "/cfg.ini"));
    EXPECT_FALSE(cfg["profiles"].empty());
}

// Versions 1 and 2 are accepted by the tests above; 3 makes the whole call fail, and the same -1
// appears in the log.
TEST_F(ProfilesFromStore, OtherVersionIsRefusedAndLogged) {
    zorv_test::write_file(user_ + "/cfg.ini",
                          R"({"version": 3, "size": 0, "in_use": -1, "autoconnect_profile": -1,
                              "profiles": []})");
    EXPECT_EQ(GetAllCertificatesForClient(), -1);
    EXPECT_NE(Log().find("Can't get keys! Error: -1"), std::string::npos);
}

}  // namespace
