#include "x_window_move.h"

#include <X11/Xlib.h>

namespace ui_test {

void MoveWindowAsAnotherClient(unsigned long id, int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XMoveWindow(display, id, x, y);
    XSync(display, False);
    XCloseDisplay(display);
}

}  // namespace ui_test
