// The placement's tests on an X server of their own: a 3840 x 1200 Xvfb that
// keeps its monitors and properties when a client disconnects (-noreset), a
// connection of the test's to set root-window properties, and a count of the
// display connections the placement opens.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"
#include "x_server.h"
#include "zorv_windows/placement_display.h"

namespace placement_test {

using zorv_test::ScopedEnv;

inline int opens = 0;
inline Display* CountingOpen(const char* name) {
    ++opens;
    return XOpenDisplay(name);
}

class PlacementOnX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running()) << "Xvfb did not start";
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        opens = 0;
        previousOpener_ = Zorv::detail::setPlacementDisplayOpener(&CountingOpen);
    }
    void TearDown() override {
        Zorv::detail::setPlacementDisplayOpener(previousOpener_);
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }

    // Replaces a root-window property; 32-bit values go as the X library
    // takes them (longs), 16-bit ones as shorts.
    void setProperty(const std::string& name, const std::vector<long>& values,
                     Atom type = XA_CARDINAL, int format = 32) {
        const Atom atom = XInternAtom(display_, name.c_str(), False);
        std::vector<short> shorts(values.begin(), values.end());
        const unsigned char* data = format == 32
                                        ? reinterpret_cast<const unsigned char*>(values.data())
                                        : reinterpret_cast<const unsigned char*>(shorts.data());
        XChangeProperty(display_, DefaultRootWindow(display_), atom, type, format, PropModeReplace,
                        data, static_cast<int>(values.size()));
        XSync(display_, False);
    }
    void deleteProperty(const std::string& name) {
        XDeleteProperty(display_, DefaultRootWindow(display_),
                        XInternAtom(display_, name.c_str(), False));
        XSync(display_, False);
    }

    // Runs an X client program against the server; its output.
    static std::string run(const std::string& command) {
        return zorv_test::command_output(command + " 2>&1");
    }

    ScopedEnv wayland_{"WAYLAND_DISPLAY", nullptr};
    ScopedEnv session_{"XDG_SESSION_TYPE", nullptr};
    zorv_test::XServer server_{{"-screen", "0", "3840x1200x24", "-nolisten", "tcp", "-noreset"}};
    Display* display_ = nullptr;
    Zorv::detail::PlacementDisplayOpener previousOpener_ = nullptr;
};

}  // namespace placement_test
