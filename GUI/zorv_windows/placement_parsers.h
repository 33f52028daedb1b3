// The two pieces of X data the placement reads as raw replies: the resource
// manager string (for Xft.dpi) and CARDINAL property replies. No X here.
#pragma once

#include <string_view>
#include <vector>

namespace Zorv::detail {

// The desktop's scale from the resource manager string: the number after
// "Xft.dpi:" (blanks and tabs before it skipped) divided by 96 when it lies
// within 48..960; 1.0 otherwise.
float xftScale(std::string_view resources);

// The predefined CARDINAL atom of the X protocol.
inline constexpr unsigned long kCardinalAtom = 6;

// What XGetWindowProperty answered for a read of at most kMaxCardinalValues
// 32-bit units of type CARDINAL.
struct CardinalReply {
    bool read = false;             // the request succeeded
    unsigned long type = 0;        // the property's actual type
    int format = 0;                // 8, 16 or 32 (0: no property)
    unsigned long items = 0;       // values in `values`
    unsigned long bytesAfter = 0;  // what is left of the property after them
    const unsigned long* values = nullptr;
};

// The property's values; empty unless it was read in full as CARDINAL of
// format 32 with at most kMaxCardinalValues values.
std::vector<unsigned long> cardinalValues(const CardinalReply& reply);

}  // namespace Zorv::detail
