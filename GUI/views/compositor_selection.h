// Whether a compositing manager runs on the X screen: whether some client owns the selection
// _NET_WM_CM_S<screen>, followed through the XFixes selection events on a display connection of
// its own. Without a compositing manager the server shows a window's translucent pixels
// unblended (black where they are transparent). No toolkit here.
#pragma once

typedef struct _XDisplay Display;

namespace Zorv::UI {

class CompositorSelection {
public:
    // Opens the default display and starts watching the selection of its default screen;
    // without a display nothing is watched and `owned` stays false.
    CompositorSelection();
    ~CompositorSelection();
    CompositorSelection(const CompositorSelection&) = delete;
    CompositorSelection& operator=(const CompositorSelection&) = delete;

    // The connection's file descriptor, readable when events came; -1 without a display or
    // without XFixes (then `owned` is the owner read at the start).
    int descriptor() const;
    // Whether a compositing manager owned the selection at the last event read.
    bool owned() const { return owned_; }
    // Reads the events that came; true when `owned` changed.
    bool read_events();

private:
    Display* display_ = nullptr;
    unsigned long selection_ = 0;
    int event_base_ = 0;
    bool watching_ = false;
    bool owned_ = false;
};

}  // namespace Zorv::UI
