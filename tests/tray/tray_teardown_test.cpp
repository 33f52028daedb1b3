// The end of the tray link: what is said to the extension, the connections
// closed, a second end that does nothing, and a bus that goes away under the
// signal thread.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "trayicon/trayicon_linux.h"
#include "trayicon/trayicon_linux_link.h"
#include "tray_scenario.h"

extern char** environ;

namespace {

using Zorv::DBUS::Connection;
using zorv_test::tray_link::Eventually;
using zorv_test::tray_link::Scene;
using zorv_test::tray_link::ThreadCount;

struct ClientNames {
    std::string shared, signal, activity;
};

// Whether a stream socket at `path` takes connections: the daemon makes the
// file when it binds and listens only a moment later.
bool Listening(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

ClientNames Names() {
    return {dbus_bus_get_unique_name(Connection::self_->shared_conn_),
            dbus_bus_get_unique_name(Connection::self_->signal_conn_),
            dbus_bus_get_unique_name(Connection::self_->activity_conn_)};
}

TEST(TrayTeardown, WithoutTheExtensionNothingIsSaidAndTheConnectionsClose) {
    TRAY_SCENARIO([](Scene& scene) {
        ASSERT_EQ(trayicon_init(), 0);
        const ClientNames names = Names();
        EXPECT_TRUE(scene.peer.nameHasOwner(names.signal));
        trayicon_shutdown();
        // A call would have failed against the missing name and been logged.
        EXPECT_EQ(scene.loggedStartingWith("~Connection", ""), "");
        EXPECT_TRUE(scene.peer.awaitOwner(names.signal, false));
        EXPECT_TRUE(scene.peer.awaitOwner(names.activity, false));
    });
}

TEST(TrayTeardown, AfterAFailedRegistrationAPresentExtensionIsStillToldAndASecondEndDoesNothing) {
    TRAY_SCENARIO([](Scene& scene) {
        auto& extension = scene.startExtension(R"({"errors": {"RegisterClient": ["org.example.Error.Busy", "busy"]}})");
        ASSERT_EQ(trayicon_init(), 0);
        EXPECT_FALSE(Connection::service_alive_.load());
        const ClientNames names = Names();
        trayicon_shutdown();
        EXPECT_EQ(extension.callsOf("SetVisible"), std::vector<std::string>{"False"});
        EXPECT_EQ(extension.callsOf("UnregisterClient"), std::vector<std::string>{"\"" + names.activity + "\""});
        EXPECT_TRUE(scene.peer.awaitOwner(names.signal, false));
        EXPECT_TRUE(scene.peer.awaitOwner(names.activity, false));

        trayicon_shutdown();
        // Later tray calls find the link ended: nothing reaches the extension.
        EXPECT_EQ(set_tray_icon(3), -1);
        activate_application(true);
        EXPECT_EQ(extension.calls().size(), 3u);
    });
}

TEST(TrayTeardown, FailuresAtTheEndAreLoggedAndTheEndGoesOn) {
    TRAY_SCENARIO([](Scene& scene) {
        auto& extension = scene.startExtension();
        ASSERT_EQ(trayicon_init(), 0);
        ASSERT_TRUE(extension.script("SetVisible", "org.example.Error.Hidden", "no", 0));
        ASSERT_TRUE(extension.script("UnregisterClient", "org.example.Error.Gone", "away", 0));
        trayicon_shutdown();
        EXPECT_TRUE(scene.logged("~Connection", "Hide icon error: SetVisible failed: org.example.Error.Hidden: no"));
        EXPECT_TRUE(
            scene.logged("~Connection", "Unregister error: call_register 0 failed: org.example.Error.Gone: away"));
    });
}

// A bus daemon of the scenario's own, killed under the running link: the
// signal thread logs once and ends within a second; the process goes on.
TEST(TrayTeardown, TheSignalThreadEndsOnceTheBusIsGone) {
    pid_t daemon = -1;
    zorv_test::TempDir busDir;
    TRAY_SCENARIO(
        [&](Scene& scene) {
            ASSERT_GT(daemon, 0);
            // A failed step below must not leave the daemon holding the
            // test's output open.
            struct Reaper {
                pid_t& pid;
                ~Reaper() {
                    if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                        ::kill(pid, SIGKILL);
                        ::waitpid(pid, nullptr, 0);
                    }
                }
            } reaper{daemon};
            const int before = ThreadCount();
            ASSERT_EQ(trayicon_init(), 0);
            ASSERT_EQ(ThreadCount(), before + 1);
            // The signal thread is reading: its rules are on the bus.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));

            ::kill(daemon, SIGKILL);
            ::waitpid(daemon, nullptr, 0);
            const auto killed = std::chrono::steady_clock::now();
            const std::string closed = "Tray signal connection closed, tray signals are no longer read";
            ASSERT_TRUE(Eventually([&] { return ThreadCount() == before; }, 1000));
            EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(scene.countLogged("pump_clicked_signals", closed), 1u);
            // The tray answers as a link without anything on it.
            EXPECT_EQ(set_tray_icon(0), -1);
        },
        // A bus daemon of the scenario's own, before anything uses the bus.
        [&] {
            const std::string socket = busDir.file("bus");
            const std::vector<std::string> words = {"dbus-daemon", "--session", "--nofork",
                                                    "--address=unix:path=" + socket};
            std::vector<char*> argv = zorv_test::exec_args(words);
            if (posix_spawnp(&daemon, "dbus-daemon", nullptr, nullptr, argv.data(), environ) != 0)
                daemon = -1;
            if (daemon > 0 && !Eventually([&] { return Listening(socket); })) {
                ::kill(daemon, SIGKILL);
                ::waitpid(daemon, nullptr, 0);
                daemon = -1;
            }
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
        });
}

}  // namespace
