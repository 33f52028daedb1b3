// Under an X server of its own (Xvfb), a window made after the UI loop named
// the application carries the class "zorvlink" in WM_CLASS, as xprop reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QWindow>

#include "test_support.h"
#include "x_server.h"
#include "zorv_windows/qt_ui_loop.h"

TEST(QtUiLoopX11, AWindowMadeAfterTheNamingHasTheClassZorvlink) {
    Zorv::UI::QtUiLoop loop;
    loop.setAppId("zorvlink");
    QWindow window;
    window.resize(120, 80);
    window.show();
    loop.post([&loop] { loop.quit(); });
    loop.run();
    const std::string property =
        zorv_test::command_output("xprop -id " + std::to_string(window.winId()) + " WM_CLASS");
    // WM_CLASS(STRING) = "<instance>", "<class>"
    const size_t comma = property.rfind(", ");
    ASSERT_NE(comma, std::string::npos) << property;
    EXPECT_EQ(property.substr(comma + 2), "\"zorvlink\"\n") << property;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    zorv_test::XServer server({"-nolisten", "tcp", "-screen", "0", "640x480x24"});
    if (!server.running()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication application(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
