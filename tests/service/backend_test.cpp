// The link's start and stop in the backend driver, a process of its own,
// against the fake service: what the start stores, the retry after a lost
// service, and the termination signals with their exit statuses, the
// unregistering and the watchdog.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver_process.h"
#include "fake_service.h"
#include "test_support.h"

namespace {

using zorv_test::DriverProcess;
using zorv_test::FakeService;
using zorv_test::FromHex;
using zorv_test::TempDir;


// The pipes among the descriptors above 2 of a process: "pipe:[inode]" and
// the descriptor's flags.
std::map<std::string, unsigned long> Pipes(const std::string& process) {
    std::map<std::string, unsigned long> out;
    const std::string base = "/proc/" + process;
    DIR* dir = ::opendir((base + "/fd").c_str());
    if (dir == nullptr)
        return out;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (std::atoi(entry->d_name) <= 2)
            continue;
        char target[256] = {};
        if (::readlink((base + "/fd/" + entry->d_name).c_str(), target, sizeof target - 1) <= 0 ||
            std::string(target).rfind("pipe:", 0) != 0)
            continue;
        std::istringstream info(zorv_test::read_file(base + "/fdinfo/" + entry->d_name));
        for (std::string key, value; info >> key >> value;) {
            if (key == "flags:")
                out[std::string(target) + "#" + entry->d_name] = std::stoul(value, nullptr, 8);
        }
    }
    ::closedir(dir);
    return out;
}

// Whether each pipe the driver made itself (not one it inherited from the
// test's own surroundings) is close-on-exec.
std::vector<bool> OwnPipesCloseOnExec(pid_t pid) {
    std::set<std::string> inherited;
    for (const auto& [name, flags] : Pipes("self"))
        inherited.insert(name.substr(0, name.find('#')));
    std::vector<bool> out;
    for (const auto& [name, flags] : Pipes(std::to_string(pid)))
        if (!inherited.count(name.substr(0, name.find('#'))))
            out.push_back((flags & O_CLOEXEC) != 0);
    return out;
}

// What the driver reports after its start.
struct StartReport {
    int result = 1;
    int filterState = -1;
    std::string versionText;
    std::string installDir;
};

