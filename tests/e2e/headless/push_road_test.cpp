// "zorvlink connect" whose gateway asks for a push confirmation, with the real
// push popup on an X server of the test's own under openbox, driven from
// outside (xdotool, xwininfo, xprop and X requests of x_window.py): the popup
// appears at the tray click, keys do nothing to it, the attempt's end turns it
// expired with the retry offer, a click on the offer starts a new connect; a
// window manager's close request abandons the connection. Unprivileged: the
// fake service in a temporary folder; the other windows are the recording
// fakes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_service.h"
#include "headless_run.h"
#include "test_support.h"
#include "x_road.h"
#include "x_server.h"

namespace {

using zorv_test::FakeService;
using namespace zorv_test::headless;

constexpr const char* kTitle = "Подтвердите вход";
constexpr int kClickX = 420;
constexpr int kClickY = 260;

class PushRoad : public XRoad {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startOn("push", 1));
        ASSERT_TRUE(service.command("set pki_dir " + std::string(ZORV_CERTS_DIR)));
        ASSERT_TRUE(service.command("hold 3"));
    }

    // Starts the client, clicks the tray icon, and has the gateway ask for
    // the push confirmation of "42" within 60 s; the popup's window id.
    std::string startWithPush(Process& client) {
        EXPECT_TRUE(service.waitForRecords("in", "connection", 1, "message", 30000)) << client.err();
        EXPECT_TRUE(client.send("click " + std::to_string(kClickX) + " " + std::to_string(kClickY)));
        const nlohmann::json connect = service.records("in", "connection").front()["decoded"];
        EXPECT_TRUE(service.command("send_pki58 " + std::to_string(connect["profileId"].get<int>())));
        EXPECT_TRUE(service.waitFor([&](const auto&) { return !service.events("pki_check").empty(); }, 30000));
        EXPECT_TRUE(service.command("send_pki59 mode=detached content=" + zorv_test::hex(std::string(64, 'Z')) +
                                    " push=42 expire=now+60"));
        std::string id;
        EXPECT_TRUE(Eventually([&] { return !(id = XWindow(std::string("find '") + kTitle + "'")).empty(); },
                               30000))
            << client.err();
        return id;
    }
};

TEST_F(PushRoad, ThePopupAppearsAtTheTrayExpiresAndRetries) {
    ASSERT_TRUE(service.command("connect_plan 9:-9999:10"));
    Process client(tree, {"connect"});
    const std::string id = startWithPush(client);
    ASSERT_FALSE(id.empty());

    // At the click, the counting size, the client's class, the code's disc drawn.
    EXPECT_EQ(Geometry(id, "Absolute upper-left X:"), kClickX);
    EXPECT_EQ(Geometry(id, "Absolute upper-left Y:"), kClickY);
    EXPECT_EQ(Geometry(id, "Width:"), 300);
    EXPECT_EQ(Geometry(id, "Height:"), 216);
    EXPECT_NE(Shell("xprop -id " + id + " WM_CLASS").find("\"zorvlink\""), std::string::npos);
    ASSERT_TRUE(Eventually([&] { return Near(XWindow("pixel " + id + " 150 106"), 0x77, 0x44, 0xF3, 3); }))
        << XWindow("pixel " + id + " 150 106");

    // Escape (and any other key) does nothing to the prompt.
    Shell("xdotool windowactivate --sync " + id);
    Shell("xdotool key --window " + id + " Escape Tab Return");

    // The gateway's -9999 ends the attempt: expired, the new request offered.
    ASSERT_TRUE(service.command("release 3"));
    ASSERT_TRUE(Eventually([&] { return Geometry(id, "Height:") == 264; })) << client.err();
    ASSERT_TRUE(Eventually([&] { return Near(XWindow("pixel " + id + " 20 228"), 0x5F, 0x26, 0xE8, 2); }))
        << XWindow("pixel " + id + " 20 228");
    EXPECT_TRUE(Viewable(id));
    EXPECT_EQ(Requests(service, 6), 0u);  // the keys abandoned nothing
    EXPECT_EQ(Requests(service, 3), 1u);

    // "Send a new request": a new connect.
    Shell("xdotool mousemove " + std::to_string(kClickX + 150) + " " + std::to_string(kClickY + 228) + " click 1");
    EXPECT_TRUE(service.waitForRecords("in", "connection", 2, "message", 30000)) << client.err();
    EXPECT_EQ(Requests(service, 3), 2u);
    EXPECT_EQ(Requests(service, 6), 0u);

    client.send("quit");
    client.wait();
}

TEST_F(PushRoad, AWindowManagersCloseRequestAbandonsTheConnection) {
    Process client(tree, {"connect"});
    const std::string id = startWithPush(client);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(Eventually([&] { return Near(XWindow("pixel " + id + " 150 106"), 0x77, 0x44, 0xF3, 3); }));

    XWindow("delete " + id);
    ASSERT_TRUE(Eventually([&] { return !Viewable(id); })) << client.err();
    EXPECT_TRUE(XWindow(std::string("find '") + kTitle + "'").empty());
    // The running connect is interrupted, then the disconnect goes out on the
    // service's connection once the connect's reply is in.
    ASSERT_TRUE(Eventually([&] { return Requests(service, 30) > 0; })) << Codes(service);
    ASSERT_TRUE(service.command("release 3"));
    ASSERT_TRUE(Eventually([&] { return Requests(service, 6) > 0; })) << client.err() << Codes(service);
    for (const auto& r : service.records("in", ""))
        if (r["socket"] != "srv_cl" && r["decoded"]["code"] == 6) {
            EXPECT_EQ(r["decoded"]["reason"], "GUI requested disconnect");
        }
    EXPECT_FALSE(Viewable(id));

    client.send("quit");
    client.wait();
}

}  // namespace
