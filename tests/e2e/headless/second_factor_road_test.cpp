// "zorvlink connect" whose gateway asks for a second factor, answered through
// the client's own prompt controller on the recording host view: unprivileged,
// the fake service in a temporary folder. The service is told the
// authentication type (60), receives the login and the secret (37), and grants
// the next connect (3, stage 0); the login is remembered first in cfg.ini and
// the secret is found nowhere but in the service's record.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_service.h"
#include "headless_run.h"
#include "test_support.h"

namespace {

using zorv_test::FakeService;
using zorv_test::read_file;
using zorv_test::headless::Eventually;
using zorv_test::headless::Process;
using zorv_test::headless::Tree;

constexpr const char* kLogin = "ivanov@corp";
constexpr const char* kSecondFactorSecret = "582046";

// The journal's records as "<dir> <socket> <code>", in order.
std::vector<std::string> Records(const FakeService& service) {
    std::vector<std::string> out;
    for (const auto& line : service.journal())
        if (line.contains("decoded") && line.value("kind", "") == "message")
            out.push_back(line["dir"].get<std::string>() + " " + line["socket"].get<std::string>() + " " +
                          std::to_string(line["decoded"]["code"].get<int>()));
    return out;
}

// The client on `service`, its prompts answered with kLogin and kSecondFactorSecret by a
// user of its own prompt controller.
void AnswerThroughTheController(Tree& tree, const FakeService& service) {
    tree.env["ZORV_TEST_SOCKET_DIR"] = service.socketDir();
    tree.env["ZORV_TEST_SECOND_FACTOR"] = "controller";
    tree.env["ZORV_TEST_LOGIN"] = kLogin;
    tree.env["ZORV_TEST_SECRET"] = kSecondFactorSecret;
}

TEST(SecondFactorRoad, TheControllersAnswerReachesTheServiceAndTheNextConnectIsGranted) {
    Tree tree;
    ASSERT_TRUE(tree.ok()) << "libnss-wrapper is missing";
    FakeService service;
    ASSERT_TRUE(service.started());
    AnswerThroughTheController(tree, service);
    ASSERT_TRUE(service.command("hold 3"));
    ASSERT_TRUE(service.command("connect_plan 9:-16:10 0:0:10"));

    Process client(tree, {"connect"});
    ASSERT_TRUE(service.waitForRecords("in", "connection", 1, "message", 30000)) << client.err();
    ASSERT_TRUE(service.command("send 60 0x300"));
    ASSERT_TRUE(service.command("release 3"));

    // The prompt's answer, then the next connect and its reply.
    ASSERT_TRUE(service.waitForRecords("in", "connection", 2, "message", 30000)) << client.err();
    ASSERT_TRUE(service.waitForRecords("out", "connection", 2, "message", 30000)) << client.err();
    const auto radius = [&] {
        std::vector<nlohmann::json> out;
        for (const auto& r : service.records("in", "cl_srv"))
            if (r["decoded"]["code"] == 37)
                out.push_back(r["decoded"]);
        return out;
    }();
    ASSERT_EQ(radius.size(), 1u);
    EXPECT_EQ(radius[0]["login"], kLogin);
    EXPECT_EQ(radius[0]["secret"], kSecondFactorSecret);
    const auto replies = service.records("out", "connection");
    EXPECT_EQ(replies[1]["decoded"]["stage"], 0);

    const std::vector<std::string> records = Records(service);
    auto at = [&](const std::string& record, size_t from) {
        for (size_t i = from; i < records.size(); ++i)
            if (records[i] == record)
                return i;
        return records.size();
    };
    const size_t sixty = at("out srv_cl 60", 0);
    const size_t answer = at("in cl_srv 37", sixty);
    const size_t connect = at("in connection 3", answer);
    const size_t granted = at("out connection 3", connect);
    EXPECT_LT(granted, records.size()) << ::testing::PrintToString(records);

    // The prompt went through the controller's host view.
    bool shown = false, closed = false;
    for (const auto& line : tree.windowCalls()) {
        shown |= line["call"] == "show_second_factor" && line["args"][0] == "2";
        closed |= line["call"] == "close_second_factor";
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(closed);

    client.send("quit");
    EXPECT_EQ(client.exitCode(), 0) << client.err();

    // Remembered first, read back by python's json module.
    const nlohmann::json cfg = nlohmann::json::parse(zorv_test::command_output(
        std::string(ZORV_PYTHON) + " -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))))' '" +
        tree.settings() + "/cfg.ini'"));
    bool first = false;
    for (const auto& p : cfg["profiles"])
        if (p["id"] == cfg["in_use"])
            first = !p["userNames"].empty() && p["userNames"][0] == kLogin;
    EXPECT_TRUE(first) << cfg.dump();

    // The secret went to the service only.
    for (const std::string& text : {tree.log(), client.err(), client.out(), read_file(tree.settings() + "/cfg.ini"),
                                    read_file(tree.file("windows.jsonl")), read_file(tree.file("tray.jsonl"))})
        EXPECT_EQ(text.find(kSecondFactorSecret), std::string::npos);
    int status = -1;
    EXPECT_EQ(zorv_test::command_output("grep -rl -F -e '" + std::string(kSecondFactorSecret) +
                                            "' '" + tree.dir().path() + "'",
                                        &status),
              "");
}

}  // namespace

namespace {

// The demo gateway of the fake service (second_factor, radius_accept): the
// code is checked against the accepted pattern; an accepted one lets the next
// connect through, and the service says "connecting" (64, level 5) and, after
// the client's tunnel settings (28), "connected" (64, level 100).
struct DemoCase {
    const char* name;
    const char* accepted;  // radius_accept's pattern
    bool granted;
};

class DemoGatewayRoad : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoGatewayRoad, TheCodeDecidesWhetherTheNextConnectIsGranted) {
    Tree tree;
    ASSERT_TRUE(tree.ok()) << "libnss-wrapper is missing";
    FakeService service;
    ASSERT_TRUE(service.started());
    AnswerThroughTheController(tree, service);
    ASSERT_TRUE(service.command("second_factor 0x300"));
    ASSERT_TRUE(service.command(std::string("radius_accept ") + GetParam().accepted));

