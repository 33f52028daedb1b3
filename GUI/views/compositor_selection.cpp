#include "compositor_selection.h"

#include <string>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace Zorv::UI {

CompositorSelection::CompositorSelection() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr)
        return;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
    selection_ = XInternAtom(display_, name.c_str(), False);
    int error_base = 0;
    if (XFixesQueryExtension(display_, &event_base_, &error_base)) {
        // Watching before reading: an owner coming in between is seen in the events.
        XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), selection_,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        watching_ = true;
    }
    owned_ = XGetSelectionOwner(display_, selection_) != None;
}

CompositorSelection::~CompositorSelection() {
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

int CompositorSelection::descriptor() const {
    return watching_ ? ConnectionNumber(display_) : -1;
}

bool CompositorSelection::read_events() {
    if (!watching_)
        return false;
    const bool was = owned_;
    // XPending reads what the socket holds; nothing here makes a round trip, so no event waits
    // in the queue once it returns 0.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != event_base_ + XFixesSelectionNotify)
            continue;
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.selection != selection_)
            continue;
        // A new owner, or none: the owner's window gone or its client closed.
        owned_ = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
    }
    return owned_ != was;
}

}  // namespace Zorv::UI
