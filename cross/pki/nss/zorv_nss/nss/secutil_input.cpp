// Reading input: standard input, whole files and texts, DER and PEM, and
// certificates named by nickname, e-mail address or file.
#include <stdio.h>
#include <string.h>

#include <base64.h>
#include <cert.h>
#include <nssb64.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secerr.h>
#include <secitem.h>
#include <secport.h>

#include "secutil.h"

namespace {

// Loads input into memory for the tools: raw bytes from a file or standard input, text without its
// final newline, DER or PEM, and certificates looked up by name. The readers build on each other,
// with the certificate lookup falling back to the DER reader and that one to the whole-file
// reader. Results land in items whose heap data the caller frees.
constexpr PRInt32 kStdinPiece = 1000;

// Reads the current NSS error, so call it before another library call can replace the code.
const char* error_text() {
    return PR_ErrorToString(PORT_GetError(), PR_LANGUAGE_I_DEFAULT);
}

}  // namespace

// Collects input until end of file, when PR_Read returns 0. With full reads, 2500 bytes arrive as
// 1000, 1000 and 500. Empty input succeeds with null data and length 0, and a failure resets dst
// to that same state.
SECStatus secu_StdinToItem(SECItem* dst) {
    dst->data = nullptr;
    dst->len = 0;
    unsigned char piece[kStdinPiece];
    for (;;) {
        const PRInt32 n = PR_Read(PR_STDIN, piece, sizeof piece);
        if (n < 0) {
            PORT_Free(dst->data);
            dst->data = nullptr;
            dst->len = 0;
            return SECFailure;
        }
        if (n == 0)
            return SECSuccess;
        // The result is kept apart from dst->data because a failed realloc leaves the old block
        // allocated, and it must still be freed.
        unsigned char* grown = static_cast<unsigned char*>(
            dst->data == nullptr ? PORT_Alloc(dst->len + n) : PORT_Realloc(dst->data, dst->len + n));
        if (grown == nullptr) {
            PORT_Free(dst->data);
            dst->data = nullptr;
            dst->len = 0;
            return SECFailure;
        }
        memcpy(grown + dst->len, piece, static_cast<size_t>(n));
        dst->data = grown;
        dst->len += static_cast<unsigned int>(n);
    }
}

// Standard input has no size to ask for, so it is read piecewise; other files are read in one call
// of the reported size.
SECStatus SECU_FileToItem(SECItem* dst, PRFileDesc* src) {
    if (src == PR_STDIN)
        return secu_StdinToItem(dst);
    PRFileInfo info;
    if (PR_GetOpenFileInfo(src, &info) != PR_SUCCESS || info.size < 0) {
        PORT_SetError(SEC_ERROR_IO);
        return SECFailure;
    }
    if (SECITEM_AllocItem(nullptr, dst, static_cast<unsigned int>(info.size)) == nullptr)
        return SECFailure;
    // Reading starts at the current position, so src must stand at its beginning; a short read is
    // an I/O error.
    const PRInt32 n = info.size > 0 ? PR_Read(src, dst->data, info.size) : 0;
    if (n != info.size) {
        SECITEM_FreeItem(dst, PR_FALSE);
        PORT_SetError(SEC_ERROR_IO);
        return SECFailure;
    }
    return SECSuccess;
}

SECStatus SECU_TextFileToItem(SECItem* dst, PRFileDesc* src) {
    SECItem text = {siBuffer, nullptr, 0};
    if (SECU_FileToItem(&text, src) != SECSuccess)
        return SECFailure;
    unsigned int len = text.len;
    // Drops one newline at most: "abc\n\n" keeps 4 bytes, and in "abc\r\n" the '\r' stays.
    if (len > 0 && text.data[len - 1] == '\n')
        --len;
    if (SECITEM_AllocItem(nullptr, dst, len) == nullptr) {
        SECITEM_FreeItem(&text, PR_FALSE);
        return SECFailure;
    }
    if (len > 0)
        memcpy(dst->data, text.data, len);
    SECITEM_FreeItem(&text, PR_FALSE);
    return SECSuccess;
}

