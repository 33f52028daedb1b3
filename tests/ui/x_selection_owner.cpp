#include "x_selection_owner.h"

#include <X11/Xlib.h>

namespace x_input {

SelectionOwner::SelectionOwner() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr)
        return;
    selection_ = XInternAtom(display_, "_NET_WM_CM_S0", False);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, selection_, window_, CurrentTime);
    XSync(display_, False);
}

SelectionOwner::~SelectionOwner() {
    close();
}

void SelectionOwner::give_up() {
    XSetSelectionOwner(display_, selection_, None, CurrentTime);
    XSync(display_, False);
}

void SelectionOwner::destroy_window() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
}

void SelectionOwner::close() {
    if (display_ != nullptr)
        XCloseDisplay(display_);
    display_ = nullptr;
}

}  // namespace x_input
