// The client context as constructed and the month tables.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gui_common.h"
#include "gui_context.h"
#include "session_state.h"

// The tests pin the values a new client context starts with, the state of the global context and
// session, the month name tables, and the delivery of the theme and language signals.
TEST(GuiContext, ConstructionValues) {
    const GuiContext c;
    EXPECT_FALSE(c.connectArg);
    EXPECT_FALSE(c.visibleArg);
    EXPECT_EQ(c.needCompliance, 0);
    EXPECT_TRUE(c.settings.groups.empty());
    EXPECT_EQ(c.lightTheme, 0);
    EXPECT_EQ(c.serviceStoppedAtMs, 0);
    EXPECT_EQ(c.nssPassword, "");
    EXPECT_EQ(c.authType, 0);
    EXPECT_EQ(c.accessLevel, 0);
    EXPECT_TRUE(c.statistics.empty());
    EXPECT_EQ(c.distroId, "other");
}

TEST(GuiContext, TheGlobalStartsWithTheSameValuesAndTheSessionUnregistered) {
    EXPECT_EQ(zorv_test::ServiceLinkNow(), GuiContext::ServiceLink::NotYetRegistered);
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    EXPECT_EQ(g_GuiContext.distroId, "other");
}

// The sizes are asserted first because the element reads below are only valid on filled tables.
TEST(GuiContext, MonthTables) {
    ASSERT_EQ(eng_months.size(), 12u);
    ASSERT_EQ(rus_months.size(), 12u);
    EXPECT_EQ(eng_months.front(), "January");
    EXPECT_EQ(eng_months.back(), "December");
    EXPECT_EQ(rus_months.front(), "Январь");
    EXPECT_EQ(rus_months[4], "Май");
    EXPECT_EQ(rus_months.back(), "Декабрь");
}

TEST(GuiContext, PreferenceSignalsCarryTheirValueToEverySlot) {
    std::vector<int> seen;
    Zorv::scoped_connection a = Zorv::uiThemeChanged.connect([&](int v) { seen.push_back(v); });
    // The added 10 tells the two slots apart: theme 1 is noted as 1, language 0 as 10. A signal
    // that reached the wrong slot would change the list.
    Zorv::scoped_connection b = Zorv::uiLanguageChanged.connect([&](int v) { seen.push_back(10 + v); });
    Zorv::uiThemeChanged(1);
    Zorv::uiLanguageChanged(0);
    EXPECT_EQ(seen, (std::vector<int>{1, 10}));
}
