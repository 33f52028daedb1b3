// The file certificate source in a child whose home folder comes from
// nss_wrapper: which "*-vpn.pem" files survive (token key under the name or
// the lower-case name, verification against the CA database), their order
// and fields against python3-cryptography, file sizes and decoys, and a key
// read failure that leaves the list alone.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "ossl_test_util.h"
#include "pki_test_util.h"

namespace {

using nlohmann::json;
using pki_test::Fixture;
using pki_test::Quote;

constexpr const char* kWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

struct Listing {
    int status = -1;
    int result = 0;
    std::vector<std::vector<std::string>> records;  // the child's fields
    std::string log;
};

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '|');)
        fields.push_back(f);
    if (!line.empty() && line.back() == '|')
        fields.push_back("");
    return fields;
}

// ListUserCertificates with the home folder homes/<home> (a missing one
// when `home` is empty) and the CA database cadb/.
Listing ListIn(const std::string& home) {
    zorv_test::TempDir dir;
    const std::string homePath = home.empty() ? dir.file("nowhere") : Fixture("homes/" + home);
    zorv_test::write_file(dir.file("passwd"), "tester:x:" + std::to_string(::getuid()) + ":" +
                                                  std::to_string(::getgid()) + ":Tester:" +
                                                  homePath + ":/bin/sh\n");
    zorv_test::write_file(dir.file("group"), "testers:x:" + std::to_string(::getgid()) + ":\n");
    const pki_test::ChildResult r = pki_test::RunChild(
        {"listuser", Fixture("cadb"), dir.path()},
        {std::string("LD_PRELOAD=") + kWrapper, "NSS_WRAPPER_PASSWD=" + dir.file("passwd"),
         "NSS_WRAPPER_GROUP=" + dir.file("group"), "NSS_WRAPPER_DISABLE_DEEPBIND=1",
         "ASAN_OPTIONS=verify_asan_link_order=0", "HOME=/nonexistent-home"});
    Listing listing;
    listing.status = r.status;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    listing.result = line.empty() ? 99 : std::stoi(line);
    while (std::getline(lines, line))
        listing.records.push_back(Split(line));
    listing.log = zorv_test::read_file(dir.file("ClientLog.csv"));
    return listing;
}

std::vector<std::string> DirectoryOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* e = ::readdir(dir))
        names.push_back(e->d_name);
    ::closedir(dir);
    return names;
}

TEST(FileCertificates, KeptFilesInReverseReadingOrderWithPythonsFields) {
    ASSERT_TRUE(zorv_test::exists(kWrapper)) << kWrapper << " is missing (package libnss-wrapper)";
    const Listing l = ListIn("main");
    ASSERT_EQ(l.status, 0) << l.log;
    ASSERT_EQ(l.result, 0) << l.log;

    // Kept: a token key under the common name or its lower case, and a
    // chain to the database's authorities. "other" has an untrusted issuer,
    // "nokey" no token; user.pem and a-vpn.pem.bak do not match.
    const std::vector<std::string> kept = {"anna", "boris", "rura", "inter", "olav", "bigiss"};
    std::vector<std::string> expectedOrder;
    for (const std::string& name : DirectoryOrder(Fixture("homes/main/certs"))) {
        const std::string base = name.substr(0, name.find("-vpn.pem"));
        if (name.size() > 8 && name.substr(name.size() - 8) == "-vpn.pem" &&
            std::find(kept.begin(), kept.end(), base) != kept.end())
            expectedOrder.insert(expectedOrder.begin(), base);
    }
    std::string files;
    for (const std::string& name : expectedOrder)
        files += " " + Quote(Fixture("homes/main/certs/" + name + "-vpn.pem"));
    const json expected = pki_test::PythonJson("file_cert_fields.py", files);
    ASSERT_EQ(l.records.size(), expected.size()) << l.log;
    const char* keys[] = {"cn", "ou", "dc", "upn", "email", "issuerCN", "serial", "issuerDer",
                          "subjectKeyId", "authIssuerDer", "authSerial", "authKeyId", "der"};
    for (size_t i = 0; i < l.records.size(); ++i) {
        SCOPED_TRACE(expectedOrder[i]);
        ASSERT_EQ(l.records[i].size(), 15u);
        EXPECT_EQ(l.records[i][0], "");  // no alias
        for (size_t k = 0; k < std::size(keys); ++k)
            EXPECT_EQ(l.records[i][k + 1], expected[i][keys[k]].get<std::string>()) << keys[k];
        EXPECT_EQ(l.records[i][14].size(), 16u);  // dd.mm.yyyy hh:mm
    }
    std::map<std::string, std::vector<std::string>> byCn;
    for (const auto& r : l.records)
        byCn[r[1]] = r;
    EXPECT_EQ(byCn["Olav Multi"][2], "B.A");
    EXPECT_EQ(byCn["Big Issuer User"][8].size(), 2u * 512);
    EXPECT_NE(byCn.count("Rura.Rorode"), 0u);
    EXPECT_NE(l.log.find("PKCS11 certificate skipped: private key could not be read"),
              std::string::npos);
}

TEST(FileCertificates, FolderTable) {
    struct Case {
        const char* home;
        int result;
        std::vector<std::string> cns;  // "stale": the list was left alone
        std::vector<std::string> logLines;
    };
    const std::string sizes = Fixture("homes/sizes/certs/");
    const Case cases[] = {
        {"decoys", 0, {}, {}},
        {"", -1, {"stale"}, {}},
        {"locked", -1, {"stale"},
         {"PKCS11 certificate skipped: private key could not be read",
          "Certificate enumeration incomplete: PKCS11 key read failed"}},
        {"sizes", 0, {"Anna File"},
         {"Invalid certificate file size 0: " + sizes + "empty-vpn.pem",
          "Invalid certificate file size 67108865: " + sizes + "over-vpn.pem",
          "Error loading certificate from " + sizes + "junk-vpn.pem"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home);
        const Listing l = ListIn(c.home);
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.result, c.result) << l.log;
        std::vector<std::string> cns;
        for (const auto& r : l.records)
            cns.push_back(r[0] == "stale" ? "stale" : r[1]);
        EXPECT_EQ(cns, c.cns);
        for (const std::string& line : c.logLines)
            EXPECT_NE(l.log.find(line), std::string::npos) << line << "\n" << l.log;
    }
}

}  // namespace
