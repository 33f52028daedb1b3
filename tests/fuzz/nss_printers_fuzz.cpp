// The NSS tool library's BER walkers and value printers over arbitrary
// bytes: a stripped item and every stepped-over element lie inside the
// input, stepping consumes the input exactly, and the printers (wrapping on
// and off, UTF-8 display on and off) read nothing outside it.
//
// Input: one byte of switches (bit 0 wrapping off, bit 1 UTF-8 display,
// bits 2-5 the level), then the DER or BER bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <secport.h>

#include "fuzz_support.h"
#include "nss_printers_fuzz_setup.h"
#include "nss/zorv_nss/nss/secutil.h"

namespace {

FILE* g_null = nullptr;

bool inside(const SECItem& part, const uint8_t* data, size_t size) {
    return part.data >= data && part.len <= size &&
           static_cast<size_t>(part.data - data) <= size - part.len;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return zorv_fuzz::StartNssPrinters(g_null);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
    const zorv_fuzz::PrinterInput in(input, input_size);
    const uint8_t switches = in.switches;
    uint8_t* data = in.der.data;
    const size_t size = in.der.len;
    const SECItem whole = in.der;

    const int level = (switches >> 2) & 0x0F;

    SECItem stripped = whole;
    if (SECU_StripTagAndLength(&stripped) == SECSuccess) {
        FUZZ_CHECK(inside(stripped, data, size));
        FUZZ_CHECK(stripped.len + 2 <= size);
    } else {
        FUZZ_CHECK(stripped.data == whole.data && stripped.len == whole.len);
    }

    SECItem src = whole;
    size_t consumed = 0;
    while (src.len > 0) {
        SECItem element;
        const SECItem before = src;
        if (SECU_ExtractBERAndStep(&src, &element) != SECSuccess) {
            FUZZ_CHECK(src.data == before.data && src.len == before.len);
            break;
        }
        FUZZ_CHECK(element.data == before.data && element.len >= 2);
        FUZZ_CHECK(inside(element, data, size));
        FUZZ_CHECK(src.data == before.data + element.len && src.len == before.len - element.len);
        consumed += element.len;
    }
    FUZZ_CHECK(consumed + src.len == size);

    SECU_PrintAny(g_null, &whole, "Data", level);
    SECU_PrintAny(g_null, &whole, nullptr, level);
    SECU_PrintSet(g_null, &whole, "Set", level);
    SECU_PrintDERName(g_null, &whole, "Name", level);
    SECU_EnableWrap(PR_TRUE);
    SECU_EnableUtf8Display(PR_FALSE);
    return 0;
}