class BackendDriver : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service_.started()); }

    std::unique_ptr<DriverProcess> Start(const std::string& socketDir, bool initAtOnce = false) {
        std::vector<std::string> args = {"backend",         "--socket-dir",    socketDir,
                                         "--uid",           std::to_string(::geteuid()),
                                         "--log-dir",       logDir_.path(),    "--register-wait",
                                         "100",             "--retry-wait",    "100"};
        if (initAtOnce)
            args.push_back("--init");
        auto driver = std::make_unique<DriverProcess>(args);
        EXPECT_TRUE(driver->started());
        EXPECT_TRUE(driver->line("ready"));
        return driver;
    }

    static StartReport Init(DriverProcess& driver) {
        StartReport report;
        EXPECT_TRUE(driver.send("init"));
        const auto line = driver.line("init ");
        EXPECT_TRUE(line) << driver.err();
        if (!line)
            return report;
        const auto w = zorv_test::words(*line);
        EXPECT_EQ(w.size(), 5u) << *line;
        if (w.size() != 5)
            return report;
        report.result = std::stoi(w[1]);
        report.filterState = std::stoi(w[2]);
        report.versionText = FromHex(w[3]);
        report.installDir = FromHex(w[4]);
        return report;
    }

    std::string log() const { return zorv_test::read_file(logDir_.file("ClientLog.csv")); }

    bool logHasInOrder(const std::vector<std::string>& lines) const {
        const std::string text = log();
        size_t at = 0;
        for (const std::string& line : lines) {
            at = text.find(line, at);
            if (at == std::string::npos)
                return false;
        }
        return true;
    }

    bool waitForLog(const std::string& line, int timeout_ms = 10000) const {
        const uint64_t deadline = zorv_test::monotonic_ms() + uint64_t(timeout_ms);
        while (log().find(line) == std::string::npos) {
            if (zorv_test::monotonic_ms() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    TempDir logDir_;
    FakeService service_;
};

TEST_F(BackendDriver, StartStoresTheServiceInformationAndTheFilterStateAndShutdownUnregisters) {
    ASSERT_TRUE(service_.command("set filter_state 7"));
    ASSERT_TRUE(service_.command("set install_dir /opt/zorv-service"));
    ASSERT_TRUE(service_.command("set version_text 2.1.7"));
    auto driver = Start(service_.socketDir());
    const StartReport report = Init(*driver);
    EXPECT_EQ(report.result, 0);
    EXPECT_EQ(report.filterState, 7);
    EXPECT_EQ(report.versionText, "2.1.7");
    EXPECT_EQ(report.installDir, "/opt/zorv-service");
    EXPECT_TRUE(logHasInOrder({"Try to register in service...", "OK! Succesfully registered!",
                               "GUI SRV messages handler created", "Current QETA connection state is 7"}))
        << log();
    // The termination handling's pipe is not handed to programs.
    const std::vector<bool> pipes = OwnPipesCloseOnExec(driver->pid());
    EXPECT_EQ(pipes, std::vector<bool>(2, true));

    // 22, then 1 in the same record: the filter-state request carries the
    // information reply's payload.
    const auto in = service_.records("in", "cl_srv");
    const auto out = service_.records("out", "cl_srv");
    ASSERT_EQ(in.size(), 2u);
    ASSERT_GE(out.size(), 1u);
    EXPECT_EQ(in[0]["decoded"]["code"], 22);
    EXPECT_EQ(in[1]["decoded"]["code"], 1);
    const auto request = FakeService::bytes(in[1]);
    const auto reply = FakeService::bytes(out[0]);
    ASSERT_EQ(request.size(), reply.size());
    EXPECT_TRUE(std::equal(request.begin() + 20, request.end(), reply.begin() + 20));

    ASSERT_TRUE(driver->send("shutdown"));
    ASSERT_TRUE(driver->line("shutdown"));
    ASSERT_TRUE(service_.waitFor([&](const auto&) { return !service_.events("unregister").empty(); }));
    const auto unregister = service_.events("unregister");
    ASSERT_EQ(unregister.size(), 1u);
    EXPECT_EQ(unregister[0]["clientKind"], 0);
    EXPECT_EQ(unregister[0]["clientId"], 1);
    EXPECT_EQ(unregister[0]["restZero"], true);
    ASSERT_TRUE(driver->send("quit"));
    const auto status = driver->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(BackendDriver, TextsThatFillTheirWholeFieldsAreCutBeforeTheirWidthAndTerminated) {
    ASSERT_TRUE(service_.command("full_texts on"));
    ASSERT_TRUE(service_.command("set version_text " + std::string(40, 'V')));
    const std::string longDir = "/" + std::string(299, 'd');
    ASSERT_TRUE(service_.command("set install_dir " + longDir));
    auto driver = Start(service_.socketDir());
    const StartReport report = Init(*driver);
    EXPECT_EQ(report.result, 0);
    EXPECT_EQ(report.versionText, std::string(31, 'V'));
    EXPECT_EQ(report.installDir, longDir.substr(0, 259));
}

TEST_F(BackendDriver, AServiceLostAfterRegisteringIsStartedAgain) {
    ASSERT_TRUE(service_.command("close_on 22 1"));
    auto driver = Start(service_.socketDir());
    const StartReport report = Init(*driver);
    EXPECT_EQ(report.result, 0);
    EXPECT_TRUE(logHasInOrder({"Can't connect to Service!", "; InitializeWithServiceRetry; ",
                               "Backend initialization lost the service: -3, retrying",
                               "Current QETA connection state is 0"}))
        << log();
    EXPECT_EQ(service_.records("in", "", "registration").size(), 6u);
}

struct SignalCase {
    const char* name;
    int signal;
};

class BackendSignals : public BackendDriver, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(BackendSignals, AfterTheStartASignalUnregistersAndEndsWithStatusOne) {
    auto driver = Start(service_.socketDir());
    ASSERT_EQ(Init(*driver).result, 0);
    ASSERT_EQ(::kill(driver->pid(), GetParam().signal), 0);
    const auto status = driver->wait();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_TRUE(logHasInOrder({"Terminate signal was caught!", "Untregistering", "Untregistered"})) << log();
    ASSERT_TRUE(service_.waitFor([&](const auto&) { return !service_.events("unregister").empty(); }));
    const auto unregister = service_.events("unregister");
    EXPECT_EQ(unregister[0]["clientKind"], 0);
    EXPECT_EQ(unregister[0]["restZero"], true);
}

INSTANTIATE_TEST_SUITE_P(Each, BackendSignals,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"Quit", SIGQUIT}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

// SIGQUIT is left out here: its default action dumps core.
TEST_F(BackendDriver, BeforeTheStartHasSucceededASignalKeepsItsDefaultAction) {
    TempDir nowhere;  // no service listens here
    for (int signal : {SIGINT, SIGTERM}) {
        auto driver = Start(nowhere.path(), true);
        ASSERT_TRUE(waitForLog("Connect client-server socket failed: "));
        ASSERT_EQ(::kill(driver->pid(), signal), 0);
        const auto status = driver->wait();
        ASSERT_TRUE(status);
        ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
        EXPECT_EQ(WTERMSIG(*status), signal);
    }
    EXPECT_EQ(log().find("Terminate signal was caught!"), std::string::npos);
}

TEST_F(BackendDriver, AnUnregisteringThatCannotTakeTheSendLockIsCutOffByTheWatchdog) {
    ASSERT_TRUE(service_.command("no_answer 41"));
    auto driver = Start(service_.socketDir());
    ASSERT_EQ(Init(*driver).result, 0);
    // An exchange the service never answers keeps the send lock.
    ASSERT_TRUE(driver->send("send 41"));
    ASSERT_TRUE(service_.waitFor([&](const auto&) {
        for (const auto& r : service_.records("in", "cl_srv"))
            if (r["decoded"]["code"] == 41)
                return true;
        return false;
    }));
    const uint64_t signalled = zorv_test::monotonic_ms();
    ASSERT_EQ(::kill(driver->pid(), SIGTERM), 0);
    // Later signals neither end the process early nor stretch the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ::kill(driver->pid(), SIGINT);
    const auto status = driver->wait(30000);
    const uint64_t ended = zorv_test::monotonic_ms();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_GE(ended - signalled, 8900u);
    EXPECT_TRUE(logHasInOrder({"Terminate signal was caught!", "Untregistering"})) << log();
    EXPECT_EQ(log().find("Untregistered"), std::string::npos);
    EXPECT_TRUE(service_.events("unregister").empty());
}

// The whole road with the link's defaults: a private mount of a tmpfs over
// /run holds the default socket folder, where the fake service listens as
// root; the driver registers there with the default uid 0, reads 22 and 1,
// takes SIGTERM, unregisters and ends with status 1.
TEST(BackendAsRoot, DefaultSocketFolderAndServiceUidEndToEnd) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: a private mount namespace with a tmpfs over /run";
    if (zorv_test::command_output("command -v unshare").empty())
        GTEST_SKIP() << "unshare (util-linux) is missing";
    TempDir dir;
    const std::string script = dir.file("road.sh");
    zorv_test::write_file(script, R"(set -e
dir=$1 driver=$2 python=$3 fake=$4
mount -t tmpfs tmpfs /run
mkdir -p /var/run/zorvlink
mkfifo "$dir/hold"
exec 3<>"$dir/hold"
"$python" -S "$fake" --dir /var/run/zorvlink --journal "$dir/journal.jsonl" <&3 >/dev/null &
fake=$!
n=0
until [ -S /var/run/zorvlink/zorvlink_connection_ipc.socket ]; do
  n=$((n + 1)); [ $n -lt 400 ] || { echo "no service"; kill $fake; exit 3; }
  sleep 0.05
done
"$driver" backend --log-dir "$dir" --init <&3 >"$dir/out" &
client=$!
n=0
until grep -qs '^init ' "$dir/out"; do
  n=$((n + 1)); [ $n -lt 400 ] || { echo "no start"; kill $client $fake; exit 4; }
  sleep 0.05
done
head -n 2 "$dir/out" | tail -n 1
kill -TERM $client
set +e
wait $client
echo "status $?"
n=0
until grep -qs '"event": "unregister"' "$dir/journal.jsonl"; do
  n=$((n + 1)); [ $n -lt 400 ] || break
  sleep 0.05
done
kill $fake
wait $fake
exit 0
)");
    int rc = -1;
    const std::string out = zorv_test::command_output(
        "unshare -m --propagation private sh " + script + " " + dir.path() + " " + DriverProcess::program() + " " +
            ZORV_PYTHON + " " + ZORV_FAKE_SERVICE_SCRIPT + " 2>&1",
        &rc);
    ASSERT_EQ(rc, 0) << out;
    std::istringstream lines(out);
    std::string initLine, statusLine;
    std::getline(lines, initLine);
    std::getline(lines, statusLine);
    const auto w = zorv_test::words(initLine);
    ASSERT_EQ(w.size(), 5u) << out;
    EXPECT_EQ(w[1], "0");
    EXPECT_EQ(FromHex(w[4]), "/opt/zorvlink");
    EXPECT_EQ(statusLine, "status 1") << out;

    const std::string log = zorv_test::read_file(dir.file("ClientLog.csv"));
    EXPECT_NE(log.find("Current QETA connection state is 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Untregistered"), std::string::npos) << log;
    const std::string journal = zorv_test::read_file(dir.file("journal.jsonl"));
    EXPECT_NE(journal.find("\"event\": \"unregister\""), std::string::npos) << journal;
    EXPECT_NE(journal.find("\"peerUid\": 0"), std::string::npos);
}

}  // namespace
