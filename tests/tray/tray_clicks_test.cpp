// Clicks on the extension's icon: the arbitration between single and double
// clicks on the test clock, seen in the window journal; Clicked signals on the
// real bus, where only the extension's owner is heard.
#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_clock.h"
#include "trayicon/trayicon_linux.h"
#include "trayicon/trayicon_linux_link.h"
#include "tray_scenario.h"

namespace {

using Zorv::DBUS::Connection;
using zorv_test::tray_link::Eventually;
using zorv_test::tray_link::Scene;
using zorv_test::tray_link::ThreadCount;

constexpr char kOwner[] = ":1.42";

// Hands a Clicked signal from `sender` to the signal thread's handler.
void Deliver(int kind, int x, int y, const char* sender = kOwner) {
    DBusMessage* signal =
        dbus_message_new_signal("/ru/zorvane/zorvlinkservice", "ru.zorvane.zorvlinkservice", "Clicked");
    const dbus_int32_t k = kind, px = x, py = y;
    dbus_message_append_args(signal, DBUS_TYPE_INT32, &k, DBUS_TYPE_INT32, &px, DBUS_TYPE_INT32, &py,
                             DBUS_TYPE_INVALID);
    dbus_message_set_sender(signal, sender);
    EXPECT_TRUE(Connection::handle_message(signal));
    dbus_message_unref(signal);
}

// Lets every click thread that pauses on the clock run to its end, one after
// another in the order of their ends, until only the `baseline` threads of the
// process are left.
void Settle(zorv_test::TestClock& clock, int baseline) {
    while (clock.blocked() > 0) {
        const int before = ThreadCount();
        clock.advance(clock.nextEndIn());
        ASSERT_TRUE(Eventually([&] { return ThreadCount() < before; }));
    }
    ASSERT_TRUE(Eventually([&] { return ThreadCount() == baseline; }));
}

std::vector<std::string> Openings(const zorv_test::windows::WindowJournal& journal) {
    std::vector<std::string> out;
    for (const std::string& entry : journal.entries())
        if (entry == "main.openFocused" || entry.rfind("tray_menu.setPosition", 0) == 0)
            out.push_back(entry);
    return out;
}

TEST(TrayClicks, PressesBecomeDoubleClicksOrMenuOpeningsByTheirDistance) {
    struct Step {
        int64_t afterNs;  // since the previous step
        int kind, x, y;
        size_t pausing;  // click threads pausing on the clock after the step
    };
    const struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> openings;
        bool pressRecorded;  // the last press waits for its second
    } rows[] = {
        {"199,999,999 ns apart: a double click", {{0, 1, 5, 5, 0}, {199'999'999, 1, 5, 5, 1}}, {"main.openFocused"}, false},
        {"200,000,000 ns apart: two presses", {{0, 1, 5, 5, 0}, {200'000'000, 1, 5, 5, 0}}, {}, true},
        {"three presses 100 ms apart: one double click, the third waits for its second",
         {{0, 1, 5, 5, 0}, {100'000'000, 1, 5, 5, 1}, {100'000'000, 1, 5, 5, 1}},
         {"main.openFocused"},
         true},
        {"a menu click completed 100 ms later into a double click opens nothing more",
         {{0, 1, 5, 5, 0}, {50'000'000, 3, 70, 80, 1}, {100'000'000, 1, 5, 5, 2}},
         {"main.openFocused"},
         false},
        {"a menu click 50 ms after a double click opens the menu",
         {{0, 1, 5, 5, 0}, {100'000'000, 1, 5, 5, 1}, {50'000'000, 3, 70, 80, 2}},
         {"main.openFocused", "tray_menu.setPosition(70, 80)"},
         false},
        {"the signal's coordinates pass unchanged", {{0, 3, -5, 1080, 1}}, {"tray_menu.setPosition(-5, 1080)"}, false},
        {"the largest coordinates stay in range", {{0, 3, INT32_MIN, INT32_MAX, 1}},
         {"tray_menu.setPosition(-2147483648, 2147483647)"}, false},
        {"other kinds are ignored", {{0, 2, 1, 1, 0}, {0, 0, 1, 1, 0}, {0, -1, 1, 1, 0}}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TRAY_SCENARIO([&](Scene& scene) {
            zorv_test::TestClock clock;
            Connection::extension_owner_ = kOwner;
            const int baseline = ThreadCount();
            int64_t lastPressNs = -1;
            for (const Step& step : row.steps) {
                clock.advanceNs(step.afterNs);
                Deliver(step.kind, step.x, step.y);
                if (step.kind == 1)
                    lastPressNs = clock.nowNs();
                // A new thread pauses from the present reading on.
                ASSERT_TRUE(clock.awaitBlocked(step.pausing));
                ASSERT_EQ(clock.blocked(), step.pausing);
            }
            EXPECT_EQ(Connection::recorded_press_ns_.has_value(), row.pressRecorded);
            if (row.pressRecorded) {
                EXPECT_EQ(*Connection::recorded_press_ns_, lastPressNs);
            }
            Settle(clock, baseline);
            scene.loop->drain();
            EXPECT_EQ(Openings(*scene.journal), row.openings);
            EXPECT_FALSE(double_click_activated.load());
        });
    }
}

TEST(TrayClicks, TheMenuOpensAtTheGivenPositionTruncatedTowardZero) {
    TRAY_SCENARIO([](Scene& scene) {
        // Each opening places the menu anew.
        scene.windows->menuOpenAnswer = false;
        activate_tray_menu(-10.7f, 20.9f);
        // Beyond int's range: clamped, never undefined.
        activate_tray_menu(-1e20f, 3e9f);
        activate_tray_menu(std::nanf(""), 0.5f);
        scene.loop->drain();
        EXPECT_EQ(Openings(*scene.journal),
                  (std::vector<std::string>{"tray_menu.setPosition(-10, 20)",
                                            "tray_menu.setPosition(-2147483648, 2147483647)",
                                            "tray_menu.setPosition(0, 0)"}));
    });
}

// Signals sent straight to one of the client's names pass no match rule:
// neither Clicked from anyone but the extension's owner nor a forged name
// change does anything; the extension's own Clicked opens the menu.
TEST(TrayClicks, OnlyTheExtensionsOwnerIsHeard) {
    TRAY_SCENARIO([](Scene& scene) {
        auto& extension = scene.startExtension();
        ASSERT_EQ(trayicon_init(), 0);
        ASSERT_TRUE(Connection::service_alive_.load());
        EXPECT_TRUE(start_linux_tray_frontend());
        scene.loop->drain();
        zorv_test::TestClock clock;

        const std::vector<std::string> names = {
            dbus_bus_get_unique_name(Connection::self_->shared_conn_),
            dbus_bus_get_unique_name(Connection::self_->signal_conn_),
            dbus_bus_get_unique_name(Connection::self_->activity_conn_)};
        for (const std::string& name : names) {
            int status = 0;
            zorv_test::command_output("dbus-send --session --type=signal --dest=" + name +
                                          " /ru/zorvane/zorvlinkservice ru.zorvane.zorvlinkservice.Clicked"
                                          " int32:3 int32:100 int32:100",
                                      &status);
            EXPECT_EQ(status, 0) << name;
        }
        // A forged hand-over of the extension's name to a stranger, who then
        // double-clicks.
        zorv_test::tray_extension::BusPeer stranger;
        ASSERT_TRUE(stranger.sendStringSignal(names[1], "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "NameOwnerChanged",
                                              {"ru.zorvane.zorvlinkservice", extension.uniqueName(),
                                               stranger.uniqueName()}));
        for (int press = 0; press < 2; ++press)
            ASSERT_TRUE(stranger.sendIntSignal(names[1], "/ru/zorvane/zorvlinkservice", "ru.zorvane.zorvlinkservice",
                                               "Clicked", {1, 100, 100}));
        // The same without a destination reaches nobody.
        ASSERT_TRUE(stranger.sendIntSignal("", "/ru/zorvane/zorvlinkservice", "ru.zorvane.zorvlinkservice",
                                           "Clicked", {3, 100, 100}));

        // The extension's click comes after all of them.
        const int baseline = ThreadCount();
        ASSERT_TRUE(extension.emitClicked(3, 7, 8));
        ASSERT_TRUE(clock.awaitBlocked(1));
        EXPECT_EQ(clock.blocked(), 1u);
        EXPECT_TRUE(Connection::service_alive_.load());
        EXPECT_EQ(scene.loop->pending(), 0u);
        Settle(clock, baseline);
        scene.loop->drain();
        EXPECT_EQ(Openings(*scene.journal), std::vector<std::string>{"tray_menu.setPosition(7, 8)"});
    });
}

}  // namespace
