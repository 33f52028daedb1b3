// The client's main from outside: zorvlink_headless started in a tree of its
// own against the fake service; its exit status, standard streams, log, tray
// and window calls. The command-line words in-process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_service.h"
#include "gui_app.h"
#include "gui_context.h"
#include "headless_run.h"
#include "test_support.h"

namespace {

using zorv_test::FakeService;
using zorv_test::read_file;
using zorv_test::headless::Count;
using zorv_test::headless::Eventually;
using zorv_test::headless::Process;
using zorv_test::headless::Tree;

// The two words are looked for in process, through ParseArguments and the global g_GuiContext.
// That global outlives a row and the test itself, so the flags are cleared before each parse and
// once more at the end.
TEST(StartupArguments, OnlyTheExactWordsCountInAnyPositionAndNumber) {
    const struct Row {
        std::vector<std::string> args;
        bool visible, connect;
    } rows[] = {
        {{}, false, false},
        {{"visible"}, true, false},
        {{"connect"}, false, true},
        {{"other", "connect", "x", "visible"}, true, true},
        {{"connect", "connect", "visible", "visible"}, true, true},
        {{"Visible", "connect=1", "CONNECT", " connect", "visible ", "-visible", ""}, false, false},
    };
    for (const Row& row : rows) {
        // Without this, the true that {"visible"} leaves behind could be read as a result of the
        // next row, {"connect"}, which expects visible to be false.
        g_GuiContext.visibleArg = false;
        g_GuiContext.connectArg = false;
        // The first word stands for the program name, as in a real argv; the row's words follow
        // it.
        std::vector<std::string> words = {"zorvlink"};
        words.insert(words.end(), row.args.begin(), row.args.end());
        // These pointers lead into the strings of words, so words must not grow or change until
        // ParseArguments has returned.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        // As for a real main, argv ends with a null pointer that argc does not count: the row of
        // four words gives an argc of 5 and six pointers.
        argv.push_back(nullptr);
        Zorv::App::ParseArguments(int(words.size()), argv.data());
        EXPECT_EQ(g_GuiContext.visibleArg, row.visible) << ::testing::PrintToString(row.args);
        EXPECT_EQ(g_GuiContext.connectArg, row.connect) << ::testing::PrintToString(row.args);
    }
    g_GuiContext.visibleArg = false;
    g_GuiContext.connectArg = false;
}

// Each test gets a tree and a fake service of its own, and starts the client itself, after it has
// prepared files, variables or service commands. What the client did is then read back from the
// tree's log, tray and window records and from the service's journal.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no client is started in a
        // tree or beside a service that is not ready.
        ASSERT_TRUE(tree.ok()) << "libnss-wrapper is missing";
        ASSERT_TRUE(service.started());
        // Leads the client to this fake service. It has to be in the tree's environment before a
        // Process is made from it.
        tree.env["ZORV_TEST_SOCKET_DIR"] = service.socketDir();
    }

    // The log line under that function with that message.
    bool logged(const std::string& function, const std::string& message) const {
        // Both columns are compared whole, so a message that ends in a variable code has to be
        // passed with that code.
        for (const auto& row : tree.logRows())
            if (row["function"] == function && row["message"] == message)
                return true;
        return false;
    }
    bool windowCalled(const std::string& window, const std::string& call) const {
        for (const auto& line : tree.windowCalls())
            if (line["window"] == window && line["call"] == call)
                return true;
        return false;
    }
    // The icons stay in the order they were set: front() is the first one and back() the one
    // showing now. The list is empty until the first icon call, so check that before using either
    // end.
    std::vector<int> icons() const {
        std::vector<int> out;
        for (const auto& line : tree.trayCalls())
            if (line["call"] == "icon")
                out.push_back(line["icon"]);
        return out;
    }
    // Started and linked: the start has logged the filter state.
    bool linked() const { return tree.log().find("Current QETA connection state is ") != std::string::npos; }

    // Members are destroyed in reverse order, the service before the tree; a Process local to a
    // test body is gone before both.
    Tree tree;
    FakeService service;
};

