// The second-factor popup next to the tray, as a user meets it: zorvlink_headless
// with the real popup and the real tray menu on an X server of the test's own
// under openbox, driven from outside (xdotool, xwininfo, xprop and the X
// requests of x_window.py), at scale factors 1 and 2. The gateway asks for a
// one-time code; the popup appears at the tray click every time it is asked
// for, with empty inputs and no old error, and takes the typed code; a window
// manager's close request abandons the attempt with the user's reason.
// Unprivileged: the fake service in a temporary folder; the other windows are
// the recording fakes. After every step the secret is in the service's record
// only, and cfg.ini has gained nothing but the login.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_service.h"
#include "headless_run.h"
#include "test_support.h"
#include "x_road.h"
#include "x_server.h"

namespace {

using zorv_test::FakeService;
using namespace zorv_test::headless;

constexpr const char* kTitle = "Подтверждение входа";
constexpr const char* kMenuTitle = "Зорвлинк";
constexpr const char* kClosedByUser = "Second factor dialog closed by user";
// The one-time-code popup: 320 wide, 208 high, 16 more with an error line.
constexpr int kWidth = 320;
constexpr int kHeight = 208;

class SecondFactorTrayRoad : public XRoad, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startOn("second_factor,tray_menu", scale()));
        // Every connect is asked for a one-time code (the authentication type
        // arrives while the request is open), the first five times.
        for (int n = 1; n <= 5; ++n)
            ASSERT_TRUE(service.command("during_connect " + std::to_string(n) + " send 60 0x300"));
        ASSERT_TRUE(service.command("connect_plan 9:-16:10 9:-16:10 9:-16:10 9:-16:10 9:-16:10"));
    }

    int scale() const { return GetParam(); }

    std::string cfg() const { return zorv_test::read_file(tree.settings() + "/cfg.ini"); }
    // The places of cfg.ini's values ("profiles/0/status", ...), without the
    // remembered logins: a successful connect changes values, not places.
    std::set<std::string> cfgPlaces() const {
        std::set<std::string> out;
        const std::function<void(const nlohmann::json&, const std::string&)> walk = [&](const nlohmann::json& value,
                                                                                        const std::string& at) {
            if (value.is_object()) {
                for (const auto& [key, inner] : value.items())
                    if (key != "userNames")
                        walk(inner, at + "/" + key);
            } else if (value.is_array()) {
                for (size_t i = 0; i < value.size(); ++i)
                    walk(value[i], at + "/" + std::to_string(i));
            } else {
                out.insert(at);
            }
        };
        walk(nlohmann::json::parse(cfg()), "");
        return out;
    }
    nlohmann::json logins() const {
        const nlohmann::json store = nlohmann::json::parse(cfg());
        for (const nlohmann::json& profile : store.at("profiles"))
            if (profile.at("id") == store.at("in_use"))
                return profile.value("userNames", nlohmann::json::array());
        return nullptr;
    }
    // A field of the 37 requests, in order.
    std::vector<std::string> answers(const char* field = "secret") const {
        std::vector<std::string> out;
        for (const auto& r : service.records("in", "cl_srv"))
            if (r["decoded"]["code"] == 37)
                out.push_back(r["decoded"][field].get<std::string>());
        return out;
    }

    // A click on the tray icon at (x, y) opens the real menu there (clicked
    // again while the client is still starting); its connect button starts a
    // connect from the tray.
    void connectFromTray(Process& client, int x, int y) {
        std::string menu;
        for (int tries = 0; tries < 10 && menu.empty(); ++tries) {
            ASSERT_TRUE(client.send("click " + std::to_string(x) + " " + std::to_string(y)));
            Eventually([&] { return !(menu = XWindow(std::string("find '") + kMenuTitle + "'")).empty(); }, 3000);
        }
        ASSERT_FALSE(menu.empty()) << client.err();
        const int left = Geometry(menu, "Absolute upper-left X:");
        const int top = Geometry(menu, "Absolute upper-left Y:");
        // The connect button's middle: (130, 112) in the menu.
        Shell("xdotool mousemove " + std::to_string(left + 130 * scale()) + " " + std::to_string(top + 112 * scale()) +
              " click 1");
    }

    // The popup's window once it is shown.
    std::string awaitPrompt(Process& client) {
        std::string id;
        EXPECT_TRUE(Eventually([&] { return !(id = XWindow(std::string("find '") + kTitle + "'")).empty(); }, 30000))
            << client.err() << Codes(service);
        return id;
    }

    // Types an accepted code into the prompt `id`: the prompt hides, and shows
    // again once the next attempt asks. Returns once it was unmapped and mapped
    // again ("remapped"), or what the watch saw instead; a prompt looked up
    // before that may still be the accepted one, not yet hidden.
    std::string typeAcceptedCode(const std::string& id, const std::string& code) {
        const std::string watching = tree.dir().file("remap-watch");
        std::remove(watching.c_str());
        std::string remapped;
        std::thread watch([&] { remapped = XWindow("remapped " + id + " 60 " + watching); });
        const bool listening = Eventually([&] { return zorv_test::read_file(watching) == "watching\n"; }, 10000);
        if (listening)
            type(id, code);
        watch.join();
        return listening ? remapped : "the remap watch did not start";
    }

    // The popup fresh at (x, y): the one-time code's size, no error line.
    void expectFreshAt(const std::string& id, int x, int y) {
        EXPECT_EQ(Geometry(id, "Absolute upper-left X:"), x);
        EXPECT_EQ(Geometry(id, "Absolute upper-left Y:"), y);
        EXPECT_EQ(Geometry(id, "Width:"), kWidth * scale());
        EXPECT_EQ(Geometry(id, "Height:"), kHeight * scale());
    }

    void type(const std::string& id, const std::string& text) {
        Shell("xdotool windowactivate --sync " + id);
        Shell("xdotool type --delay 30 " + text);
    }

    // The secret is in the service's record and nowhere in the client's files;
    // cfg.ini gained nothing but the remembered login.
    void expectSecretKept(const std::string& secret, Process& client) {
        SCOPED_TRACE(secret);
        int status = -1;
        EXPECT_EQ(zorv_test::command_output("grep -rl -F -e '" + secret + "' '" + tree.dir().path() + "'", &status),
                  "");
        EXPECT_EQ(client.err().find(secret), std::string::npos);
        EXPECT_EQ(client.out().find(secret), std::string::npos);
        EXPECT_EQ(cfgPlaces(), cfgBefore);
    }

    std::set<std::string> cfgBefore;
};

