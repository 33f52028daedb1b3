// The structure printers over arbitrary bytes, output to /dev/null: the
// issuer-and-serial dump, a signed request, an encrypted private key, PBE
// parameters, PKCS#7 content, a PKCS#12 file and one bag, and lists of
// extensions, with wrapping on and off.
//
// Input: one byte of switches (bit 0 wrapping off, bit 1 UTF-8 display),
// then the DER.
#include <cstddef>
#include <cstdint>
#include <cstddef>
#include <cstdio>

#include <cert.h>
#include <secasn1.h>

#include "fuzz_support.h"
#include "nss_printers_fuzz_setup.h"
#include "nss/zorv_nss/nss/secutil.h"

namespace {

FILE* g_null = nullptr;

// An attribute (type and a SET OF values of any kind) and a SET OF them, as
// a request carries its attributes; NSS does not export its own set template.
const SEC_ASN1Template kAttribute[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(CERTAttribute)},
    {SEC_ASN1_OBJECT_ID, offsetof(CERTAttribute, attrType), nullptr, 0},
    {SEC_ASN1_SET_OF | SEC_ASN1_XTRN, offsetof(CERTAttribute, attrValue), SEC_ASN1_SUB(SEC_AnyTemplate), 0},
    {0, 0, nullptr, 0},
};
const SEC_ASN1Template kSetOfAttributes[] = {
    {SEC_ASN1_SET_OF, 0, kAttribute, 0},
};

// The attribute list printer over `der` read as a SET OF attributes, then
// as an unsigned request.
void PrintAttributes(const SECItem& der) {
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (arena == nullptr)
        return;
    CERTAttribute** attributes = nullptr;
    if (SEC_QuickDERDecodeItem(arena, &attributes, kSetOfAttributes, &der) == SECSuccess)
        SECU_PrintCertAttributes(g_null, attributes, "Attributes", 0);
    CERTCertificateRequest* request = PORT_ArenaZNew(arena, CERTCertificateRequest);
    if (request != nullptr &&
        SEC_QuickDERDecodeItem(arena, request, SEC_ASN1_GET(CERT_CertificateRequestTemplate), &der) ==
            SECSuccess) {
        request->arena = arena;
        SECU_PrintCertAttributes(g_null, request->attributes, "Attributes", 2);
    }
    PORT_FreeArena(arena, PR_FALSE);
}

}  // namespace

// NSS 3.87's PKCS#7 decoder leaves a digest context behind on some
// malformed inputs, inside SEC_PKCS7DecodeItem and out of the caller's reach.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:PK11_CreateDigestContext\n";
}

// NSS is built without frame pointers: only the slow unwinder sees past it
// to the frame the suppression names.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return zorv_fuzz::StartNssPrinters(g_null);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::PrinterInput in(data, size);
    SECItem& der = in.der;
    SECU_PrintSignedContent(g_null, &der, nullptr, 0, SECU_PrintDumpDerIssuerAndSerial);
    SECU_PrintDumpDerIssuerAndSerial(g_null, &der, nullptr, 0);
    SECU_PrintSignedData(g_null, &der, "Certificate Request", 0, SECU_PrintCertificateRequest);
    SECU_PrintCertificateRequest(g_null, &der, "Data", 1);
    SECU_PrintPrivateKey(g_null, &der, "Private Key", 0);
    secu_PrintPBEParams(g_null, &der, "Parameters", 1);
    secu_PrintKDF2Params(g_null, &der, "Parameters", 1);
    secu_PrintPKCS5V2Params(g_null, &der, "Encryption", 1);
    SECU_PrintPKCS7ContentInfo(g_null, &der, "PKCS #7 Content Info", 0);
    SECU_PrintPKCS12(g_null, &der, "PKCS #12 File", 0);
    secu_PrintPKCS12Bag(g_null, &der, nullptr, 1);
    SECU_DecodeAndPrintExtensions(g_null, &der, "Extensions", 0);
    SECItem* values[] = {&der, nullptr};
    SECU_PrintSetOfExtensions(g_null, values, "Extensions", 0);
    PrintAttributes(der);
    SECU_EnableWrap(PR_TRUE);
    SECU_EnableUtf8Display(PR_FALSE);
    return 0;
}