TEST_F(Startup, WithoutPresentationSettingsTheProcessEndsWith253BeforeAnyTrayOrWindowWork) {
    ASSERT_EQ(::unlink((tree.install() + "/zorv.settings.conf").c_str()), 0);
    // Both words are given, so that the empty window and registration records below show the start
    // ending before it acts on either.
    Process client(tree, {"visible", "connect"});
    EXPECT_EQ(client.exitCode(), 253) << client.err();
    EXPECT_TRUE(tree.trayCalls().empty());
    EXPECT_TRUE(tree.windowCalls().empty());
    EXPECT_TRUE(service.records("in", "", "registration").empty());
}

TEST_F(Startup, WithoutAnyCfgIniTheUserFilesFailAndAreReported) {
    ASSERT_EQ(::unlink((tree.install() + "/cfg.ini").c_str()), 0);
    Process client(tree, {});
    EXPECT_EQ(client.exitCode(), 1) << client.err();
    EXPECT_EQ(client.out(), "Error initing user files: -2\n");
    EXPECT_EQ(client.err(), "Зорвлинк: Не удалось инициализировать файлы пользователя (код -2)\n");
    std::vector<nlohmann::json> notes;
    for (const auto& line : tree.trayCalls())
        if (line["call"] == "notify")
            notes.push_back(line);
    // Fatal, because notes[0] is read next; it also holds the failure to a single notification.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["title"], "Зорвлинк");
    EXPECT_EQ(notes[0]["text"],
              "Ошибка чтения файла конфигурации\nНе удалось инициализировать файлы пользователя (код -2)");
    EXPECT_EQ(notes[0]["type"], 1);
    EXPECT_EQ(notes[0]["ms"], 10000);
    EXPECT_TRUE(logged("reportStartupFailure", "Не удалось инициализировать файлы пользователя (код -2)"));
    EXPECT_TRUE(tree.windowCalls().empty());
    // The tray was set up, so it is ended before the process.
    EXPECT_EQ(tree.trayCalls().back()["call"], "shutdown");
}

TEST_F(Startup, ACertificateFailureIsReportedInTheChosenLanguage) {
    // English chosen earlier; a database folder that is a file.
    ASSERT_EQ(::mkdir(tree.settings().c_str(), 0770), 0);
    ASSERT_TRUE(zorv_test::write_file(tree.settings() + "/inteface.conf", R"({"currentSchema": 0, "langID": 1})"));
    // The commands are chained with &&, so "ok" comes out only if the folder was removed and the
    // file written in its place.
    ASSERT_EQ(zorv_test::command_output("rm -rf '" + tree.home() + "/.pki/nssdb' && echo x > '" + tree.home() +
                                        "/.pki/nssdb' && echo ok"),
              "ok\n");
    Process client(tree, {});
    EXPECT_EQ(client.exitCode(), 1) << client.err();
    // NSS's own diagnostics come first; the report is the last line.
    std::string err = client.err();
    const size_t report = err.rfind("Зорвлинк: ");
    ASSERT_NE(report, std::string::npos) << err;
    err = err.substr(report);
    const std::string prefix = "Зорвлинк: Can't get certificates from store or cfg.ini is corrupted. Error #";
    // rfind with position 0 matches only at the start, which makes this a test for the prefix.
    ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
    // The code is the text from the prefix to the next space: "Error #-5 (code -5)" would give
    // "-5". The number is not fixed here, only that it is not 0.
    const std::string code = err.substr(prefix.size(), err.find(' ', prefix.size()) - prefix.size());
    EXPECT_NE(code, "0");
    // Building the whole line again from the code demands the same number in both places and
    // nothing after the line.
    EXPECT_EQ(err, prefix + code + " (code " + code + ")\n");
    EXPECT_TRUE(logged("intiFrontend", "Can't get certificates from store or cfg.ini is corrupted. Error #" + code));
    bool notified = false;
    for (const auto& line : tree.trayCalls())
        notified |= line["call"] == "notify" && line["text"].get<std::string>().find("(code " + code + ")") !=
                                                     std::string::npos;
    EXPECT_TRUE(notified);
}

