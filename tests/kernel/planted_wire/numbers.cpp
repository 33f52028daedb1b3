// Planted: a bit mask of a named field as a bare hex number, a memory call
// with a bare length (over two lines), a name that is its number; beside
// each the named form the check lets pass.
#include "cli_wire.h"

bool Whole(unsigned short frag) {
    return (frag & 0x1FFF) == 0;  // planted: the fragment offset's mask as a number
}

bool Unfragmented(unsigned short frag) {
    // A width mask only cuts a value to its byte.
    return (frag & IPV4_FRAG_OFFSET) == 0 && !(frag & IPV4_FRAG_MF) && (frag & 0xFF) != 1;
}

void CopyMac(unsigned char* to, const unsigned char* from) {
    kmemcpy(to,  // planted: the address length as a number
            from, 6);
    kmemcpy(to, from, ETH_ADDR_LEN);
}

enum : unsigned {
    REQ_REFUSED_16 = 16,  // planted: the name says nothing the number did not
    REQ_REFUSED_GUARDED = 16,
    STAT_PACKS0 = 0,  // a side is a part of a name
};
