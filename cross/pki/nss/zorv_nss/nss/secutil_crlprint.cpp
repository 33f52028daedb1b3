// Printers of CRLs.
#include <string.h>

#include <cert.h>
#include <secasn1.h>
#include <secder.h>
#include <secerr.h>
#include <secport.h>

#include "secutil.h"

// Decodes a DER certificate revocation list and prints it as indented text. The decoding entry
// point owns a temporary arena, fills a CRL structure in it and hands that to the field printer,
// which needs a decoded CRL and writes the entries between the header fields and the CRL
// extensions.
void SECU_PrintCRLInfo(FILE* out, CERTCrl* crl, const char* m, int level) {
    SECU_Indent(out, level);
    fprintf(out, "%s:\n", m);
    ++level;
    unsigned long version = 0;
    // The encoded version is one less than the printed one: a stored 1 prints as "2 (0x1)", and a
    // missing field counts as 0 and prints as "1 (0x0)".
    if (crl->version.data != nullptr && crl->version.len > 0)
        version = static_cast<unsigned long>(DER_GetInteger(&crl->version));
    SECU_Indent(out, level);
    fprintf(out, "%s: %d (0x%x)\n", "Version", static_cast<int>(version + 1),
            static_cast<unsigned>(version));
    SECU_PrintAlgorithmID(out, &crl->signatureAlg, "Signature Algorithm", level);
    SECU_PrintName(out, &crl->name, "Issuer", level);
    SECU_PrintTimeChoice(out, &crl->lastUpdate, "This Update", level);
    if (crl->nextUpdate.data != nullptr)
        SECU_PrintTimeChoice(out, &crl->nextUpdate, "Next Update", level);
    if (crl->entries != nullptr) {
        int n = 1;
        // The entry array ends with a null pointer; numbering starts at 1.
        for (CERTCrlEntry** entry = crl->entries; *entry != nullptr; ++entry, ++n) {
            SECU_Indent(out, level);
            fprintf(out, "Entry %d (0x%x):\n", n, static_cast<unsigned>(n));
            SECU_PrintInteger(out, &(*entry)->serialNumber, "Serial Number", level + 1);
            SECU_PrintTimeChoice(out, &(*entry)->revocationDate, "Revocation Date", level + 1);
            SECU_PrintExtensions(out, (*entry)->extensions, "Entry Extensions", level + 1);
        }
    }
    SECU_PrintExtensions(out, crl->extensions, "CRL Extensions", level);
}

int SECU_PrintCrl(FILE* out, const SECItem* der, const char* m, int level) {
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (arena == nullptr) {
        PORT_SetError(SEC_ERROR_NO_MEMORY);
        return SECFailure;
    }
    CERTCrl* crl = PORT_ArenaZNew(arena, CERTCrl);
    // Stays SECFailure if the allocation above failed, so both failures leave through the arena
    // release below.
    SECStatus rv = SECFailure;
    if (crl != nullptr) {
        // The DER decoder: the streaming one refuses a CRL that has
        // entries but no nextUpdate, which is optional. The decoded items
        // point into `der`, which outlives the printing.
        rv = SEC_QuickDERDecodeItem(arena, crl, SEC_ASN1_GET(CERT_CrlTemplate), der);
        if (rv == SECSuccess)
            SECU_PrintCRLInfo(out, crl, m, level);
    }
    // Releases the CRL structure too, so this must follow the printing.
    PORT_FreeArena(arena, PR_FALSE);
    return rv;
}
