// Hex texts and bytes.
#include <string.h>

#include <secerr.h>
#include <secport.h>

#include "basicutil.h"

namespace {

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

void SECU_SECItemToHex(const SECItem* item, char* dst) {
    static const char digits[] = "0123456789abcdef";
    if (item == nullptr || dst == nullptr || item->data == nullptr)
        return;
    for (unsigned int i = 0; i < item->len; ++i) {
        *dst++ = digits[item->data[i] >> 4];
        *dst++ = digits[item->data[i] & 0x0F];
    }
    *dst = '\0';
}

SECStatus SECU_SECItemHexStringToBinary(SECItem* srcdest) {
    if (srcdest == nullptr) {
        PORT_SetError(SEC_ERROR_INVALID_ARGS);
        return SECFailure;
    }
    unsigned char* data = srcdest->data;
    const unsigned int len = srcdest->len;
    bool ok = data != nullptr && len >= 4 && len % 2 == 0 && data[0] == '0' &&
              (data[1] == 'x' || data[1] == 'X');
    for (unsigned int i = 2; ok && i < len; ++i)
        ok = hex_value(data[i]) >= 0;
    if (!ok) {
        PORT_SetError(SEC_ERROR_BAD_DATA);
        return SECFailure;
    }
    for (unsigned int i = 2; i < len; i += 2)
        data[(i - 2) / 2] = static_cast<unsigned char>(hex_value(data[i]) << 4 | hex_value(data[i + 1]));
    srcdest->len = (len - 2) / 2;
    return SECSuccess;
}

SECItem* SECU_HexString2SECItem(PLArenaPool* arena, SECItem* item, const char* str) {
    if (item == nullptr || str == nullptr) {
        PORT_SetError(SEC_ERROR_INVALID_ARGS);
        return nullptr;
    }
    const size_t len = strlen(str);
    if (len % 2 != 0) {
        PORT_SetError(SEC_ERROR_INVALID_ARGS);
        return nullptr;
    }
    const size_t count = len / 2;
    unsigned char* data = static_cast<unsigned char*>(arena != nullptr ? PORT_ArenaAlloc(arena, count)
                                                                       : PORT_Alloc(count));
    if (data == nullptr)
        return nullptr;
    item->data = data;
    item->len = static_cast<unsigned int>(count);
    for (size_t i = 0; i < count; ++i) {
        const int high = hex_value(static_cast<unsigned char>(str[2 * i]));
        const int low = hex_value(static_cast<unsigned char>(str[2 * i + 1]));
        if (high < 0 || low < 0) {
            if (arena == nullptr) {
                PORT_Free(data);
                item->data = nullptr;
                item->len = 0;
            }
            return nullptr;
        }
        data[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return item;
}
