// The service's view of the adapters: the tunnel adapter by name and a text
// description of every bound adapter (frame codes 0x3A to 0x3E).
#ifndef ZORV_KERNEL_FLT_STUB_H
#define ZORV_KERNEL_FLT_STUB_H

#include "kcore.h"

enum : uint32_t {
    FLTS_NUMBER_BUF = 128,  // every numbered piece of the text is formatted here first
};

extern "C" {

// Chooses the tunnel adapter named in the first `size` bytes of `name` and
// writes the chosen adapter's name back there (NUL-terminated, at most size
// bytes). 0; -1 no such accepted adapter or it cannot be chosen; -2 none
// was chosen.
int32_t FLTS_SetVpnAdapter(char* name, uint32_t size);
// 1 when a tunnel adapter is chosen; else 0 when the adapter named in the
// first `len` bytes could be chosen, -1 otherwise.
int32_t FLTS_CheckVpnAdapter(const char* name, int32_t len);

// The adapter text from the start of buffer, cut so that it and its NUL fit
// buflen bytes.
void FLTS_GetDData(char* buffer, uint32_t buflen);
// The length of that text (without its NUL) in the second uint32 of the
// buffer, 0 in the first; a buffer under 8 bytes is left alone. 0, or 1 for
// a buffer too short.
int32_t FLTS_GetDDataLen(uint8_t* buffer, uint32_t buflen);

}  // extern "C"

#endif  // ZORV_KERNEL_FLT_STUB_H
