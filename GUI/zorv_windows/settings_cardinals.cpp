/*
 * Fetches one root-window property with a single Xlib request and leaves the judging of the reply
 * to detail::cardinalValues, whose vector is returned once the Xlib buffer is released.
 */
#include "settings_cardinals.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "placement_parsers.h"
#include "placement_types.h"

namespace Zorv {

std::vector<unsigned long> settingsCardinals(Display* display, const char* name) {
    // With True the server only looks the atom up, so a name nobody has interned gives None and is
    // not created.
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long bytesAfter = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, detail::kMaxCardinalValues,
                           False, XA_CARDINAL, &type, &format, &items, &bytesAfter, &data);
    // Format-32 data comes as an array of long.
    const detail::CardinalReply reply{status == Success,
                                      type,
                                      format,
                                      items,
                                      bytesAfter,
                                      reinterpret_cast<const unsigned long*>(data)};
    std::vector<unsigned long> values = detail::cardinalValues(reply);
    // Freed only here because reply points into this buffer until cardinalValues has returned.
    if (data != nullptr)
        XFree(data);
    return values;
}

}  // namespace Zorv
