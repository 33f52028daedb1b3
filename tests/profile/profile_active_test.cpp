#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/profileConfig.h"
#include "common/profileUpdater.h"
#include "common/zorv_signal.h"
#include "profile_test_util.h"

namespace {

using Zorv::detail::ProfileUpdater;
using zorv_test::exists;
using zorv_test::ProfileStoreTest;

// Records every emission of profileChanged while it lives.
class ChangeRecorder {
public:
    ChangeRecorder()
        : connection_(
              ProfileUpdater::profileChanged.connect([this](int32_t id) { ids.push_back(id); })) {}
    std::vector<int32_t> ids;

private:
    Zorv::scoped_connection connection_;
};

class ActiveProfile : public ProfileStoreTest {
protected:
    // The store as the file holds it.
    ProfileConfig saved() const {
        ProfileConfig store;
        EXPECT_EQ(JSON_Read(cfg(), &store), 0);
        return store;
    }
};

TEST_F(ActiveProfile, CurrentProfileIsTheFirstWithTheIdInUse) {
    struct Case {
        std::vector<int32_t> ids;
        int32_t in_use;
        int found;  // index in the list, -1 for the empty profile
    } cases[] = {
        {{0, 1, 2}, 1, 1}, {{0, 1, 2}, -1, -1}, {{0, 1, 2}, 5, -1},
        {{}, 0, -1},       {{3, 7, 7}, 7, 1},  // two with that id: the first
        {{2, 0, 1}, 0, 1},                     // by id, not by position
    };
    for (const Case& c : cases) {
        ProfileConfig& store = *g_ProfileConfigPtr;
        store = ProfileConfig();
        for (size_t i = 0; i < c.ids.size(); ++i) {
            store.profiles.push_back(zorv_test::sample_profile(c.ids[i]));
            store.profiles.back().humanReadName = "entry " + std::to_string(i);
        }
        store.in_use = c.in_use;
        Profile& current = CURRENT_PROFILE();
        const Profile copy = CurrentProfileCopy();
        const std::string name = WithCurrentProfile([](Profile& p) { return p.humanReadName; });
        if (c.found < 0) {
            for (const Profile* p : {const_cast<const Profile*>(&current), &copy}) {
                EXPECT_EQ(p->id, -1);
                EXPECT_EQ(p->version, 1);
                EXPECT_EQ(p->type_ext, 1);
                EXPECT_EQ(p->usingQetaAddr, -1);
                EXPECT_EQ(p->usingTunnelGroup, -1);
                EXPECT_TRUE(p->qetaAddrs.empty());
                EXPECT_TRUE(p->tunnelGroups.empty());
                EXPECT_TRUE(p->certificate.uniqId.empty());
            }
            EXPECT_EQ(name, "");
        } else {
            EXPECT_EQ(&current, &store.profiles[size_t(c.found)]);
            EXPECT_EQ(copy.humanReadName, "entry " + std::to_string(c.found));
            EXPECT_EQ(name, copy.humanReadName);
        }
    }
}

TEST_F(ActiveProfile, FindProfileById) {
    ProfileConfig& store = *g_ProfileConfigPtr;
    store = zorv_test::sample_store(3, -1);
    store.profiles[2].id = 1;
    EXPECT_EQ(&FIND_PROFILE(1), &store.profiles[1]);
    EXPECT_EQ(&FIND_PROFILE(0), &store.profiles[0]);
    EXPECT_EQ(FIND_PROFILE(4).id, -1);
    EXPECT_EQ(FIND_PROFILE(-1).id, -1);
    EXPECT_NE(&FIND_PROFILE(4), &CURRENT_PROFILE());  // each has its own empty profile
    EXPECT_EQ(FindProfileCopy(1).humanReadName, "Office 1");
    EXPECT_EQ(FindProfileCopy(9).id, -1);
    EXPECT_EQ(WithProfile(2, [](Profile& p) { return p.id; }), -1);

    // Changes through the locked access reach the store; those to the empty
    // stand-in are dropped.
    WithProfile(0, [](Profile& p) { p.humanReadName = "renamed"; });
    WithProfile(9, [](Profile& p) { p.humanReadName = "lost"; });
    EXPECT_EQ(store.profiles[0].humanReadName, "renamed");
    EXPECT_EQ(FindProfileCopy(9).humanReadName, "");
}

TEST_F(ActiveProfile, UpdateActiveProfile) {
    *g_ProfileConfigPtr = zorv_test::sample_store(3, 1);
    ChangeRecorder recorder;
    for (int32_t ignored : {-1, 3, 100}) {
        ProfileUpdater::updateActiveProfile(ignored);
        EXPECT_EQ(g_ProfileConfigPtr->in_use, 1) << ignored;
    }
    EXPECT_FALSE(exists(cfg()));  // nothing saved
    EXPECT_TRUE(recorder.ids.empty());

    ProfileUpdater::updateActiveProfile(2);
    EXPECT_EQ(g_ProfileConfigPtr->in_use, 2);
    EXPECT_EQ(saved().in_use, 2);
    ProfileUpdater::updateActiveProfile(0);
    EXPECT_EQ(saved().in_use, 0);
    EXPECT_EQ(recorder.ids, (std::vector<int32_t>{2, 0}));
}

TEST_F(ActiveProfile, UpdateActiveProfileChecksTheSizeNotTheIds) {
    ProfileConfig& store = *g_ProfileConfigPtr;
    store = zorv_test::sample_store(1, -1);
    store.size = 0;
    ChangeRecorder recorder;
    ProfileUpdater::updateActiveProfile(0);
    EXPECT_EQ(store.in_use, -1);
    store.size = 5;
    ProfileUpdater::updateActiveProfile(4);  // no profile has it
    EXPECT_EQ(store.in_use, 4);
    EXPECT_EQ(CURRENT_PROFILE().id, -1);
    EXPECT_EQ(recorder.ids, (std::vector<int32_t>{4}));
}

TEST_F(ActiveProfile, UpdateActiveTunnelGroup) {
    ProfileConfig& store = *g_ProfileConfigPtr;
    store = zorv_test::sample_store(4, 3);
    ChangeRecorder recorder;
    for (int32_t ignored : {-1, 2, 7}) {
        ProfileUpdater::updateActiveTG(ignored);
        EXPECT_EQ(store.profiles[3].usingTunnelGroup, 0) << ignored;
    }
    EXPECT_FALSE(exists(cfg()));
    EXPECT_TRUE(recorder.ids.empty());

    ProfileUpdater::updateActiveTG(1);
    EXPECT_EQ(store.profiles[3].usingTunnelGroup, 1);
    EXPECT_EQ(saved().profiles[3].usingTunnelGroup, 1);
    EXPECT_EQ(recorder.ids, (std::vector<int32_t>{3}));  // the profile's id, not the index

    // No active profile: no tunnel groups to choose from.
    store.in_use = -1;
    ProfileUpdater::updateActiveTG(0);
    EXPECT_EQ(recorder.ids.size(), 1u);
}

TEST_F(ActiveProfile, FailedSaveStillChangesAndAnnounces) {
    *g_ProfileConfigPtr = zorv_test::sample_store(2, 0);
    std::snprintf(settingsDir, sizeof settingsDir, "%s", dir.file("missing").c_str());
    ChangeRecorder recorder;
    ProfileUpdater::updateActiveProfile(1);
    ProfileUpdater::updateActiveTG(1);
    EXPECT_EQ(g_ProfileConfigPtr->in_use, 1);
    EXPECT_EQ(g_ProfileConfigPtr->profiles[1].usingTunnelGroup, 1);
    EXPECT_EQ(recorder.ids, (std::vector<int32_t>{1, 1}));
}

// Slots run after the store's lock is released, so they may use the store.
TEST_F(ActiveProfile, SlotsMayUseTheStore) {
    *g_ProfileConfigPtr = zorv_test::sample_store(2, 0);
    std::string seen;
    Zorv::scoped_connection c = ProfileUpdater::profileChanged.connect(
        [&](int32_t) { seen = CurrentProfileCopy().humanReadName; });
    ProfileUpdater::updateActiveProfile(1);
    EXPECT_EQ(seen, "Office 1");
}

TEST_F(ActiveProfile, ChangeAndSaveUnderOneLock) {
    *g_ProfileConfigPtr = zorv_test::sample_store(2, 0);
    const std::optional<int> declined = ChangeProfileConfig([](ProfileConfig&) { return false; });
    EXPECT_FALSE(declined.has_value());
    EXPECT_FALSE(exists(cfg()));

    const std::optional<int> result = ChangeProfileConfig([](ProfileConfig& store) {
        FindProfileIn(store, store.in_use)->humanReadName = "Дача";
        return true;
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 0);
    EXPECT_EQ(saved().profiles[0].humanReadName, "Дача");
}

// ---- The signal adapter ---------------------------------------------------------

TEST(Signal, CallsConnectedSlotsInOrder) {
    Zorv::signal<int> changed;
    std::vector<std::string> calls;
    Zorv::connection a = changed.connect([&](int v) { calls.push_back("a" + std::to_string(v)); });
    Zorv::connection b = changed.connect([&](int v) { calls.push_back("b" + std::to_string(v)); });
    {
        Zorv::scoped_connection c =
            changed.connect([&](int v) { calls.push_back("c" + std::to_string(v)); });
        EXPECT_EQ(changed.slot_count(), 3u);
        changed(1);
    }
    EXPECT_EQ(changed.slot_count(), 2u);
    b.block();
    EXPECT_TRUE(b.blocked());
    changed(2);
    b.unblock();
    a.disconnect();
    EXPECT_FALSE(a.connected());
    changed(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "c1", "a2", "b3"}));
    changed.disconnect_all();
    EXPECT_FALSE(b.connected());
}

TEST(Signal, SlotMayDisconnectItselfAndConnectOthers) {
    Zorv::signal<int> changed;
    std::vector<int> calls;
    Zorv::connection self;
    self = changed.connect([&](int v) {
        calls.push_back(v);
        self.disconnect();
        changed.connect([&](int w) { calls.push_back(100 + w); });
    });
    changed(1);  // the slot connected meanwhile is not part of this emission
    changed(2);
    EXPECT_EQ(calls, (std::vector<int>{1, 102}));
}

TEST(Signal, ScopedConnectionMovesAndReleases) {
    Zorv::signal<> fired;
    int count = 0;
    Zorv::scoped_connection outer;
    {
        Zorv::scoped_connection inner = fired.connect_scoped([&] { ++count; });
        outer = std::move(inner);
    }
    fired();
    Zorv::connection kept = outer.release();
    outer = Zorv::scoped_connection();
    fired();
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(kept.connected());
}

}  // namespace
