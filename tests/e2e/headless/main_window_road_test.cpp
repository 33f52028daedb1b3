// The client road through the real main window, as a user meets it: zorvlink_headless started
// "visible" with the real main window on an X server of the test's own under openbox, the other
// windows the recording fakes, the fake service in a temporary folder (unprivileged). The window
// opens centred; a click on the connect button reaches the service as a connect (3); the
// gateway's demand for a one-time code (60 with 0x300, the connect answered -16) opens the code
// overlay in the window; the typed code and Return reach the service (37); the next connect is
// granted and the service says connected (64): the status dot takes the settings file's colour
// and the connection timer runs; a second click disconnects with the user's reason (6). The next
// connect meets the demand again and the overlay shows again. Once per
// appearance and language, with a picture of the connected window and of an error box.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fake_service.h"
#include "headless_run.h"
#include "test_support.h"
#include "x_road.h"

namespace {

using namespace zorv_test::headless;

constexpr const char* kSecret = "582046";

struct Look {
    const char* name;
    bool light;
    int language;
};

void PrintTo(const Look& look, std::ostream* out) {
    *out << look.name;
}

class MainWindowRoad : public XRoad, public ::testing::WithParamInterface<Look> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startOn("main", 1));
        ASSERT_EQ(::mkdir(tree.settings().c_str(), 0700) == 0 || errno == EEXIST, true);
        ASSERT_TRUE(zorv_test::write_file(tree.settings() + "/inteface.conf",
                                          "{\"currentSchema\": " + std::to_string(GetParam().light ? 1 : 0) +
                                              ", \"langID\": " + std::to_string(GetParam().language) + "}"));
        // The demo gateway: a one-time code is asked for, six digits are accepted.
        ASSERT_TRUE(service.command("second_factor 0x300"));
        ASSERT_TRUE(service.command("radius_accept [0-9]{6}"));
    }

    // A working picture of the road's own.
    std::string snapshot(const std::string& id) const {
        const std::string path = tree.file("now.png");
        Shell("import -window " + id + " '" + path + "'");
        return path;
    }
    bool sent(const std::string& dir, const std::string& socket, int code, int ret2 = -1) const {
        for (const auto& r : service.records(dir, socket))
            if (r["decoded"]["code"] == code && (ret2 < 0 || r["decoded"]["Ret2"] == ret2))
                return true;
        return false;
    }
};

