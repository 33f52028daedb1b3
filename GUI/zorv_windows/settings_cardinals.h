// CARDINAL values of a root-window property.
#pragma once

#include <vector>

typedef struct _XDisplay Display;

namespace Zorv {

// The values of the root window's property `name` on the open `display`:
// empty when the atom does not exist, when the property is missing, is not
// CARDINAL of format 32, or holds more than 256 values.
std::vector<unsigned long> settingsCardinals(Display* display, const char* name);

}  // namespace Zorv
