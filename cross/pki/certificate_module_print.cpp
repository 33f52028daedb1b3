// The printing branches of the certificate listing: certificates named by
// nickname or e-mail address, and the nicknames of all tokens, written to
// standard output.
#include <stdio.h>

#include <base64.h>
#include <cert.h>
#include <pk11pub.h>
#include <prtime.h>
#include <secitem.h>
#include <secport.h>

#include "certificate_module.h"
#include "nss/zorv_nss/nss/secutil.h"

namespace {

// Items of size 1 make fwrite return the number of bytes written, so a short write shows as a
// mismatch and counts as failure.
bool write_all(const unsigned char* data, unsigned int length) {
    return fwrite(data, 1, length, stdout) == length;
}

// Returns -1 for a null or empty list and stops at the first certificate that fails to print. The
// list stays with the caller, who destroys it.
int print_list(CERTCertList* list, int raw, int ascii, SECItem* extension) {
    if (list == nullptr || CERT_LIST_EMPTY(list))
        return -1;
    int rv = 0;
    for (CERTCertListNode* node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list);
         node = CERT_LIST_NEXT(node)) {
        if (outputCertOrExtension(node->cert, raw, ascii, extension) != 0) {
            rv = -1;
            break;
        }
    }
    return rv;
}

}  // namespace

// The output forms are tried in a fixed order: a single extension, PEM text, raw DER, then the
// readable dump. An extension item with null data or zero length counts as not asked for.
int outputCertOrExtension(CERTCertificate* cert, int raw, int ascii, SECItem* extension) {
    if (extension != nullptr && extension->data != nullptr && extension->len > 0) {
        // The array ends with a null pointer and may itself be null. The first extension whose OID
        // equals the requested one decides the result, and only its value bytes are written.
        for (CERTCertExtension** e = cert->extensions; e != nullptr && *e != nullptr; ++e) {
            if (SECITEM_ItemsAreEqual(&(*e)->id, extension))
                return write_all((*e)->value.data, (*e)->value.len) ? 0 : -1;
        }
        // A certificate without the requested extension is a failure, which also ends the loop in
        // print_list.
        return -1;
    }
    // Tested before raw, so a call with both flags set prints PEM.
    if (ascii) {
        char* text = BTOA_DataToAscii(cert->derCert.data, cert->derCert.len);
        fprintf(stdout, "%s\n%s\n%s\n", "-----BEGIN CERTIFICATE-----", text != nullptr ? text : "",
                "-----END CERTIFICATE-----");
        PORT_Free(text);
        return 0;
    }
    if (raw)
        return write_all(cert->derCert.data, cert->derCert.len) ? 0 : -1;
    return SEC_PrintCertificateAndTrust(cert, "Certificate", nullptr);
}

// A name takes precedence over an e-mail address, which is looked at only when name is null.
int listNamedCerts(CERTCertDBHandle* handle, const char* name, const char* email, int raw,
                   int ascii, SECItem* extension, void* pwArg) {
    if (name != nullptr) {
        CERTCertificate* cert = SECU_FindCertByNicknameOrFilename(handle, name, ascii, pwArg);
        if (cert == nullptr)
            return -1;
        // The certificate found serves only as a key: every certificate with the same subject is
        // printed. PR_FALSE keeps those not valid at the present time in the list.
        CERTCertList* same_subject =
            CERT_CreateSubjectCertList(nullptr, handle, &cert->derSubject, PR_Now(), PR_FALSE);
        const int rv = print_list(same_subject, raw, ascii, extension);
        if (same_subject != nullptr)
            CERT_DestroyCertList(same_subject);
        CERT_DestroyCertificate(cert);
        return rv;
    }
    CERTCertList* list = PK11_FindCertsFromEmailAddress(email, pwArg);
    const int rv = print_list(list, raw, ascii, extension);
    if (list != nullptr)
        CERT_DestroyCertList(list);
    return rv;
}

// Any filter, be it slot, name or e-mail, hands the work to listCerts. Without one the nicknames
// are printed and out is left untouched.
int ListCerts(CERTCertDBHandle* handle, const char* name, const char* email, PK11SlotInfo* slot,
              int raw, int ascii, SECItem* extension, secuPWData* pwData,
              std::vector<CERTIFICATE>& out) {
    if (slot != nullptr || name != nullptr || email != nullptr)
        return listCerts(handle, name, email, slot, raw, ascii, extension, pwData, out);
    // The unique listing gives one entry for a certificate present on several tokens. A null list
    // is reported as success with nothing printed.
    CERTCertList* list = PK11_ListCerts(PK11CertListUnique, pwData);
    if (list == nullptr)
        return 0;
    for (CERTCertListNode* node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list);
         node = CERT_LIST_NEXT(node))
        SECU_PrintCertNickname(node, stdout);
    CERT_DestroyCertList(list);
    return 0;
}