TEST_P(MainWindowRoad, ConnectWithAOneTimeCodeThenDisconnect) {
    Process client(tree, {"visible"});
    std::string id;
    ASSERT_TRUE(Eventually([&] { return !(id = mainWindow()).empty() && Viewable(id); }, 30000))
        << client.err();

    // Centred on the 1280 x 1024 screen, which has no work area of its own.
    ASSERT_TRUE(Eventually(
        [&] {
            const int width = Geometry(id, "Width:"), height = Geometry(id, "Height:");
            return width == 440 && height == 484 && Geometry(id, "Absolute upper-left X:") == (1280 - width) / 2 &&
                   Geometry(id, "Absolute upper-left Y:") == (1024 - height) / 2;
        },
        5000))
        << Shell("xwininfo -id " + id);

    // A pixel of the window's free area, which an overlay or a box dims.
    const std::string clear = Pixel(snapshot(id), 10, 400);
    ASSERT_FALSE(clear.empty());
    const auto dimmed = [&] {
        const std::string now = Pixel(snapshot(id), 10, 400);
        return !now.empty() && now != clear;
    };

    // The connect button's middle.
    clickAt(id, 220, 296);
    ASSERT_TRUE(service.waitForRecords("in", "connection", 1, "message", 30000)) << client.err();
    EXPECT_EQ(Requests(service, 3), 1u);

    // The one-time code overlay takes the typed code and Return.
    ASSERT_TRUE(Eventually([&] { return sent("out", "srv_cl", 60); }, 30000)) << Codes(service);
    const auto replies = service.records("out", "connection");
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0]["decoded"]["error"], uint32_t(-16));
    // Typed once the overlay shows, as a person would.
    ASSERT_TRUE(Eventually(dimmed, 30000)) << "no code overlay over the window";
    Shell("xdotool windowactivate --sync " + id);
    Shell(std::string("xdotool type --delay 40 ") + kSecret);
    Shell("xdotool key Return");
    ASSERT_TRUE(Eventually([&] { return sent("in", "cl_srv", 37); }, 30000)) << Codes(service) << client.err();
    for (const auto& r : service.records("in", "cl_srv")) {
        if (r["decoded"]["code"] == 37) {
            EXPECT_EQ(r["decoded"]["secret"], kSecret);
        }
    }

    // Granted, then connected: the dot in the status box has the settings file's colour
    // (FF00FF00), and the timer's text changes from one second to the next.
    ASSERT_TRUE(Eventually([&] { return sent("out", "srv_cl", 64, 100); }, 30000)) << Codes(service) << client.err();
    EXPECT_EQ(service.records("out", "connection").back()["decoded"]["stage"], 0);
    // Whether the status box of a picture holds a dot of that colour.
    const auto dot = [&](const std::string& shot, int r, int g, int b) {
        for (const std::string& colour : Pixels(shot, 248, 440, 172, 24))
            if (Near(colour, r, g, b, 8))
                return true;
        return false;
    };
    EXPECT_TRUE(Eventually([&] { return dot(snapshot(id), 0x00, 0xFF, 0x00); }, 10000))
        << "no status dot of the connected colour";
    const std::string connected = picture(id, std::string("m4-") + GetParam().name);
    const std::vector<std::string> timerBefore = Pixels(connected, 192, 440, 56, 24);
    // The connect button's face beside its icon, and its label; the pointer stays over it.
    const std::string enabledFace = Pixel(connected, 165, 296);
    ASSERT_FALSE(enabledFace.empty()) << "no picture of the connected window in " << shots();
    const std::vector<std::string> disconnectLabel = Pixels(connected, 175, 314, 90, 20);
    // The timer's text changes at its next second; a loaded machine may draw it late.
    EXPECT_TRUE(Eventually([&] { return Pixels(snapshot(id), 192, 440, 56, 24) != timerBefore; }, 5000))
        << "the connection time did not run";

    // The second click disconnects with the user's reason.
    clickAt(id, 220, 296);
    ASSERT_TRUE(Eventually([&] { return !DisconnectReasons(service).empty(); }, 30000)) << Codes(service);
    EXPECT_EQ(DisconnectReasons(service).front(), "GUI requested disconnect");

    // A refused connect: the error box over the window. The button takes a click again once the
    // disconnect has ended: it is enabled (it is pale while disconnecting) and says Connect.
    EXPECT_TRUE(Eventually(
        [&] {
            const std::string shot = snapshot(id);
            return Pixel(shot, 165, 296) == enabledFace && Pixels(shot, 175, 314, 90, 20) != disconnectLabel;
        },
        10000))
        << "the connect button does not offer to connect again";
    ASSERT_EQ(Pixel(snapshot(id), 10, 400), clear);

    // The gateway asks for a code again at the next connect: the overlay shows again and takes
    // the code again.
    const auto count = [&](const std::string& dir, const std::string& socket, int code, int ret2 = -1) {
        size_t n = 0;
        for (const auto& r : service.records(dir, socket))
            n += r["decoded"]["code"] == code && (ret2 < 0 || r["decoded"]["Ret2"] == ret2);
        return n;
    };
    clickAt(id, 220, 296);
    ASSERT_TRUE(Eventually([&] { return count("out", "srv_cl", 60) == 2; }, 30000)) << Codes(service);
    ASSERT_TRUE(Eventually(dimmed, 30000)) << "no code overlay over the window at the second demand";
    Shell("xdotool windowactivate --sync " + id);
    Shell(std::string("xdotool type --delay 40 ") + kSecret);
    Shell("xdotool key Return");
    ASSERT_TRUE(Eventually([&] { return count("in", "cl_srv", 37) == 2; }, 30000)) << Codes(service) << client.err();
    ASSERT_TRUE(Eventually([&] { return count("out", "srv_cl", 64, 100) == 2; }, 30000)) << Codes(service);
    EXPECT_TRUE(Eventually([&] { return dot(snapshot(id), 0x00, 0xFF, 0x00); }, 10000))
        << "not connected after the second code";
    clickAt(id, 220, 296);
    ASSERT_TRUE(Eventually([&] { return DisconnectReasons(service).size() == 2; }, 30000)) << Codes(service);
    EXPECT_TRUE(Eventually(
        [&] {
            const std::string shot = snapshot(id);
            return Pixel(shot, 165, 296) == enabledFace && Pixels(shot, 175, 314, 90, 20) != disconnectLabel;
        },
        10000))
        << "the connect button does not offer to connect again after the second connection";
    ASSERT_EQ(Pixel(snapshot(id), 10, 400), clear);

    ASSERT_TRUE(service.command("second_factor off"));
    ASSERT_TRUE(service.command("connect_plan 9:5:10"));
    clickAt(id, 220, 296);
    ASSERT_TRUE(service.waitForRecords("out", "connection", 3, "message", 30000)) << Codes(service);
    EXPECT_TRUE(Eventually(dimmed, 10000)) << "no box over the window; " << Codes(service);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    picture(id, std::string("m4-") + GetParam().name + "-error");

    client.send("quit");
    EXPECT_EQ(client.exitCode(), 0) << client.err();
    // The code went to the service only.
    int grepStatus = -1;
    EXPECT_EQ(zorv_test::command_output("grep -rl -F -e '" + std::string(kSecret) + "' '" + tree.dir().path() +
                                            "' --exclude=*.png",
                                        &grepStatus),
              "");
}

INSTANTIATE_TEST_SUITE_P(Looks, MainWindowRoad,
                         ::testing::Values(Look{"dark", false, 0}, Look{"light", true, 0}, Look{"dark-en", false, 1},
                                           Look{"light-en", true, 1}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