SECStatus SECU_ReadDERFromFile(SECItem* der, PRFileDesc* inFile, PRBool ascii,
                               PRBool warnOnPrivateKeyInAsciiFile) {
    if (!ascii) {
        if (SECU_FileToItem(der, inFile) != SECSuccess) {
            fprintf(stderr, "error converting der (%s)\n", error_text());
            return SECFailure;
        }
        return SECSuccess;
    }
    SECItem file = {siBuffer, nullptr, 0};
    if (SECU_FileToItem(&file, inFile) != SECSuccess)
        return SECFailure;
    if (file.data == nullptr || file.len == 0) {
        fprintf(stderr, "unable to read data from input file\n");
        SECITEM_FreeItem(&file, PR_FALSE);
        return SECFailure;
    }
    // The extra byte holds the terminating NUL that the string searches below rely on.
    char* text = static_cast<char*>(PORT_Alloc(file.len + 1));
    if (text == nullptr) {
        SECITEM_FreeItem(&file, PR_FALSE);
        return SECFailure;
    }
    memcpy(text, file.data, file.len);
    text[file.len] = '\0';
    SECITEM_FreeItem(&file, PR_FALSE);

    SECStatus rv = SECSuccess;
    // A match only prints the warning; rv is unchanged and parsing goes on.
    if (warnOnPrivateKeyInAsciiFile && strstr(text, "PRIVATE KEY") != nullptr)
        fprintf(stderr, "Warning: ignoring private key. Consider to use pk12util.\n");
    // Without a BEGIN line the whole text is taken as base64.
    char* body = text;
    if (char* header = strstr(text, "-----BEGIN"); header != nullptr) {
        // A lone '\r' is tried as the line end only when no '\n' follows the header.
        char* line_end = strchr(header, '\n');
        if (line_end == nullptr)
            line_end = strchr(header, '\r');
        // The search starts after the header line and stops at the first END, so just the first
        // block is decoded.
        char* trailer = line_end != nullptr ? strstr(line_end + 1, "-----END") : nullptr;
        if (trailer == nullptr) {
            fprintf(stderr, "input has header but no trailer\n");
            rv = SECFailure;
        } else {
            body = line_end + 1;
            *trailer = '\0';
        }
    }
    if (rv == SECSuccess && ATOB_ConvertAsciiToItem(der, body) != SECSuccess) {
        fprintf(stderr, "error converting ascii to binary (%s)\n", error_text());
        rv = SECFailure;
    }
    PORT_Free(text);
    return rv;
}

// Tries the certificate database by nickname or e-mail address, then the tokens, and only then
// opens name as a file. The caller releases the returned certificate.
CERTCertificate* SECU_FindCertByNicknameOrFilename(CERTCertDBHandle* handle, const char* name,
                                                   PRBool ascii, void* pwarg) {
    if (name == nullptr)
        return nullptr;
    CERTCertificate* cert = CERT_FindCertByNicknameOrEmailAddrCX(handle, name, pwarg);
    if (cert == nullptr)
        cert = PK11_FindCertFromNickname(name, pwarg);
    if (cert != nullptr)
        return cert;
    PRFileDesc* fd = PR_Open(name, PR_RDONLY, 0);
    if (fd == nullptr)
        return nullptr;
    SECItem item = {siBuffer, nullptr, 0};
    // The last PR_TRUE makes the certificate copy the DER, so item can be freed below.
    if (SECU_ReadDERFromFile(&item, fd, ascii, PR_FALSE) == SECSuccess && item.len > 0)
        cert = CERT_NewTempCertificate(handle, &item, nullptr, PR_FALSE, PR_TRUE);
    SECITEM_FreeItem(&item, PR_FALSE);
    PR_Close(fd);
    return cert;
}
