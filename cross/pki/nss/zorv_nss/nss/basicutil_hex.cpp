// Hex texts and bytes.
#include <string.h>

#include <secerr.h>
#include <secport.h>

#include "basicutil.h"
#include "common/hex_text.h"

// `dst` needs room for 2 * len + 1 characters: 3 bytes take 7. With a null argument or an item
// without data, `dst` is left untouched, not even terminated.
void SECU_SECItemToHex(const SECItem* item, char* dst) {
    if (item == nullptr || dst == nullptr || item->data == nullptr)
        return;
    *Zorv::Hex::Write(dst, item->data, item->len, Zorv::Hex::Case::Lower) = '\0';
}

SECStatus SECU_SECItemHexStringToBinary(SECItem* srcdest) {
    if (srcdest == nullptr) {
        PORT_SetError(SEC_ERROR_INVALID_ARGS);
        return SECFailure;
    }
    unsigned char* data = srcdest->data;
    const unsigned int len = srcdest->len;
    // The minimum of 4 asks for the prefix and at least one byte. All digits are checked before
    // the first write, so a rejected item keeps its text.
    bool ok = data != nullptr && len >= 4 && len % 2 == 0 && data[0] == '0' &&
              (data[1] == 'x' || data[1] == 'X');
    for (unsigned int i = 2; ok && i < len; ++i)
        ok = Zorv::Hex::DigitValue(char(data[i])) >= 0;
    if (!ok) {
        PORT_SetError(SEC_ERROR_BAD_DATA);
        return SECFailure;
    }
    // Writing in place works because the target index (i - 2) / 2 stays below the read index i.
    // "0x1aF0" (len 6) becomes the bytes 1a f0 with len 2.
    for (unsigned int i = 2; i < len; i += 2)
        data[(i - 2) / 2] = static_cast<unsigned char>(Zorv::Hex::DigitValue(char(data[i])) << 4 |
                                                       Zorv::Hex::DigitValue(char(data[i + 1])));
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
    // The item's earlier data pointer is overwritten, not freed.
    item->data = data;
    item->len = static_cast<unsigned int>(count);
    for (size_t i = 0; i < count; ++i) {
        const int high = Zorv::Hex::DigitValue(str[2 * i]);
        const int low = Zorv::Hex::DigitValue(str[2 * i + 1]);
        if (high < 0 || low < 0) {
            // Single arena blocks cannot be given back, so only heap memory is freed here; arena
            // bytes live until the arena goes.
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
