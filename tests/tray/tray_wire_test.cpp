// What the tray link puts on the bus, as dbus-monitor sees it: the signature
// of every call and the two match rules byte for byte; and the window calls'
// bound against an extension that answers late.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>

#include "trayicon/trayicon_linux.h"
#include "trayicon/trayicon_linux_link.h"
#include "tray_scenario.h"

// Watches the tray link from outside its process. A dbus-monitor child records the session bus
// into a file, MethodCalls turns that text back into senders, members and signatures, and the
// first test compares them with exact ordered lists, while the scene's extension supplies the
// argument values. The monitor has to be ready before trayicon_init, or the first calls would be
// missing from its file. The other two tests need no monitor: one reads window titles back from
// the extension, the other times window calls against delayed replies.
extern char** environ;

namespace {

using Zorv::DBUS::Connection;
using zorv_test::tray_extension::ShellExtensions;
using zorv_test::tray_link::Eventually;
using zorv_test::tray_link::Scene;

// dbus-monitor on the session bus, writing to a file.
class Monitor {
public:
    explicit Monitor(const std::string& out) : out_(out) {
        char program[] = "dbus-monitor";
        char session[] = "--session";
        char* const argv[] = {program, session, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawnp returns an error number and may leave the pid unspecified on failure, so it
        // is reset to -1, the value that ready() and the destructor test for.
        if (posix_spawnp(&pid_, program, &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Monitor() {
        // The guard matters: kill with pid -1 would signal every process the user may signal. The
        // waitpid after it keeps the ended child from staying a zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The monitor has started watching (it reports its own name first).
    bool ready() const {
        // A monitor that failed to spawn gives false at once, without polling the file.
        return pid_ > 0 && Eventually([&] { return !zorv_test::read_file(out_).empty(); });
    }
    std::string text() const { return zorv_test::read_file(out_); }

private:
    std::string out_;
    pid_t pid_ = -1;
};

// One recorded method call. The signature has one letter per top-level argument; strings keeps the
// values of string arguments only.
struct Call {
    std::string sender, member, signature;
    std::vector<std::string> strings;
};

// The method calls of dbus-monitor's text, with their signatures rebuilt from
// the typed argument lines.
std::vector<Call> MethodCalls(const std::string& text) {
    std::vector<Call> calls;
    std::istringstream in(text);
    bool inCall = false;
    for (std::string line; std::getline(in, line);) {
        // A header line opens a new call; the argument lines that follow it are added to the last
        // element of calls.
        if (line.rfind("method call ", 0) == 0) {
            Call call;
            // " sender=" is 8 characters and "member=" is 7, hence the offsets. The sender ends at
            // the next space, while the member is the last field and takes the rest: "sender=:1.7
            // -> ... member=SetIcon" gives ":1.7" and "SetIcon".
            const size_t sender = line.find(" sender=");
            call.sender = line.substr(sender + 8, line.find(' ', sender + 8) - sender - 8);
            const size_t member = line.find("member=");
            call.member = line.substr(member + 7);
            calls.push_back(call);
            inCall = true;
            continue;
        }
        // An unindented line starts another kind of message, such as a signal or a reply. Closing
        // the call here keeps that message's arguments out of the previous call's signature.
        if (line.empty() || line[0] != ' ') {
            inCall = false;
            continue;
        }
        // Exactly three spaces mark a top-level argument; a fourth means the contents of a
        // container, which are skipped. Reading line[3] is valid even for a line of three
        // characters, where it yields the terminating null.
        if (!inCall || line.rfind("   ", 0) != 0 || line[3] == ' ')
            continue;
        // A type outside the table becomes '?', so an unexpected argument breaks the comparison
        // instead of vanishing. The lines "   int32 5" and "   string "x"" together give "is".
        static const std::map<std::string, char> codes = {{"string", 's'}, {"int32", 'i'}, {"boolean", 'b'}};
        const std::string type = line.substr(3, line.find(' ', 3) - 3);
        const auto code = codes.find(type);
        calls.back().signature += code != codes.end() ? code->second : '?';
        if (type == "string") {
            // Cutting from the first quote to the last keeps any quotes inside the value.
            const size_t open = line.find('"');
            calls.back().strings.push_back(line.substr(open + 1, line.rfind('"') - open - 1));
        }
    }
    return calls;
}

TEST(TrayWire, EveryCallCarriesItsSignatureAndTheMatchRulesAreExact) {
    TRAY_SCENARIO([](Scene& scene) {
        Monitor monitor(scene.dir.file("monitor.txt"));
        ASSERT_TRUE(monitor.ready());
        scene.tool.setExit(1);
        scene.installMetadata();
        ShellExtensions shell(scene.dir.file("shell-calls.log"), R"({"info": {}})");
        auto& extension = scene.startExtension();

        ASSERT_EQ(trayicon_init(), 0);
        ASSERT_TRUE(Connection::service_alive_.load());
        // The unique names are read while the link is up, because shutdown closes the connections.
        // They are how the monitor's text is later split between the link's two connections.
        const std::string client = dbus_bus_get_unique_name(Connection::self_->shared_conn_);
        const std::string signals = dbus_bus_get_unique_name(Connection::self_->signal_conn_);
        activate_window("Settings");
        activate_window(nullptr);
        prepare_window_at_tray(false);
        prepare_window_at_tray(true);
        activate_application(true);
        // Waits until this call has reached the extension before the flag below is cleared.
        ASSERT_TRUE(extension.awaitCalls("ActivateApplication", 1));
        // The extension no longer holds the icon: the window calls stay at home.
        Connection::service_alive_ = false;
        activate_application(false);
        trayicon_shutdown();
        ASSERT_TRUE(extension.awaitCalls("UnregisterClient", 1));
        // The monitor is a separate process and may write later than the extension receives.
        // UnregisterClient is the last call expected, so once it shows up the earlier ones are in
        // the file too.
        ASSERT_TRUE(Eventually([&] { return monitor.text().find("member=UnregisterClient") != std::string::npos; }));

        std::vector<std::string> seen;
        std::vector<std::string> rules;
        for (const Call& call : MethodCalls(monitor.text())) {
            // Hello and NameHasOwner are addressed to the bus daemon, not the extension, so they
            // are left out of the list.
            if (call.sender == client && call.member != "NameHasOwner" && call.member != "Hello")
                seen.push_back(call.member + "(" + call.signature + ")");
            if (call.sender == signals && call.member == "AddMatch")
                rules.insert(rules.end(), call.strings.begin(), call.strings.end());
        }
        // A null title drops the string argument, so ActivateWindow appears as (is) and then (i).
        // The flag of prepare_window_at_tray picks the member: false sends PrepareWindowAtTray,
        // true PrepareTrayMenu. ActivateApplication appears once although it was invoked twice,
        // and the second SetVisible comes from shutdown.
        EXPECT_EQ(seen, (std::vector<std::string>{
                            "GetExtensionInfo(s)", "RegisterClient(s)", "SetIcon(i)", "SetVisible(b)",
                            "ActivateWindow(is)", "ActivateWindow(i)", "PrepareWindowAtTray(i)", "PrepareTrayMenu(i)",
                            "ActivateApplication(ib)", "SetVisible(b)", "UnregisterClient(s)"}));
        EXPECT_EQ(rules, (std::vector<std::string>{
                             "type='signal',sender='ru.zorvane.zorvlinkservice',interface='ru.zorvane.zorvlinkservice',"
                             "member='Clicked',path='/ru/zorvane/zorvlinkservice'",
                             "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                             "member='NameOwnerChanged'"}));
        // What the extension got, with the values.
        const std::string pid = std::to_string(::getpid());
        EXPECT_EQ(extension.callsOf("ActivateWindow"), (std::vector<std::string>{pid + " \"Settings\"", pid}));
        EXPECT_EQ(extension.callsOf("PrepareWindowAtTray"), std::vector<std::string>{pid});
        EXPECT_EQ(extension.callsOf("PrepareTrayMenu"), std::vector<std::string>{pid});
        EXPECT_EQ(extension.callsOf("ActivateApplication"), std::vector<std::string>{pid + " True"});
        // True is sent during init and False during shutdown, the latter even though
        // service_alive_ was already cleared.
        EXPECT_EQ(extension.callsOf("SetVisible"), (std::vector<std::string>{"True", "False"}));
    });
}

// The settings window asks for itself by its title in the language of the moment: the title
// reaches the extension as sent, Cyrillic included.
TEST(TrayWire, ActivateWindowCarriesTheTitleInEitherLanguage) {
    TRAY_SCENARIO([](Scene& scene) {
        auto& extension = scene.startExtension();
        ASSERT_EQ(trayicon_init(), 0);
        ASSERT_TRUE(Connection::service_alive_.load());
        activate_window("Настройки");
        activate_window("Settings");
        ASSERT_TRUE(extension.awaitCalls("ActivateWindow", 2));
        const std::string pid = std::to_string(::getpid());
        EXPECT_EQ(extension.callsOf("ActivateWindow"),
                  (std::vector<std::string>{pid + " \"Настройки\"", pid + " \"Settings\""}));
        trayicon_shutdown();
        EXPECT_TRUE(extension.awaitCalls("UnregisterClient", 1));
    });
}

// An extension that answers the window calls after 2 s holds no caller longer
// than the 500 ms bound.
TEST(TrayWire, WindowCallsReturnWithinTheirBoundAgainstASlowExtension) {
    TRAY_SCENARIO([](Scene& scene) {
        auto& extension = scene.startExtension(
            R"({"delays": {"ActivateWindow": 2000, "PrepareTrayMenu": 2000, "ActivateApplication": 2000}})");
        ASSERT_EQ(trayicon_init(), 0);
        ASSERT_TRUE(Connection::service_alive_.load());
        // Each entry leads to a different delayed member; prepare_window_at_tray(true) is the one
        // that reaches PrepareTrayMenu.
        const std::vector<std::function<void()>> calls = {
            [] { activate_window("Settings"); },
            [] { prepare_window_at_tray(true); },
            [] { activate_application(false); },
        };
        for (const auto& call : calls) {
            const auto start = std::chrono::steady_clock::now();
            call();
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count();
            // The lower limit shows that the call really waited for a reply, with 50 ms of slack
            // under the bound. The upper one allows for a loaded machine yet stays below the 2000
            // ms delay, so a caller that waited for the answer would fail.
            EXPECT_GE(took, 450);
            EXPECT_LT(took, 1500);
        }
        // Giving up on the reply does not withdraw the call: the extension still receives it.
        EXPECT_TRUE(extension.awaitCalls("ActivateApplication", 1));
    });
}

}  // namespace
