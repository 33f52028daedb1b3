// Profile rebuilds beside readers: copies of the active profile, look-ups by
// id and signings run on other threads while the store is rebuilt 100 times
// over a database that changes between rebuilds. Every rebuild must give
// what the same rebuild gives without the readers.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "certauxinfo.h"
#include "certificate_module.h"
#include "common/profileConfig.h"
#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

constexpr int kRebuilds = 100;

// What a rebuild left in the store.
std::string Snapshot() {
    return WithProfileConfig([](ProfileConfig& s) {
        std::string text = std::to_string(s.in_use) + "/" + std::to_string(s.size) + ":";
        for (const Profile& p : s.profiles)
            text += std::to_string(p.id) + "=" + p.certificate.strUniqId + "," +
                    p.certificate.cn + ";";
        return text;
    });
}

class RebuildConcurrency : public ::testing::Test {
protected:
    void SetUp() override {
        link_ = dir_.file("nssdb");
        const std::string user = dir_.file("user"), install = dir_.file("install");
        ::mkdir(user.c_str(), 0700);
        ::mkdir(install.c_str(), 0755);
        snprintf(settingsDir, sizeof settingsDir, "%s", user.c_str());
        snprintf(installDir, sizeof installDir, "%s", install.c_str());
        GetLog()->CreateLogFileInDir(dir_.path().c_str(), "ClientLog.csv");
        GetLog()->LogEnable(0);
        Point(pki_test::Fixture("db"));
        std::call_once(onceFlag, [this] {
            snprintf(NSS_CERTSTORE_PATH, sizeof NSS_CERTSTORE_PATH, "%s", link_.c_str());
            NSS_LOAD_RESULT = 0;
        });
    }

    // Makes the database folder name the given database (atomically).
    void Point(const std::string& target) {
        const std::string temp = link_ + ".new";
        ::unlink(temp.c_str());
        ASSERT_EQ(::symlink(target.c_str(), temp.c_str()), 0);
        ASSERT_EQ(::rename(temp.c_str(), link_.c_str()), 0);
    }

    // The rebuild sequence; the snapshot after each rebuild.
    std::vector<std::string> Run() {
        ::unlink((std::string(settingsDir) + "/cfg.ini").c_str());
        std::vector<std::string> snapshots;
        for (int i = 0; i < kRebuilds; ++i) {
            Point(pki_test::Fixture(i % 4 == 3 ? "emptydb" : (i % 4 == 1 ? "pwdb" : "db")));
            const int rc = GetAllCertificatesForClient();
            snapshots.push_back(std::to_string(rc) + " " + Snapshot());
        }
        return snapshots;
    }

    zorv_test::TempDir dir_;
    std::string link_;
};

TEST_F(RebuildConcurrency, ReadersBesideRebuildsSeeWholeStoresAndChangeNoResult) {
    const std::vector<std::string> serial = Run();

    std::atomic<bool> stop{false};
    std::atomic<int> signings{0}, lookups{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            std::string data(64, static_cast<char>(t));
            std::vector<char> out(16384);
            std::vector<uint8_t> aux(1024);
            int k = 0;
            while (!stop.load()) {
                const Profile active = CurrentProfileCopy();
                const Profile byId = FindProfileCopy(k++ % 6);
                // A copy is whole: a certificate profile carries its 32-byte id.
                if (active.id != -1 && active.type == 0) {
                    EXPECT_EQ(active.certificate.uniqId.size(), 32u);
                }
                if (byId.id != -1 && byId.type == 0) {
                    EXPECT_EQ(byId.certificate.uniqId.size(), 32u);
                }
                ++lookups;
                if (t == 0 && active.id != -1) {
                    unsigned outLen = static_cast<unsigned>(out.size());
                    TCertAUXInfoStream_t stream = {1024, nullptr, aux.data()};
                    int auxLen = 0;
                    const int rc = CreatePKCS7(1, active.certificate.uniqId, data.data(), 64,
                                               out.data(), &outLen, &stream, &auxLen);
                    // Signed, gone from the list (51), or refused by the
                    // database the folder names by the time NSS opens it
                    // (not found, no password, issuer not trusted there).
                    EXPECT_TRUE(rc == 0 || rc == 51 || rc < 0) << rc;
                    ++signings;
                }
            }
        });
    }
    const std::vector<std::string> concurrent = Run();
    stop = true;
    for (std::thread& t : readers)
        t.join();

    ASSERT_EQ(concurrent.size(), serial.size());
    for (size_t i = 0; i < serial.size(); ++i)
        EXPECT_EQ(concurrent[i], serial[i]) << "rebuild " << i;
    EXPECT_GT(signings.load(), 0);
    EXPECT_GT(lookups.load(), 0);
}

}  // namespace