TEST_P(SecondFactorTrayRoad, ThePromptAppearsAtTheTrayEveryTimeItIsAskedFor) {
    Process client(tree, {});
    ASSERT_TRUE(Eventually([&] { return !cfg().empty(); }, 30000)) << client.err();
    cfgBefore = cfgPlaces();
    const int x = 300, y = 200;

    // The first connect, from the tray.
    ASSERT_NO_FATAL_FAILURE(connectFromTray(client, x, y));
    std::string id = awaitPrompt(client);
    ASSERT_FALSE(id.empty());
    expectFreshAt(id, x, y);
    EXPECT_NE(Shell("xprop -id " + id + " WM_CLASS").find("\"zorvlink\""), std::string::npos);
    EXPECT_NE(Shell("xprop -id " + id + " _NET_WM_NAME").find(std::string("\"") + kTitle + "\""), std::string::npos);
    // Motif hints: the decorations field is set, and it asks for none.
    const std::string motif = Shell("xprop -id " + id + " _MOTIF_WM_HINTS");
    const size_t equals = motif.find('=');
    ASSERT_NE(equals, std::string::npos) << motif;
    std::vector<long> hints;
    for (const char* at = motif.c_str() + equals + 1; *at;) {
        char* end = nullptr;
        hints.push_back(std::strtol(at, &end, 0));
        at = *end == ',' ? end + 1 : end + std::strlen(end);
    }
    ASSERT_GE(hints.size(), 3u) << motif;
    EXPECT_TRUE(hints[0] & 2) << motif;
    EXPECT_EQ(hints[2], 0) << motif;
    EXPECT_EQ(Geometry(id, "Depth:"), 32);

    // A refused code: the error line, the popup stays.
    ASSERT_TRUE(service.command("set radius_ret1 1"));
    type(id, "591847");
    ASSERT_TRUE(Eventually([&] { return Geometry(id, "Height:") > kHeight * scale(); }, 30000))
        << client.err() << Codes(service) << Geometry(id, "Height:");
    EXPECT_TRUE(Viewable(id));
    EXPECT_EQ(answers(), std::vector<std::string>{"591847"});
    expectSecretKept("591847", client);

    // The right code: accepted, the next attempt starts and the gateway asks
    // again; the prompt is back, fresh.
    ASSERT_TRUE(service.command("set radius_ret1 0"));
    ASSERT_EQ(typeAcceptedCode(id, "720394"), "remapped") << client.err() << Codes(service) << tree.log();
    ASSERT_TRUE(Eventually([&] { return Requests(service, 3) == 2; }, 30000)) << client.err();
    id = awaitPrompt(client);
    ASSERT_TRUE(Eventually([&] { return Geometry(id, "Height:") == kHeight * scale(); }, 30000));
    expectFreshAt(id, x, y);
    EXPECT_EQ(answers(), (std::vector<std::string>{"591847", "720394"}));
    // The login went with it and is remembered first.
    const std::string login = answers("login").back();
    EXPECT_FALSE(login.empty());
    EXPECT_EQ(logins().at(0), login) << logins();
    expectSecretKept("720394", client);

    // A click on the tray while the prompt is open raises it and opens no menu.
    ASSERT_TRUE(client.send("click 700 500"));
    ASSERT_TRUE(client.send("sync raised"));
    ASSERT_TRUE(Eventually([&] { return client.out().find("synced raised\n") != std::string::npos; }, 30000))
        << client.err();
    EXPECT_TRUE(XWindow(std::string("find '") + kMenuTitle + "'").empty());
    EXPECT_TRUE(Viewable(id));
    expectFreshAt(id, x, y);

    // Typed into the fresh prompt: only these six digits go out. The close
    // request below is for the new prompt, shown once the next attempt asks.
    ASSERT_EQ(typeAcceptedCode(id, "836215"), "remapped") << client.err() << Codes(service) << tree.log();
    ASSERT_TRUE(Eventually([&] { return Requests(service, 3) == 3; }, 30000)) << client.err();
    id = awaitPrompt(client);
    EXPECT_EQ(answers().back(), "836215");
    expectSecretKept("836215", client);

    // The user closes the prompt through the window manager: the attempt is
    // abandoned with the user's reason, the popup hides.
    XWindow("delete " + id);
    ASSERT_TRUE(Eventually([&] { return !Viewable(id); })) << client.err() << Codes(service);
    ASSERT_TRUE(Eventually([&] { return !DisconnectReasons(service).empty(); }, 30000)) << Codes(service);
    EXPECT_EQ(DisconnectReasons(service).back(), kClosedByUser);

    // The next connect from the tray, once the disconnect has ended, asks
    // again at the new click.
    bool connecting = false;
    for (int tries = 0; tries < 10 && !connecting; ++tries) {
        ASSERT_NO_FATAL_FAILURE(connectFromTray(client, 500, 300));
        connecting = Eventually([&] { return Requests(service, 3) == 4; }, 3000);
    }
    ASSERT_TRUE(connecting) << client.err() << Codes(service);
    id = awaitPrompt(client);
    ASSERT_FALSE(id.empty());
    expectFreshAt(id, 500, 300);
    type(id, "604938");
    ASSERT_TRUE(Eventually([&] { return answers().size() == 4; }, 30000)) << client.err();
    EXPECT_EQ(answers().back(), "604938");
    expectSecretKept("604938", client);
    EXPECT_EQ(logins(), nlohmann::json::array({login}));

    client.send("quit");
    EXPECT_EQ(client.exitCode(), 0) << client.err();
}

TEST_P(SecondFactorTrayRoad, TheAutomaticConnectAtStartAsksAtTheTrayOrigin) {
    Process client(tree, {"connect"});
    std::string id = awaitPrompt(client);
    ASSERT_FALSE(id.empty());
    cfgBefore = cfgPlaces();
    // No click yet: the popup stands at the origin.
    expectFreshAt(id, 0, 0);
    type(id, "417520");
    ASSERT_TRUE(Eventually([&] { return Requests(service, 3) == 2; }, 30000)) << client.err();
    EXPECT_EQ(answers(), std::vector<std::string>{"417520"});
    expectSecretKept("417520", client);
    EXPECT_EQ(logins(), nlohmann::json::array({answers("login").at(0)}));

    client.send("quit");
    EXPECT_EQ(client.exitCode(), 0) << client.err();
}

INSTANTIATE_TEST_SUITE_P(Scales, SecondFactorTrayRoad, ::testing::Values(1, 2),
                         [](const auto& info) { return "scale" + std::to_string(info.param); });

}  // namespace
