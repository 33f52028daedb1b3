// The whole road of "zorvlink connect" with the link's defaults: the fake
// service listens as root in the default socket folder, on a tmpfs mounted in
// a private mount namespace of this test process; the client runs as a user
// would start it (headless_run.h) and is checked from outside: the service's
// journal, the files it leaves, its streams, the lock, a second start and the
// end on SIGTERM.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_service.h"
#include "headless_run.h"
#include "test_support.h"

namespace {

using zorv_test::FakeService;
using zorv_test::read_file;
using zorv_test::headless::Count;
using zorv_test::headless::Eventually;
using zorv_test::headless::Process;
using zorv_test::headless::Tree;

constexpr const char* kSocketDir = "/var/run/zorvlink";
constexpr const char* kSecret = "731946";

std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// A private mount namespace with a tmpfs over /run, so the default socket
// folder is this test's alone. "" when done, else why not.
std::string PrivateRun() {
    if (::geteuid() != 0)
        return "needs root: a private mount namespace with a tmpfs over /run";
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("this machine gives the test no mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        return std::string("cannot mount a private tmpfs over /run: ") + std::strerror(errno);
    if (::mkdir(kSocketDir, 0755) != 0)
        return std::string("cannot make ") + kSocketDir + ": " + std::strerror(errno);
    return "";
}

// Codes of the requests the client sent on any socket, in journal order.
std::vector<int> RequestCodes(const FakeService& service) {
    std::vector<int> out;
    for (const auto& r : service.records("in", ""))
        if (r["socket"] != "srv_cl")
            out.push_back(r["decoded"]["code"]);
    return out;
}

bool Sent(const FakeService& service, int code) {
    for (int c : RequestCodes(service))
        if (c == code)
            return true;
    return false;
}

TEST(StartupRoad, ConnectRunsTheWholeRoadAndEndsOnASignal) {
    const std::string why = PrivateRun();
    if (!why.empty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why;
    Tree tree;
    ASSERT_TRUE(tree.ok()) << "libnss-wrapper is missing";
    FakeService service("", kSocketDir);
    ASSERT_TRUE(service.started());
    tree.env.erase("ZORV_TEST_SERVICE_UID");  // the default: the service runs as root
    tree.env["ZORV_TEST_SECOND_FACTOR"] = "accept";
    tree.env["ZORV_TEST_LOGIN"] = "ivanov@corp";
    tree.env["ZORV_TEST_SECRET"] = kSecret;
    ASSERT_TRUE(service.command("set pki_dir " + std::string(ZORV_CERTS_DIR)));
    ASSERT_TRUE(service.command("hold 3"));
    ASSERT_TRUE(service.command("connect_plan 9:-16:10 0:0:10"));

    Process client(tree, {"connect"});

    // 3 is open: the key agreement, then the authentication type.
    ASSERT_TRUE(service.waitForRecords("in", "connection", 1, "message", 30000)) << client.err();
    const nlohmann::json connect = service.records("in", "connection").front()["decoded"];
    ASSERT_EQ(connect["code"], 3);
    ASSERT_TRUE(service.command("send_pki58 " + std::to_string(connect["profileId"].get<int>())));
    ASSERT_TRUE(service.waitFor([&](const auto&) { return !service.events("pki_check").empty(); }, 30000));
    const nlohmann::json check = service.events("pki_check").front();
    EXPECT_EQ(check["ok"], true) << check.dump();
    const std::string content(64, 'Z');
    ASSERT_TRUE(service.command("send_pki59 mode=detached content=" + zorv_test::hex(content)));
    ASSERT_TRUE(service.waitFor([&](const auto&) {
        for (const auto& r : service.records("in", "srv_cl"))
            if (r["decoded"]["code"] == 59)
                return true;
        return false;
    }));
    for (const auto& r : service.records("in", "srv_cl")) {
        if (r["decoded"]["code"] == 59) {
            EXPECT_EQ(r["decoded"]["verified"], true) << r.dump();
        }
    }
    ASSERT_TRUE(service.command("send 60 0x300"));
    ASSERT_TRUE(service.command("release 3"));

    // -16 → the prompt answers with 37 → the next 3 is granted.
    ASSERT_TRUE(service.waitForRecords("in", "connection", 2, "message", 30000))
        << client.err() << tree.log() << read_file(tree.file("windows.jsonl"));
    ASSERT_TRUE(service.waitForRecords("out", "connection", 2, "message", 30000)) << tree.log();
    ASSERT_TRUE(service.command("send 64 0 5 1"));
    ASSERT_TRUE(Eventually([&] { return Sent(service, 28); })) << client.err();
    ASSERT_TRUE(service.command("send 64 0 40 1"));
    ASSERT_TRUE(Eventually([&] { return Sent(service, 29); })) << client.err();

    std::vector<int> road;
    for (int code : RequestCodes(service))
        if (code == 22 || code == 1 || code == 3 || code == 37 || code == 28 || code == 29)
            if (road.empty() || road.back() != code || code == 3)
                road.push_back(code);
    EXPECT_EQ(road, (std::vector<int>{22, 1, 3, 37, 3, 28, 29})) << ::testing::PrintToString(RequestCodes(service));
    const auto registrations = service.records("in", "", "registration");
    ASSERT_GE(registrations.size(), 3u);
    EXPECT_EQ(registrations[0]["decoded"]["kind"], 0);
    EXPECT_EQ(registrations[0]["decoded"]["peerUid"], 0);
    for (const auto& r : service.records("in", "cl_srv")) {
        if (r["decoded"]["code"] == 37) {
            EXPECT_EQ(r["decoded"]["login"], "ivanov@corp");
        }
    }

    // cfg.ini: one profile per listed certificate, with the ids computed apart.
    const nlohmann::json cfg = nlohmann::json::parse(zorv_test::command_output(
        std::string(ZORV_PYTHON) + " -c " +
        Quote("import json,sys; print(json.dumps(json.load(open(sys.argv[1]))))") + " " +
        Quote(tree.settings() + "/cfg.ini")));
    const nlohmann::json ids = nlohmann::json::parse(zorv_test::command_output(
        std::string(ZORV_PYTHON) + " " + ZORV_HEADLESS_TEST_DIR + "/independent_ids.py " + ZORV_CERTS_DIR + " " +
        ZORV_CERT_FIELDS));
    std::multiset<std::string> stored, expected(ids.begin(), ids.end());
    for (const auto& p : cfg["profiles"])
        stored.insert(p["certificate"]["strUniqId"].get<std::string>());
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(cfg["in_use"], connect["profileId"]);

    // openssl-nss.cnf: 18 LF-terminated lines naming the modules and the database.
    const std::string conf = read_file(tree.home() + "/.pki/openssl-nss.cnf");
    EXPECT_EQ(Count(conf, "\n"), 18u);
    EXPECT_EQ(conf.back(), '\n');
    EXPECT_EQ(conf.find('\r'), std::string::npos);
    EXPECT_NE(conf.find(std::string(ZORV_OSSL_MODULES) + "/pkcs11.so"), std::string::npos) << conf;
    EXPECT_NE(conf.find("libsoftokn3.so"), std::string::npos) << conf;
    EXPECT_NE(conf.find(tree.home() + "/.pki/nssdb"), std::string::npos) << conf;

    // The log, read by python's csv module.
    const nlohmann::json rows = tree.logRows();
    auto logged = [&](const std::string& message) {
        for (const auto& row : rows)
            if (row["message"] == message)
                return true;
        return false;
    };
    EXPECT_TRUE(logged("OK! Succesfully registered!"));
    EXPECT_TRUE(logged("Current QETA connection state is 0"));
    EXPECT_TRUE(logged("Соединён с КЕТА"));
    EXPECT_TRUE(logged("Zorvlink Client started!"));

    // Standard error: the two attempts, each ending OK; the gateway's name is
    // resolved by the first.
    const std::string err = client.err();
    std::vector<std::string> attempts;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Try to connect QETA ", 0) == 0)
            attempts.push_back(line);
    ASSERT_EQ(attempts.size(), 2u) << err;
    const std::string certificate = " with certificate " + connect["cn"].get<std::string>() + " ... OK";
    EXPECT_EQ(attempts[0], "Try to connect QETA 0.0.0.0" + certificate);
    EXPECT_EQ(attempts[1], "Try to connect QETA 10.0.0.1" + certificate);

    // The single-instance lock is held.
    int status = -1;
    zorv_test::command_output("flock -n " + Quote(tree.file("run") + "/zorvlink-gui.lock") + " true", &status);
    EXPECT_NE(status, 0);

    // A second start hands over and ends with 0.
    {
        const size_t before = service.records("in", "cl_srv").size();
        Process second(tree, {"visible"});
        EXPECT_EQ(second.exitCode(), 0) << second.err();
        EXPECT_EQ(second.err(), "Try to register launcher in service...\nOK! Launcher succesfully registered!\n");
        EXPECT_EQ(second.out(), "");
        bool kind2 = false, activation = false;
        for (const auto& r : service.records("in", "cl_srv", "registration"))
            kind2 |= r["decoded"]["kind"] == 2;
        const auto after = service.records("in", "cl_srv");
        for (size_t i = before; i < after.size(); ++i)
            activation |= after[i]["decoded"]["code"] == 40;
        EXPECT_TRUE(kind2);
        EXPECT_TRUE(activation);
    }

    // SIGTERM: unregistering, exit status 1.
    ASSERT_EQ(::kill(client.pid(), SIGTERM), 0);
    EXPECT_EQ(client.exitCode(), 1) << client.err();
    const std::string log = tree.log();
    const size_t caught = log.find("Terminate signal was caught!");
    const size_t untregistering = log.find("Untregistering", caught);
    const size_t untregistered = log.find("Untregistered", untregistering + 1);
    EXPECT_NE(caught, std::string::npos);
    EXPECT_NE(untregistering, std::string::npos);
    EXPECT_NE(untregistered, std::string::npos);
    ASSERT_TRUE(service.waitFor([&](const auto&) {
        for (const auto& e : service.events("unregister"))
            if (e["clientKind"] == 0)
                return true;
        return false;
    }));

    // The secret went to the service only.
    for (const std::string& text : {log, client.err(), client.out(), read_file(tree.settings() + "/cfg.ini"),
                                    read_file(tree.file("windows.jsonl")), read_file(tree.file("tray.jsonl"))})
        EXPECT_EQ(text.find(kSecret), std::string::npos);
}

}  // namespace
