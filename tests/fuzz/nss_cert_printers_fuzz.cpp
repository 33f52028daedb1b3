// The certificate printers over arbitrary bytes, output to /dev/null: a
// signed certificate, a bare to-be-signed certificate, its basic
// information, a subject public key info, a signed and a bare CRL, with
// wrapping on and off.
//
// Input: one byte of switches (bit 0 wrapping off, bit 1 UTF-8 display),
// then the DER.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "nss_printers_fuzz_setup.h"
#include "nss/zorv_nss/nss/secutil.h"

namespace {

FILE* g_null = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return zorv_fuzz::StartNssPrinters(g_null);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::PrinterInput in(data, size);
    SECItem& der = in.der;
    SECU_PrintSignedData(g_null, &der, "Certificate", 0, SECU_PrintCertificate);
    SECU_PrintCertificate(g_null, &der, "Data", 1);
    SECU_PrintCertificateBasicInfo(g_null, &der, "Data", 1);
    SECU_PrintSubjectPublicKeyInfo(g_null, &der, "Key", 1);
    SECU_PrintSignedData(g_null, &der, "CRL", 0, SECU_PrintCrl);
    SECU_PrintCrl(g_null, &der, "Data", 1);
    SECU_EnableWrap(PR_TRUE);
    SECU_EnableUtf8Display(PR_FALSE);
    return 0;
}
