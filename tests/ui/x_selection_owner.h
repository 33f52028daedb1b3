// A compositing manager as far as its selection goes: a client of the test's own that owns
// _NET_WM_CM_S0 through a window of its own, and the three ways such an owner leaves.
#pragma once

typedef struct _XDisplay Display;

namespace x_input {

class SelectionOwner {
public:
    // Owns the selection once the server has it.
    SelectionOwner();
    ~SelectionOwner();
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

    // Sets the selection's owner to none.
    void give_up();
    // Destroys the owner's window.
    void destroy_window();
    // Closes the client's connection.
    void close();

private:
    Display* display_ = nullptr;
    unsigned long selection_ = 0;
    unsigned long window_ = 0;
};

}  // namespace x_input
