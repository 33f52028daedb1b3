// Root-window properties that a desktop's window manager keeps, set by a test on its X server.
#pragma once

#include <vector>

namespace x_input {

// Sets the CARDINAL property `name` (format 32) of the default display's root window to `values`
// and waits until the server has it.
void set_root_cardinals(const char* name, const std::vector<long>& values);

// Removes the property `name` of the default display's root window and waits until the server has
// removed it.
void remove_root_property(const char* name);

}  // namespace x_input
