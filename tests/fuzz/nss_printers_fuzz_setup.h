// What the NSS printer fuzz targets share: NSS started without a database,
// a /dev/null stream for the printers' output, and the switches byte that
// leads each input (bit 0 wrapping off, bit 1 UTF-8 display).
#pragma once

#include <cstdint>
#include <cstdio>

#include <nss.h>

#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"

namespace zorv_fuzz {

// Starts NSPR and NSS and opens /dev/null into `sink`; 0, or 1 on failure
// (the value LLVMFuzzerInitialize returns).
inline int StartNssPrinters(FILE*& sink) {
    NssInitNsprOnce();
    if (NSS_NoDB_Init(nullptr) != SECSuccess)
        return 1;
    sink = fopen("/dev/null", "w");
    return sink != nullptr ? 0 : 1;
}

// Sets wrapping and UTF-8 display from bits 0 and 1 of the switches byte.
inline void ApplyPrinterSwitches(uint8_t switches) {
    SECU_EnableWrap((switches & 1) ? PR_FALSE : PR_TRUE);
    SECU_EnableUtf8Display((switches & 2) ? PR_TRUE : PR_FALSE);
}

}  // namespace zorv_fuzz
