// Planted: a hex tag, a numeric field offset and a numeric request code;
// beside each the named form the check lets pass.
#include "cli_wire.h"

struct Writer {
    void Put(unsigned char type, const void* value, unsigned len);
};

void Tags(Writer& w, const unsigned char* value) {
    w.Put(0x43, value, 16);  // planted: a hex literal as the tag
    w.Put(TAG_NONCE_MAC, value, 16);
}

const unsigned char* Source(const unsigned char* frame) {
    return frame + 6;  // planted: a frame's field at a pointer plus a number
}

const unsigned char* Named(const unsigned char* frame, const unsigned char* config) {
    return config[0] ? frame + ETH_SRC : frame;
}

int Dispatch(unsigned code) {
    switch (code) {
        case 17:  // planted: a request code as a bare number
            return 1;
        case REQ_INFORMATION:
            return 2;
        default:
            return 0;
    }
}
