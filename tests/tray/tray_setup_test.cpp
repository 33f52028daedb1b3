// Setting up the tray link on a real session bus: without a bus, without the
// extension and with it coming later, the enable command with the shell's
// answer, a hung extension tool, and the 5 s gate on the test clock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "test_clock.h"
#include "trayicon/trayicon_linux.h"
#include "trayicon/trayicon_linux_link.h"
#include "tray_scenario.h"

namespace {

using Zorv::DBUS::Connection;
using zorv_test::tray_link::Scene;
using zorv_test::tray_extension::ShellExtensions;

std::string ActivityName() {
    return Connection::self_ ? Connection::self_->activity_name_ : "";
}

// The process exists and is not a zombie.
bool Running(pid_t pid) {
    const std::string stat = zorv_test::read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::string ShellOwner() {
    std::lock_guard<std::mutex> lock(Connection::shell_owner_mutex_);
    return Connection::unregistered_shell_owner_;
}

// Without a session bus every attempt fails and is logged; a new attempt
// (with a new run of the enable command) comes no sooner than 5 s after the
// previous one; the first is made whatever the clock reads.
TEST(TraySetup, WithoutABusEveryAttemptFailsAndTheNextComesNoSoonerThanFiveSecondsLater) {
    TRAY_SCENARIO(
        [](Scene& scene) {
        // One second after the clock's start: a gate that counted from zero
        // would refuse.
        zorv_test::TestClock clock(1000);

        EXPECT_EQ(trayicon_init(), -1);
        EXPECT_EQ(scene.tool.runs(), std::vector<std::string>{"enable zorvlink-tray@zorvane.ru"});
        const std::string prefix = "Connect dbus error: dbus_bus_get(DBUS_BUS_SESSION) failed: ";
        const std::string line = scene.loggedStartingWith("init", prefix);
        ASSERT_FALSE(line.empty());
        EXPECT_NE(line.find("org.freedesktop.DBus.Error."), std::string::npos) << line;

        // Within the 5 s: no attempt, but the icon id is kept.
        EXPECT_EQ(set_tray_icon(3), -1);
        clock.advanceNs(4'999'999'999);
        EXPECT_EQ(set_tray_icon_visible(false), -1);
        EXPECT_FALSE(linux_tray_fallback_available());
        EXPECT_FALSE(take_tray_extension_session_notice());
        activate_window("Settings");
        EXPECT_EQ(scene.tool.runs().size(), 1u);
        EXPECT_EQ(Connection::last_icon_id_.load(), 3);
        EXPECT_FALSE(Connection::desired_visible_.load());

        clock.advanceNs(1);
        EXPECT_EQ(trayicon_init(), -1);
        EXPECT_EQ(scene.tool.runs().size(), 2u);
        size_t failures = 0;
        for (const auto& row : scene.logRows())
            failures += row.first == "init" && row.second.rfind(prefix, 0) == 0 ? 1 : 0;
        EXPECT_EQ(failures, 2u);
        EXPECT_EQ(scene.loop->pending(), 0u);
        },
        // The bus library reads the address once, at its first use.
        [] { ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorvlink-test-bus", 1); });
}

// The extension missing at set-up: the link is up anyway; when the extension
// takes its name the signal thread posts an update, which registers the
// client and sends the icon and the visibility.
TEST(TraySetup, AnAbsentExtensionIsRegisteredWithWhenItAppears) {
    TRAY_SCENARIO([](Scene& scene) {
        ASSERT_EQ(trayicon_init(), 0);
        EXPECT_FALSE(Connection::service_alive_.load());
        EXPECT_FALSE(scene
                         .loggedStartingWith("init",
                                             "Tray extension not ready yet, will retry on NameOwnerChanged: "
                                             "call_register 1 failed: org.freedesktop.DBus.Error.ServiceUnknown: ")
                         .empty());
        EXPECT_EQ(set_tray_icon(4), -1);  // neither the extension nor a watcher
        EXPECT_FALSE(start_linux_tray_frontend());
        scene.loop->drain();
        EXPECT_EQ(zorv_test::tray_fallback::Updates(), (std::vector<std::string>{"4:hidden"}));

        auto& extension = scene.startExtension();
        ASSERT_TRUE(scene.awaitPosted());
        scene.loop->drain();
        EXPECT_TRUE(Connection::service_alive_.load());
        EXPECT_EQ(extension.calls(), (std::vector<std::string>{"RegisterClient \"" + ActivityName() + "\"",
                                                               "SetIcon 4", "SetVisible True"}));
        EXPECT_EQ(ActivityName().rfind(":1.", 0), 0u);
        EXPECT_EQ(zorv_test::tray_fallback::Updates(), (std::vector<std::string>{"4:hidden", "4:hidden"}));
        EXPECT_EQ(set_tray_icon(3), 0);
    });
}

// The enable command's result decides whether the shell is asked if it has
// loaded the extension; only an empty answer from a unique name records
// the shell as one that needs a new login.
TEST(TraySetup, OnlyAFailedEnableWithInstalledMetadataAsksTheShell) {
    const struct Row {
        const char* name;
        int toolExit;        // -1: no bash on PATH, the command cannot start
        bool metadata;
        const char* answer;  // the shell stand-in's parameters
        bool asked;
        bool recorded;
    } rows[] = {
        {"enabled", 0, true, R"({"info": {}})", false, false},
        {"failed, not loaded", 1, true, R"({"info": {}})", true, true},
        {"failed, loaded", 1, true, R"({"info": {"uuid": "zorvlink-tray@zorvane.ru"}})", true, false},
        {"failed, shell error", 1, true, R"({"error": "org.freedesktop.DBus.Error.Failed"})", true, false},
        {"failed, not installed", 1, false, R"({"info": {}})", false, false},
        {"not started, not loaded", -1, true, R"({"info": {}})", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TRAY_SCENARIO([&](Scene& scene) {
            if (row.toolExit < 0)
                ::setenv("PATH", (std::string(ZORV_TRAY_EXTENSION_DIR) + "/bin").c_str(), 1);
            else
                scene.tool.setExit(row.toolExit);
            if (row.metadata)
                scene.installMetadata();
            ShellExtensions shell(scene.dir.file("shell-calls.log"), row.answer);
            ASSERT_TRUE(shell.started());

            ASSERT_EQ(trayicon_init(), 0);
            EXPECT_EQ(scene.tool.runs().size(), row.toolExit < 0 ? 0u : 1u);
            EXPECT_EQ(scene.logged("init", "GNOME: не удалось включить расширение трея"), row.toolExit == 1);
            EXPECT_EQ(shell.callsOf("GetExtensionInfo"),
                      row.asked ? std::vector<std::string>{"\"zorvlink-tray@zorvane.ru\""} : std::vector<std::string>{});
            const std::string owner = ShellOwner();
            // The log keeps semicolons out of its fields.
            EXPECT_EQ(scene.logged("init", "GNOME не зарегистрировал новое расширение. нужен новый сеанс пользователя"),
                      row.recorded);
            if (row.recorded) {
                EXPECT_EQ(owner.rfind(":1.", 0), 0u) << owner;
                EXPECT_NE(owner, ActivityName());
            } else {
                EXPECT_EQ(owner, "");
            }
        });
    }
}

// A tool that never ends holds the set-up for 10 s at most: then it is killed
// with what it started, reaped, and counts as failed.
TEST(TraySetup, AHungEnableCommandIsKilledAfterTenSeconds) {
    TRAY_SCENARIO([](Scene& scene) {
        scene.tool.setHang(120);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(trayicon_init(), 0);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(took, 9900);
        EXPECT_LT(took, 20000);
        EXPECT_TRUE(scene.logged("init", "GNOME: не удалось включить расширение трея"));
        const std::vector<pid_t> pids = scene.tool.pids();
        ASSERT_EQ(pids.size(), 2u);
        // The tool is reaped: not even a zombie is left. What it started went
        // with it.
        EXPECT_TRUE(zorv_test::tray_link::Eventually(
            [&] { return ::access(("/proc/" + std::to_string(pids[0])).c_str(), F_OK) != 0; }, 2000));
        EXPECT_TRUE(zorv_test::tray_link::Eventually([&] { return !Running(pids[1]); }, 2000));
    });
}

}  // namespace
