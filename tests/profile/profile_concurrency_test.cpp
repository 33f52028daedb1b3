#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/profileConfig.h"
#include "common/profileUpdater.h"
#include "common/zorv_signal.h"
#include "profile_samples.h"
#include "profile_test_util.h"

namespace {

using Zorv::detail::ProfileUpdater;
using zorv_test::ProfileStoreTest;

// A profile as every writer of this test leaves it: whole, never half old and
// half new.
bool is_whole(const Profile& p) {
    if (p.id < 0)
        return p.humanReadName.empty() && p.tunnelGroups.empty();
    return p.humanReadName == "Office " + std::to_string(p.id) && p.tunnelGroups.size() == 2 &&
           p.usingTunnelGroup >= -1 && p.usingTunnelGroup < 2 &&
           p.certificate.uniqId == zorv_test::sample_id(static_cast<unsigned char>(p.id)) &&
           p.qetaAddrs.size() == 2 && p.qetaAddrs[1].fa_url == "gw.example.com";
}

using ProfileConcurrency = ProfileStoreTest;

// Readers that go through the locked access run beside a thread that reads
// the file again and again and rebuilds the profile list, and a thread that
// switches the active profile and its tunnel group (each switch saved).
TEST_F(ProfileConcurrency, LockedReadersBesideRebuildsAndSwitches) {
    *g_ProfileConfigPtr = zorv_test::sample_store(3, 0);
    ASSERT_EQ(SaveConfig(false), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> broken{0};
    std::atomic<long> reads{0};
    auto check = [&](bool whole) {
        if (!whole)
            broken.fetch_add(1);
        reads.fetch_add(1, std::memory_order_relaxed);
    };

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            while (!stop.load()) {
                check(WithCurrentProfile([](Profile& p) { return is_whole(p); }));
                check(is_whole(CurrentProfileCopy()));
                check(is_whole(FindProfileCopy(r)));
                check(WithProfileConfig([](ProfileConfig& store) {
                    for (const Profile& p : store.profiles) {
                        if (!is_whole(p))
                            return false;
                    }
                    return true;
                }));
            }
        });
    }

    // Slots come and go while the switches emit.
    std::atomic<long> announced{0};
    std::thread subscriber([&] {
        while (!stop.load()) {
            Zorv::scoped_connection c = ProfileUpdater::profileChanged.connect(
                [&](int32_t) { announced.fetch_add(1, std::memory_order_relaxed); });
            std::this_thread::yield();
        }
    });

    std::thread rebuilder([&] {
        for (int i = 0; i < 400; ++i) {
            ASSERT_EQ(ReadConfig(), 0);
            WithProfileConfig([i](ProfileConfig& store) {
                store.profiles.clear();
                store.profiles.shrink_to_fit();  // every rebuild moves the list
                const int count = 1 + i % 5;
                for (int k = 0; k < count; ++k)
                    store.profiles.push_back(zorv_test::sample_profile(k));
                store.size = count;
                store.in_use = i % 4;
            });
        }
    });
    std::thread switcher([&] {
        for (int i = 0; i < 150; ++i) {
            ProfileUpdater::updateActiveProfile(i % 3);
            ProfileUpdater::updateActiveTG(i % 2);
            ChangeProfileConfig([](ProfileConfig& store) {
                Profile* p = FindProfileIn(store, store.in_use);
                if (p != nullptr)
                    p->usingTunnelGroup = -1;
                return p != nullptr;
            });
        }
    });

    rebuilder.join();
    switcher.join();
    stop.store(true);
    for (std::thread& t : readers)
        t.join();
    subscriber.join();

    EXPECT_EQ(broken.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_FALSE(zorv_test::exists(cfg() + ".bad"));
    ProfileConfig read;
    EXPECT_EQ(JSON_Read(cfg(), &read), 0);
}

}  // namespace