TEST_F(Startup, WithoutATrayTheMainWindowOpensAtStart) {
    // The tray's own start fails, or its icon cannot be set.
    for (const char* variable : {"ZORV_TEST_TRAY_INIT", "ZORV_TEST_TRAY_ICON"}) {
        SCOPED_TRACE(variable);
        // A new tree for each variable, so the window call of the first run cannot satisfy the
        // second, and the fixture's tree stays unused for the run with a working tray.
        // windowCalled() reads the fixture's tree, hence the loop written out below.
        Tree own;
        ASSERT_TRUE(own.ok());
        own.env["ZORV_TEST_SOCKET_DIR"] = service.socketDir();
        own.env[variable] = "-1";
        Process client(own, {});
        ASSERT_TRUE(Eventually([&] {
            for (const auto& line : own.windowCalls())
                if (line["window"] == "main" && line["call"] == "openFocused")
                    return true;
            return false;
        })) << client.err();
        client.send("quit");
        EXPECT_EQ(client.exitCode(), 0) << client.err();
    }
    // With a tray no window opens without "visible".
    Process client(tree, {});
    ASSERT_TRUE(Eventually([&] { return linked(); })) << client.err();
    client.send("quit");
    EXPECT_EQ(client.exitCode(), 0) << client.err();
    // Looked at only after the process has ended, so a window opened late would be found too.
    EXPECT_FALSE(windowCalled("main", "openFocused"));
    EXPECT_EQ(icons().front(), 0);
}

TEST_F(Startup, AServiceWithoutItsInformationLeavesTheClientUnlinkedAndUnconnected) {
    ASSERT_TRUE(service.command("set info_ok 0"));
    Process client(tree, {"connect"});
    ASSERT_TRUE(Eventually([&] { return tree.log().find("Backend initialization failed: -4") != std::string::npos; }))
        << client.err();
    // The icon is waited for separately, since it may come after the log line; the check for an
    // empty list must stay ahead of back().
    ASSERT_TRUE(Eventually([&] { return !icons().empty() && icons().back() == 4; }));
    client.send("quit");
    EXPECT_EQ(client.exitCode(), 0) << client.err();
    EXPECT_TRUE(logged("initBackend", "Backend initialization failed: -4"));
    // The client was started with "connect", yet no request 3, the connect, may reach the service.
    for (const auto& r : service.records("in", ""))
        EXPECT_NE(r["decoded"]["code"], 3);
    // One registration: the failure -4 is not tried again, unlike the lost service (-3) in the
    // next test.
    EXPECT_EQ(Count(tree.log(), "Try to register in service..."), 1u);
}

