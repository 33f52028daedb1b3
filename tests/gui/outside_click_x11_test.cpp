// The outside-click watcher on an X server of the test's own, with real
// pointer input from xdotool: which sessions start it, which presses it sees,
// and a server without the Record extension.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_support.h"
#include "x_server.h"
#include "zorv_windows/linuxOutsideClick.h"

namespace {

using zorv_test::ScopedEnv;
using zorv_test::XServer;

void xdotool(const std::string& arguments) {
    int status = 0;
    zorv_test::command_output("xdotool " + arguments, &status);
    ASSERT_EQ(status, 0) << arguments;
}

// The menu at (100, 100), 260 x 294 physical pixels.
constexpr int kX = 100, kY = 100, kWidth = 260, kHeight = 294;

// Polls as the menu's 10 ms tick does until a press outside is seen, for at
// most `ms` milliseconds.
bool outsideWithin(Zorv::LinuxOutsideClick& watcher, int ms) {
    for (int waited = 0; waited <= ms; waited += 10) {
        if (watcher.poll(kX, kY, kWidth, kHeight))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class OutsideClickOnX : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.running()) << "Xvfb did not start"; }

    // -noreset: the server must not restart when the watcher drops its last connection.
    XServer server_{
        {"-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset", "+extension", "RECORD"}};
    ScopedEnv wayland_{"WAYLAND_DISPLAY", nullptr};
    ScopedEnv session_{"XDG_SESSION_TYPE", "x11"};
};

TEST_F(OutsideClickOnX, PressesOfAnyButtonOutsideTheMenuAreSeen) {
    Zorv::LinuxOutsideClick watcher;
    ASSERT_TRUE(watcher.start());
    EXPECT_TRUE(watcher.running());

    // Inside: a click and a wheel turn keep the menu.
    xdotool("mousemove 150 150 click 1 click 4");
    EXPECT_FALSE(outsideWithin(watcher, 300));
    xdotool("mousemove 359 393 click 1");
    EXPECT_FALSE(outsideWithin(watcher, 300));

    // Outside, every button counts, the wheel's too.
    for (const char* button : {"1", "2", "3", "4", "5"}) {
        xdotool(std::string("mousemove 50 50 click ") + button);
        EXPECT_TRUE(outsideWithin(watcher, 2000)) << "button " << button;
        xdotool("mousemove 150 150");
        EXPECT_FALSE(outsideWithin(watcher, 100));
    }
    // Just past the right and bottom edges.
    xdotool("mousemove 360 200 click 1");
    EXPECT_TRUE(outsideWithin(watcher, 2000));
    xdotool("mousemove 200 394 click 1");
    EXPECT_TRUE(outsideWithin(watcher, 2000));

    watcher.stop();
    EXPECT_FALSE(watcher.running());
    EXPECT_FALSE(watcher.poll(kX, kY, kWidth, kHeight));
    // A stopped watcher starts again.
    ASSERT_TRUE(watcher.start());
    xdotool("mousemove 20 20 click 1");
    EXPECT_TRUE(outsideWithin(watcher, 2000));
}

TEST_F(OutsideClickOnX, APressBeforeAnyMotionKeepsTheMenu) {
    xdotool("mousemove 10 10");
    Zorv::LinuxOutsideClick watcher;
    ASSERT_TRUE(watcher.start());
    xdotool("click 1");
    EXPECT_FALSE(outsideWithin(watcher, 300));
}

TEST_F(OutsideClickOnX, OnlyAnX11SessionStartsTheWatcher) {
    struct Case {
        const char* wayland;  // null: unset
        const char* session;
        bool starts;
    };
    const Case cases[] = {
        {"", "x11", true},
        {nullptr, "x11", true},
        {nullptr, nullptr, true},
        {nullptr, "wayland", false},
        {"wayland-0", "x11", false},
        {"wayland-0", nullptr, false},
    };
    for (const Case& c : cases) {
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        ScopedEnv session("XDG_SESSION_TYPE", c.session);
        Zorv::LinuxOutsideClick watcher;
        EXPECT_EQ(watcher.start(), c.starts)
            << (c.wayland ? c.wayland : "(unset)") << " " << (c.session ? c.session : "(unset)");
        EXPECT_EQ(watcher.running(), c.starts);
    }
}

TEST(OutsideClickWithoutRecord, AServerWithoutTheExtensionStartsNothing) {
    XServer server({"-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-extension", "RECORD"});
    ASSERT_TRUE(server.running());
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    Zorv::LinuxOutsideClick watcher;
    EXPECT_FALSE(watcher.start());
    EXPECT_FALSE(watcher.running());
    // The X server switches RECORD and XTEST together, so no pointer input can be made here.
    EXPECT_FALSE(watcher.poll(kX, kY, kWidth, kHeight));
}

TEST(OutsideClickWithoutDisplay, NoServerStartsNothing) {
    ScopedEnv display("DISPLAY", ":987");
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    Zorv::LinuxOutsideClick watcher;
    EXPECT_FALSE(watcher.start());
    EXPECT_FALSE(watcher.running());
}

}  // namespace
