#include "x_root_cardinals.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace x_input {

void set_root_cardinals(const char* name, const std::vector<long>& values) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
    XSync(display, False);
    XCloseDisplay(display);
}

void remove_root_property(const char* name) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False));
    XSync(display, False);
    XCloseDisplay(display);
}

}  // namespace x_input