TEST_F(Startup, AServiceLostAtTheInformationRequestIsTriedAgainEverySecond) {
    // The service closes on request 22 twice. That gives two lost attempts and a third that links,
    // hence two "lost" lines and three registrations below.
    ASSERT_TRUE(service.command("close_on 22 2"));
    Process client(tree, {});
    ASSERT_TRUE(Eventually([&] { return linked(); })) << client.err();
    // The tray shows the link: the error icon while lost, the disconnected
    // one after it once linked. The end waits for no icon.
    ASSERT_TRUE(Eventually([&] {
        const std::vector<int> shown = icons();
        const auto error = std::find(shown.begin(), shown.end(), 4);
        return error != shown.end() && shown.back() == 0;
    })) << client.err();
    client.send("quit");
    EXPECT_EQ(client.exitCode(), 0) << client.err();

    const auto rows = tree.logRows();
    std::vector<std::string> lost;
    for (const auto& row : rows)
        if (row["message"].get<std::string>().rfind("Backend initialization lost the service", 0) == 0) {
            EXPECT_EQ(row["function"], "InitializeWithServiceRetry");
            lost.push_back(row["message"]);
        }
    EXPECT_EQ(lost, std::vector<std::string>(2, "Backend initialization lost the service: -3, retrying"));
    EXPECT_EQ(Count(tree.log(), "Try to register in service..."), 3u);
    // A second apart: the three registrations of kind 0 on the request socket.
    std::vector<double> at;
    for (const auto& r : service.records("in", "cl_srv", "registration"))
        if (r["decoded"]["kind"] == 0)
            at.push_back(r["time"]);
    ASSERT_EQ(at.size(), 3u);
    // The limit is a little under the second, to allow for jitter in the service's time stamps.
    // Two pauses take about 2 s, so the 6 s below leave room for a slow machine.
    EXPECT_GE(at[1] - at[0], 0.95);
    EXPECT_GE(at[2] - at[1], 0.95);
    EXPECT_LT(at[2] - at[0], 6.0);
    // The error icon while lost, the disconnected one once linked.
    const std::vector<int> shown = icons();
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(std::find(shown.begin(), shown.end(), 4), shown.end());
    EXPECT_EQ(shown.back(), 0);
}

TEST_F(Startup, TheEndOfTheLoopShutsDownUnregistersAndEndsWithZero) {
    Process client(tree, {});
    ASSERT_TRUE(Eventually([&] { return linked(); })) << client.err();
    client.send("quit");
    EXPECT_EQ(client.exitCode(), 0) << client.err();
    // The journal is waited for, as the service may record the unregistering after the client's
    // exit status is already known.
    ASSERT_TRUE(service.waitFor([&](const auto&) { return !service.events("unregister").empty(); }));
    const auto unregister = service.events("unregister").front();
    EXPECT_EQ(unregister["clientKind"], 0);
    EXPECT_EQ(unregister["restZero"], true);
    const auto rows = tree.logRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()["message"], "Client's app close! Bye!");
    EXPECT_EQ(rows.back()["function"], "main");
    // The fallback icon stops with the controller; the tray itself ends last,
    // once.
    std::vector<std::string> ends;
    for (const auto& line : tree.trayCalls())
        if (line["call"] == "fallbackShutdown" || line["call"] == "shutdown")
            ends.push_back(line["call"]);
    // Comparing the whole list checks the order and also that each call came exactly once.
    EXPECT_EQ(ends, (std::vector<std::string>{"fallbackShutdown", "shutdown"}));
    EXPECT_EQ(client.err(), "");
}

// The process ends at once after its end of the loop, whatever the receive,
// housekeeping and wake-watch threads are doing: nothing of what they use is
// destroyed under them (the sanitizer tree reports any use after its end),
// twenty times over a service that talks all the time.
TEST_F(Startup, TwentyStartsAndEndsBesideAChattyServiceEndCleanly) {
    ASSERT_TRUE(service.command("chatter 2 50 0 0"));
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        Process client(tree, {});
        // All cycles share one tree and its log keeps growing, so linked() would be true at once
        // from the second cycle on. The count tells them apart: cycle 5 waits for the sixth line.
        ASSERT_TRUE(Eventually([&] { return Count(tree.log(), "Current QETA connection state is ") > size_t(cycle); }))
            << client.err();
        // Chatter reaches this client before it ends.
        const size_t before = service.events("chatter").size();
        ASSERT_TRUE(service.waitFor([&](const auto&) { return service.events("chatter").size() >= before + 2; }));
        client.send("quit");
        const auto code = client.exitCode();
        EXPECT_EQ(code, 0) << client.err();
        EXPECT_EQ(client.err(), "");
        EXPECT_EQ(Count(tree.log(), "Client's app close! Bye!"), size_t(cycle + 1));
        // A client that ended badly may have left no closing line, and the count would then be
        // wrong in every later cycle as well.
        if (code != 0)
            break;
    }
    ASSERT_TRUE(service.command("chatter off"));
}

}  // namespace