    Process client(tree, {"connect"});
    ASSERT_TRUE(service.waitForRecords("in", "cl_srv", 1, "message", 30000)) << client.err();
    const auto answered37 = [&] {
        for (const auto& r : service.records("out", "cl_srv"))
            if (r["decoded"]["code"] == 37)
                return true;
        return false;
    };
    ASSERT_TRUE(Eventually(answered37, 30000)) << client.err();

    const auto sent = [&](const std::string& dir, const std::string& socket, int code, int ret2) {
        for (const auto& r : service.records(dir, socket))
            if (r["decoded"]["code"] == code && (ret2 < 0 || r["decoded"]["Ret2"] == ret2))
                return true;
        return false;
    };
    if (GetParam().granted) {
        ASSERT_TRUE(Eventually([&] { return sent("in", "cl_srv", 29, -1); }, 30000)) << client.err();
        EXPECT_TRUE(sent("out", "srv_cl", 64, 5));
        EXPECT_TRUE(sent("in", "cl_srv", 28, -1));
        EXPECT_TRUE(sent("out", "srv_cl", 64, 100));
        const auto replies = service.records("out", "connection");
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0]["decoded"]["stage"], 9);
        EXPECT_EQ(replies[0]["decoded"]["error"], uint32_t(-16));
        EXPECT_EQ(replies[1]["decoded"]["stage"], 0);
        EXPECT_EQ(replies[1]["decoded"]["filterState"], 7);
    } else {
        // Refused: the prompt stays with its error, no second connect.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(service.records("in", "connection").size(), 1u);
        EXPECT_FALSE(sent("out", "srv_cl", 64, -1));
    }
    bool refused = false;
    for (const auto& r : service.records("out", "cl_srv"))
        refused |= r["decoded"]["code"] == 37 && r["decoded"]["Ret1"] != 0;
    EXPECT_EQ(refused, !GetParam().granted);

    client.send("quit");
    EXPECT_EQ(client.exitCode(), 0) << client.err();
}

INSTANTIATE_TEST_SUITE_P(Codes, DemoGatewayRoad,
                         ::testing::Values(DemoCase{"AnySixDigits", "[0-9]{6}", true},
                                           DemoCase{"FiveDigitsOnly", "[0-9]{5}", false},
                                           DemoCase{"AnotherCode", "111111", false}),
                         [](const ::testing::TestParamInfo<DemoCase>& info) { return std::string(info.param.name); });

}  // namespace
