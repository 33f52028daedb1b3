// What the NSS printer fuzz targets share: NSS started without a database,
// a /dev/null stream for the printers' output, and the switches byte that
// leads each input (bit 0 wrapping off, bit 1 UTF-8 display).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <nss.h>

#include "fuzz_support.h"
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

// One input of a printer target: its switches byte applied, the rest in an
// exact-size copy (so that any read past the end is caught) and as an item.
struct PrinterInput {
    PrinterInput(const uint8_t* data, size_t size) {
        Input in(data, size);
        switches = in.byte();
        const auto rest = in.rest();
        bytes.assign(rest.begin(), rest.end());
        der = {siBuffer, bytes.empty() ? nullptr : bytes.data(),
               static_cast<unsigned int>(bytes.size())};
        ApplyPrinterSwitches(switches);
    }
    PrinterInput(const PrinterInput&) = delete;
    PrinterInput& operator=(const PrinterInput&) = delete;

    uint8_t switches;
    std::vector<uint8_t> bytes;
    SECItem der;
};

}  // namespace zorv_fuzz
