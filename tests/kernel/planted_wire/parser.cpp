// Planted: a numeric offset, a header length defined a second time; beside
// them what the check lets pass.
#include "cli_wire.h"

enum : unsigned { TCP_HEADER = 20 };  // planted: defined outside the layout header

unsigned Planted(const unsigned char* udp) {
    return LoadBE16(udp + 2);  // planted: a numeric offset
}

unsigned Named(const unsigned char* udp) {
    // LoadBE16(udp + 4) in a comment is not code.
    return LoadBE16(udp + UDP_LENGTH) + LoadBE16(udp);
}

unsigned Listed(const unsigned char* udp) {
    return LoadBE16(udp + 6);
}
