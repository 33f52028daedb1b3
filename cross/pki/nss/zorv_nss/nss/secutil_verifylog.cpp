// Verification logs: each problem of a chain by certificate and error,
// with the explanation on standard error.
#include <stdint.h>

#include <cert.h>
#include <prerror.h>
#include <secerr.h>
#include <secport.h>

#include "secutil.h"

namespace {

// The value is compared as a whole, not bit by bit, so a combination of usages, such as signing
// together with certificate signing, gets the default text.
const char* key_usage_explanation(unsigned long usage) {
    switch (usage) {
    case KU_KEY_ENCIPHERMENT:
        return "Cert cannot encrypt.";
    case KU_DIGITAL_SIGNATURE:
        return "Cert cannot sign.";
    case KU_KEY_CERT_SIGN:
        return "Cert cannot sign other certs.";
    default:
        return "[unknown usage].";
    }
}

// Matches a single type in the same way; the SSL server and client types share one text.
const char* cert_type_explanation(unsigned long type) {
    switch (type) {
    case NS_CERT_TYPE_OBJECT_SIGNING_CA:
        return "Cert cannot be used as an object signing CA.";
    case NS_CERT_TYPE_EMAIL_CA:
        return "Cert cannot be used as an SMIME CA.";
    case NS_CERT_TYPE_SSL_CA:
        return "Cert cannot be used as an SSL CA.";
    case NS_CERT_TYPE_OBJECT_SIGNING:
        return "Cert cannot be used for object signing.";
    case NS_CERT_TYPE_EMAIL:
        return "Cert cannot be used for SMIME.";
    case NS_CERT_TYPE_SSL_SERVER:
    case NS_CERT_TYPE_SSL_CLIENT:
        return "Cert cannot be used for SSL.";
    default:
        return "[unknown usage].";
    }
}

// Does not return null, so the result can go straight to a %s. The string belongs to the
// certificate and must not be freed.
const char* name_of(CERTCertificate* cert) {
    if (cert->nickname != nullptr)
        return cert->nickname;
    if (cert->emailAddr != nullptr && *cert->emailAddr != '\0')
        return cert->emailAddr;
    return cert->subjectName != nullptr ? cert->subjectName : "";
}

}  // namespace

// Prints nothing for a null or empty log. Headings and errors go to `out` while explanations go to
// standard error, so the two can be separated or may interleave differently when redirected.
void SECU_displayVerifyLog(FILE* out, CERTVerifyLog* log, PRBool verbose) {
    if (log == nullptr || log->count == 0 || log->head == nullptr)
        return;
    fputs("PROBLEM WITH THE CERT CHAIN:\n", out);
    bool first = true;
    unsigned int depth = 0;
    for (CERTVerifyLogNode* node = log->head; node != nullptr; node = node->next) {
        CERTCertificate* cert = node->cert;
        // A heading appears only when the depth differs from the previous node's, so depths 0, 0,
        // 1 give two headings and three errors. The `first` flag is needed because the first node
        // may have depth 0, the starting value of `depth`.
        if (first || node->depth != depth) {
            first = false;
            depth = node->depth;
            fprintf(out, "CERT %d. %s %s:\n", static_cast<int>(depth),
                    cert != nullptr ? name_of(cert) : "",
                    depth != 0 ? "[Certificate Authority]" : "");
            // A node may come without a certificate, in which case the heading has no name and
            // there are no addresses to list.
            if (verbose && cert != nullptr) {
                const char* address = CERT_GetFirstEmailAddress(cert);
                if (address != nullptr)
                    fputs("Email Address(es): ", out);
                for (; address != nullptr; address = CERT_GetNextEmailAddress(cert, address))
                    fprintf(out, "%s\n", address);
            }
        }
        const char* text = PR_ErrorToString(node->error, PR_LANGUAGE_I_DEFAULT);
        fprintf(out, "  ERROR %ld: %s\n", static_cast<long>(node->error), text != nullptr ? text : "");
        // The pointer field carries a plain number for the key usage and certificate type errors.
        // It is converted here for each node but used only in those two cases, and never
        // dereferenced.
        const unsigned long arg = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(node->arg));
        const char* explanation = nullptr;
        switch (node->error) {
        case SEC_ERROR_INADEQUATE_KEY_USAGE:
            explanation = key_usage_explanation(arg);
            break;
        case SEC_ERROR_INADEQUATE_CERT_TYPE:
            explanation = cert_type_explanation(arg);
            break;
        case SEC_ERROR_UNKNOWN_ISSUER:
        case SEC_ERROR_UNTRUSTED_ISSUER:
        case SEC_ERROR_EXPIRED_ISSUER_CERTIFICATE:
            // For issuer problems the useful detail is the name of the issuer that was looked for.
            explanation = cert != nullptr ? cert->issuerName : nullptr;
            break;
        default:
            break;
        }
        if (explanation != nullptr)
            fprintf(stderr, "    %s\n", explanation);
    }
}

// Runs the verification again just to collect its problems in a log. The error code pending on
// entry is put back on both exits, so a caller can print the details and still report its original
// error.
void SECU_printCertProblemsOnDate(FILE* out, CERTCertDBHandle* handle, CERTCertificate* cert,
                                  PRBool checksig, SECCertificateUsage certUsage, void* pinArg,
                                  PRBool verbose, PRTime datetime) {
    const PRErrorCode pending = PORT_GetError();
    CERTVerifyLog log;
    log.arena = PORT_NewArena(512);
    log.count = 0;
    log.head = nullptr;
    log.tail = nullptr;
    if (log.arena == nullptr) {
        PORT_SetError(pending);
        return;
    }
    // The status is ignored because the log is the result wanted here; with a log given,
    // verification records problems and goes on instead of stopping at the first.
    CERT_VerifyCertificate(handle, cert, checksig, certUsage, datetime, pinArg, &log, nullptr);
    SECU_displayVerifyLog(out, &log, verbose);
    // Each logged node holds its own reference to a certificate, which freeing the arena would not
    // release. The nodes live in that arena, so this loop must run before it is freed.
    for (CERTVerifyLogNode* node = log.head; node != nullptr; node = node->next) {
        if (node->cert != nullptr)
            CERT_DestroyCertificate(node->cert);
    }
    PORT_FreeArena(log.arena, PR_FALSE);
    PORT_SetError(pending);
}

void SECU_printCertProblems(FILE* out, CERTCertDBHandle* handle, CERTCertificate* cert,
                            PRBool checksig, SECCertificateUsage certUsage, void* pinArg,
                            PRBool verbose) {
    // Judges validity periods at the current time.
    SECU_printCertProblemsOnDate(out, handle, cert, checksig, certUsage, pinArg, verbose, PR_Now());
}
