// The main of a test program whose Qt cases show real windows: the cases run on an Xvfb of their
// own under openbox, the toolkit on it as an X11 client. Listing the cases needs no server.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <QGuiApplication>

#include "x_server.h"

namespace zorv_test {

struct QtOnX {
    // The screen's "<width>x<height>x<depth>".
    std::string screen;
    // Further arguments for Xvfb, e.g. "+extension", "RECORD".
    std::vector<std::string> serverArguments = {};
    // XDG_SESSION_TYPE "x11" rather than unset.
    bool x11Session = false;
    // The work area of the desktop's first monitor (x, y, width, height) in the root window's
    // _GTK_WORKAREAS_D0, as a desktop that keeps one per monitor sets it; none when empty.
    std::vector<int> workArea = {};
};

inline int run_qt_tests_on_x(int argc, char** argv, const QtOnX& on) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    std::vector<std::string> arguments = {"-screen",   "0",   on.screen,
                                          "-nolisten", "tcp", "-noreset"};
    arguments.insert(arguments.end(), on.serverArguments.begin(), on.serverArguments.end());
    XServer server(std::move(arguments), true);
    if (!server.running()) {
        std::fprintf(stderr, "Xvfb with openbox did not start\n");
        return 2;
    }
    if (!on.workArea.empty()) {
        std::string area;
        for (const int value : on.workArea)
            area += (area.empty() ? "" : ",") + std::to_string(value);
        command_output("xprop -root -f _GTK_WORKAREAS_D0 32c -set _GTK_WORKAREAS_D0 " + area);
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    if (on.x11Session)
        setenv("XDG_SESSION_TYPE", "x11", 1);
    else
        unsetenv("XDG_SESSION_TYPE");
    QGuiApplication application(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}

}  // namespace zorv_test
