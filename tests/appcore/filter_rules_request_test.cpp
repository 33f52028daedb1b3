// UpdateFilterRules against the fake service, which reads request 16 with its
// own offsets and checks both check words with Python's zlib.crc32.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/profileConfig.h"
#include "gui_common_helpers.h"
#include "rules.h"
#include "service_link_fixture.h"

namespace {

// The tests send the active profile's rule flags to the fake service through UpdateFilterRules and
// compare the decoded request with the RULES and ATABLE globals. Each case first fills the shared
// profile store, then makes the call, then waits for the service to record one more request. The
// store is shared by the process, so it is emptied before the service link is torn down.
class FilterRulesRequest : public zorv_test::ServiceLinkTest {
protected:
    void TearDown() override {
        WithProfileConfig([](ProfileConfig& store) { store = ProfileConfig(); });
        ServiceLinkTest::TearDown();
    }
    // The store is replaced as a whole with a single profile. The size is kept in step with the
    // list by hand, and in_use holds the profile's id, 3, not its position in the list.
    static void useProfile(int flag6, int flag7, int flag8) {
        WithProfileConfig([&](ProfileConfig& store) {
            store = ProfileConfig();
            Profile p;
            p.id = 3;
            p.rulesFlag6 = flag6;
            p.rulesFlag7 = flag7;
            p.rulesFlag8 = flag8;
            store.profiles = {p};
            store.size = 1;
            store.in_use = 3;
        });
    }
};

TEST_F(FilterRulesRequest, TheActiveProfilesFlagsGoOutInASealedHeader) {
    struct Case {
        const char* name;
        bool profile;
        int flags[3];
        uint32_t word1;
    };
    // The first flag adds 64 and the third 256, so 1, 1, 1 gives 320. The second adds nothing, so
    // 0, 1, 0 gives the same 0 as having no profile.
    const Case cases[] = {
        {"1, 1, 1", true, {1, 1, 1}, 320},
        {"default flags", true, {0, 1, 0}, 0},
        {"first only", true, {1, 0, 0}, 64},
        {"third only", true, {0, 0, 1}, 256},
        {"no active profile", false, {}, 0},
    };
    link();
    ASSERT_TRUE(service_.command("set rules_ret1 7"));
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.profile)
            useProfile(c.flags[0], c.flags[1], c.flags[2]);
        else
            WithProfileConfig([](ProfileConfig& store) { store = ProfileConfig(); });
        // A table that already held zeros would pass the zero check below even if the call never
        // cleared it.
        std::memset(ATABLE, 0x5A, sizeof ATABLE);  // left over from the service
        EXPECT_EQ(UpdateFilterRules(), 7);

        ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", ++sent));
        const auto request = service_.records("in", "cl_srv").back()["decoded"];
        EXPECT_EQ(request["code"], 16);
        EXPECT_EQ(request["lengthsOk"], true);
        EXPECT_EQ(request["rulesCheckOk"], true);
        EXPECT_EQ(request["atableCheckOk"], true);
        EXPECT_EQ(request["word0"], 0x11000u);
        EXPECT_EQ(request["word1"], c.word1);
        // Everything else is zero apart from the two check words.
        const std::string rules = request["rules"];
        const std::string atable = request["atable"];
        // The texts hold two hex digits per byte: this skips the first 8 bytes, the two words
        // checked above, and covers the next 20.
        EXPECT_EQ(rules.substr(16, 40), std::string(40, '0'));
        EXPECT_EQ(atable.substr(0, 2 * 3076), std::string(2 * 3076, '0'));
        // The globals hold what was sent.
        std::lock_guard<std::mutex> lock(g_mx_Rules);
        EXPECT_EQ(Zorv::Rules::RulesWord(RULES, 1), c.word1);
        EXPECT_TRUE(Zorv::Rules::RulesImageValid(RULES));
        EXPECT_TRUE(Zorv::Rules::ATableImageValid(ATABLE));
    }
}

// There is no link() here, unlike in the test above, so the exchange has no registered service to
// go to.
TEST_F(FilterRulesRequest, AFailedExchangeGivesMinusOneAndIsLogged) {
    useProfile(1, 1, 1);
    EXPECT_EQ(UpdateFilterRules(), -1);  // never registered
    EXPECT_TRUE(logHas("; UpdateFilterRules; p"));
    EXPECT_TRUE(logHas("----- Can't connect to Service! -----"));
}

}  // namespace
