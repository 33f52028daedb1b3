// For tests with real windows on an X server of their own: the event loop run in real time, and
// pointer and keys through the X server by xdotool.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>

#include "qt_x_main.h"
#include "test_support.h"

namespace x_input {

// Runs the event loop until `done` holds or `ms` have passed; whether it held.
inline bool run_until(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline void run_for(int ms) {
    run_until([] { return false; }, ms);
}

// xdotool with `arguments`, which must succeed.
inline void xdotool(const std::string& arguments) {
    int status = 0;
    zorv_test::command_output("xdotool " + arguments, &status);
    EXPECT_EQ(status, 0) << arguments;
}

// xdotool moves the pointer to a logical point of `window` and clicks there.
inline void click_at(const QQuickWindow* window, QPointF logical) {
    const QPoint physical = (logical * window->effectiveDevicePixelRatio()).toPoint();
    xdotool("mousemove --window " + std::to_string(window->winId()) + " " +
            std::to_string(physical.x()) + " " + std::to_string(physical.y()) + " click 1");
}

// A plain window of another application's kind at (x, y), shown and on screen.
inline void show_other_window(QQuickWindow& window, int x, int y) {
    window.setFlags(Qt::Window);
    window.setGeometry(x, y, 200, 200);
    window.show();
    EXPECT_TRUE(run_until([&] { return window.isExposed(); }));
}

// The main of a test program with real windows: its cases run on an Xvfb of their own (Record
// extension on, no reset when the last client leaves) under openbox, the toolkit on it as an X11
// client of an X11 session. Listing the cases needs no server.
inline int run_on_x_server(int argc, char** argv) {
    return zorv_test::run_qt_tests_on_x(argc, argv,
                                        {.screen = "1280x1024x24",
                                         .serverArguments = {"+extension", "RECORD"},
                                         .x11Session = true});
}

}  // namespace x_input
