/*
 * Finds the configuration and SSL directories, prints errors, and obtains or changes token
 * passwords. Password requests are routed by the source in a secuPWData: a file is searched for
 * the token's line, a given text is copied, and otherwise the controlling terminal is used. The
 * password change first proves the old password against the token, then gets the new one and hands
 * both to NSS. Passwords are returned as heap copies that the caller frees, whereas the directory
 * functions return static buffers. The configuration directory is filled once under a mutex, and
 * an atomic flag decides whether the callback may prompt when no source is given.
 */
#include "secutil.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <plstr.h>
#include <prenv.h>
#include <prerror.h>
#include <secport.h>

namespace {

constexpr const char* consoleName = "/dev/tty";
constexpr size_t kDirSize = 1000;
// Leaves room in the 1000-byte buffer for "/.netscape" (10 characters) and the terminator after a
// 900-character directory.
constexpr size_t kDirCopy = 900;
// snprintf cuts a longer prompt, so a long token name shortens the text instead of overrunning the
// buffer.
constexpr size_t kPromptSize = 255;
constexpr size_t kPasswordFileMax = 4096;

// Guards the buffer and the flag while they are filled. Callers read the returned buffer without
// the lock, which works because it is not written again once the flag is set.
std::mutex g_configDirMutex;
char g_configDir[kDirSize];
bool g_configDirFilled = false;

// Each successful call of the function that owns one of these buffers overwrites its previous
// result, so a caller that needs the path for longer must copy it.
char g_sslDir[kDirSize];
char g_joinedPath[kDirSize];

std::atomic<bool> g_terminalPromptAllowed{false};

// Overwrites the text before freeing it, so the password does not stay in released heap memory. It
// returns null so that a caller can reset its pointer in the same statement.
char* free_and_null(char* text) {
    if (text != nullptr) {
        PORT_Memset(text, 0, PORT_Strlen(text));
        PORT_Free(text);
    }
    return nullptr;
}

// Copies exactly `length` characters and adds the terminator, because a line inside the file text
// has none of its own. Null when the allocation fails.
char* copy_of(const char* text, size_t length) {
    char* copy = static_cast<char*>(PORT_Alloc(length + 1));
    if (copy != nullptr) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

bool ends_with_slash(const char* text) {
    const size_t n = strlen(text);
    return n > 0 && text[n - 1] == '/';
}

// The password of `token` (or the file's first line without a token name)
// from the text of a password file.
char* password_from_text(const char* text, const char* token) {
    // Lines end at CR or LF; a run of them is one line end.
    const char* first = nullptr;
    size_t first_len = 0;
    const char* last = nullptr;
    size_t last_len = 0;
    // A null and an empty token name both give 0, which selects the first line of the file.
    const size_t token_len = token != nullptr ? strlen(token) : 0;
    const char* p = text;
    while (*p != '\0') {
        const char* start = p;
        while (*p != '\0' && *p != '\r' && *p != '\n')
            ++p;
        const size_t len = static_cast<size_t>(p - start);
        // Skipping the whole run treats CR LF as one line end and drops blank lines between
        // entries. A file that starts with a line end still has an empty first line.
        while (*p == '\r' || *p == '\n')
            ++p;
        if (first == nullptr) {
            first = start;
            first_len = len;
        }
        last = start;
        last_len = len;
        if (token_len == 0)
            break;
        // The length test keeps the index of the colon inside the line. For token "tok" and line
        // "tok:abc", 7 > 3 and character 3 is the colon, so 3 characters from offset 4 are copied:
        // "abc".
        if (len > token_len && strncmp(start, token, token_len) == 0 && start[token_len] == ':')
            return copy_of(start + token_len + 1, len - token_len - 1);
    }
    if (token_len == 0)
        return first != nullptr ? copy_of(first, first_len) : PORT_Strdup("");
    // Without a matching entry the last line is taken whole, which is how a file with a single
    // bare password serves any token.
    return last != nullptr ? copy_of(last, last_len) : PORT_Strdup("");
}

}  // namespace

void SECU_SetTerminalPromptAllowed(bool allowed) {
    g_terminalPromptAllowed.store(allowed);
}

bool SECU_TerminalPromptAllowed(void) {
    return g_terminalPromptAllowed.load();
}

char* SECU_ConfigDirectory(const char* base) {
    std::lock_guard<std::mutex> lock(g_configDirMutex);
    // Later calls ignore `base` and get the directory chosen by the first call.
    if (g_configDirFilled)
        return g_configDir;
    if (base != nullptr && *base != '\0') {
        // PL_strncpyz counts the terminator in its limit, so up to 900 characters are copied.
        PL_strncpyz(g_configDir, base, kDirCopy + 1);
        const size_t n = strlen(g_configDir);
        if (n > 0 && g_configDir[n - 1] == '/')
            g_configDir[n - 1] = '\0';
    } else {
        const char* home = PR_GetEnvSecure("HOME");
        if (home == nullptr)
            home = "";
        char head[kDirCopy + 1];
        PL_strncpyz(head, home, sizeof head);
        // "/home/u/" and "/home/u" both become "/home/u/.netscape"; an unset HOME gives
        // "/.netscape".
        if (*head != '\0' && ends_with_slash(head))
            snprintf(g_configDir, sizeof g_configDir, "%s.netscape", head);
        else
            snprintf(g_configDir, sizeof g_configDir, "%s/.netscape", head);
    }
    g_configDirFilled = true;
    return g_configDir;
}

void SECU_PrintErrMsg(FILE* out, int level, const char* progName, const char* msg, ...) {
    // Fetched before any output, since later calls could replace the pending error code.
    const PRErrorCode code = PORT_GetError();
    const char* text = PR_ErrorToString(code, 0);
    for (int i = 0; i < level; ++i)
        fputs("    ", out);
    fprintf(out, "%s: ", progName);
    va_list args;
    va_start(args, msg);
    vfprintf(out, msg, args);
    va_end(args);
    if (text != nullptr && *text != '\0')
        fprintf(out, ": %s\n", text);
    else
        fprintf(out, ": error %d\n", static_cast<int>(code));
}

void SECU_PrintSystemError(const char* progName, const char* msg, ...) {
    // Saved first because the stream calls below may change errno.
    const int err = errno;
    fprintf(stderr, "%s: ", progName);
    va_list args;
    va_start(args, msg);
    vfprintf(stderr, msg, args);
    va_end(args);
    fprintf(stderr, ": %s\n", strerror(err));
}

char* SECU_GetPasswordString(void* /*arg*/, char* prompt) {
    // Opening the terminal device directly reaches the user even when standard input or output is
    // redirected. The "e" closes the descriptor on exec.
    FILE* input = fopen(consoleName, "re");
    if (input == nullptr) {
        fprintf(stderr, "Error opening input terminal for read\n");
        return nullptr;
    }
    FILE* output = fopen(consoleName, "we");
    if (output == nullptr) {
        fprintf(stderr, "Error opening output terminal for write\n");
        fclose(input);
        return nullptr;
    }
    // The blind check accepts any line that was read, even an empty one, so the user is asked
    // once; null means end of input.
    char* password = SEC_GetPassword(input, output, prompt, SEC_BlindCheckPassword);
    fclose(input);
    fclose(output);
    return password;
}

char* SECU_FilePasswd(PK11SlotInfo* slot, PRBool retry, void* arg) {
    const char* path = static_cast<const char*>(arg);
    // On a retry the file would only supply the rejected password again, so null ends the attempt.
    if (path == nullptr || retry)
        return nullptr;

    // Zeroed and one byte larger than the read limit, so the text is terminated even when the file
    // fills all 4096 bytes.
    char* text = static_cast<char*>(PORT_ZAlloc(kPasswordFileMax + 1));
    if (text == nullptr)
        return nullptr;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "No password file \"%s\" exists.\n", path);
        PORT_Free(text);
        return nullptr;
    }
    size_t got = 0;
    while (got < kPasswordFileMax) {
        const ssize_t n = ::read(fd, text + got, kPasswordFileMax - got);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and a read error both stop the loop; whatever arrived before is still used.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got == 0) {
        fprintf(stderr, "password file contains no data\n");
        PORT_Free(text);
        return nullptr;
    }
    const char* token = slot != nullptr ? PK11_GetTokenName(slot) : nullptr;
    char* password = password_from_text(text, token);
    // Clears the whole buffer, since it may hold the passwords of several tokens.
    PORT_Memset(text, 0, kPasswordFileMax + 1);
    PORT_Free(text);
    return password;
}

char* SECU_GetModulePassword(PK11SlotInfo* slot, PRBool retry, void* arg) {
    secuPWData none = {secuPWData::PW_NONE, nullptr};
    char externalText[] = "external";
    secuPWData external = {secuPWData::PW_EXTERNAL, externalText};
    secuPWData* pwdata;

    // A token with its own PIN entry, such as a keypad, overrides whatever source the caller
    // passed in `arg`.
    if (PK11_ProtectedAuthenticationPath(slot)) {
        if (retry) {
            fprintf(stderr, "Incorrect password/PIN entered.\n");
            return nullptr;
        }
        pwdata = &external;
    } else {
        pwdata = arg != nullptr ? static_cast<secuPWData*>(arg) : &none;
    }

    // A fixed source would return the same wrong password again, so only the interactive source
    // may be asked a second time.
    if (retry && pwdata->source != secuPWData::PW_NONE) {
        fprintf(stderr, "Incorrect password/PIN entered.\n");
        return nullptr;
    }

    char prompt[kPromptSize];
    switch (pwdata->source) {
    case secuPWData::PW_NONE:
        // Without a user at a terminal there is nobody to ask.
        if (!SECU_TerminalPromptAllowed())
            return nullptr;
        snprintf(prompt, sizeof prompt, "Enter Password or Pin for \"%s\":",
                 PK11_GetTokenName(slot));
        return SECU_GetPasswordString(nullptr, prompt);
    case secuPWData::PW_FROMFILE:
        // Retries were already turned away above, so the file is read as for a first attempt.
        return SECU_FilePasswd(slot, PR_FALSE, pwdata->data);
    case secuPWData::PW_PLAINTEXT:
        return PL_strdup(pwdata->data);
    case secuPWData::PW_EXTERNAL: {
        snprintf(prompt, sizeof prompt,
                 "Press Enter, then enter PIN for \"%s\" on external device.\n",
                 PK11_GetTokenName(slot));
        // This only waits for the user to press Enter. The typed text is discarded and the
        // placeholder "external" is returned, as the PIN itself is entered on the device.
        char* typed = SECU_GetPasswordString(nullptr, prompt);
        PORT_Free(typed);
        return PL_strdup(pwdata->data);
    }
    default:
        break;
    }
    fprintf(stderr, "Password check failed:  No password found.\n");
    return nullptr;
}

// File and text sources are answered without a dialogue. With any other source, or a null `arg`,
// the user types the new password twice on the terminal; the terminal-prompt flag is not consulted
// here.
char* secu_InitSlotPassword(PK11SlotInfo* slot, PRBool retry, void* arg) {
    const secuPWData* pwdata = static_cast<const secuPWData*>(arg);
    if (pwdata != nullptr && pwdata->source == secuPWData::PW_FROMFILE)
        return SECU_FilePasswd(slot, retry, pwdata->data);
    if (pwdata != nullptr && pwdata->source == secuPWData::PW_PLAINTEXT)
        return PL_strdup(pwdata->data);

    FILE* input = fopen(consoleName, "re");
    if (input == nullptr) {
        fprintf(stderr, "Error opening input terminal for read\n");
        return nullptr;
    }
    if (PK11_IsFIPS()) {
        fprintf(stderr,
                "Enter a password which will be used to encrypt your keys.\n"
                "The password should be at least %d characters long,\n"
                "and should consist of at least three character classes.\n"
                "The available character classes are: digits (0-9), ASCII\n"
                "lowercase letters, ASCII uppercase letters, ASCII\n"
                "non-alphanumeric characters, and non-ASCII characters.\n\n"
                "If an ASCII uppercase letter appears at the beginning of\n"
                "the password, it is not counted toward its character class.\n"
                "Similarly, if a digit appears at the end of the password,\n"
                "it is not counted toward its character class.\n\n",
                7);
    } else {
        fprintf(stderr,
                "Enter a password which will be used to encrypt your keys.\n"
                "The password should be at least 8 characters long,\n"
                "and should contain at least one non-alphabetic character.\n\n");
    }
    FILE* output = fopen(consoleName, "we");
    if (output == nullptr) {
        fprintf(stderr, "Error opening output terminal for write\n");
        fclose(input);
        return nullptr;
    }

    char* first = nullptr;
    char* second = nullptr;
    // Each round clears the previous pair before asking again. The loop ends with two equal texts,
    // or with `first` null when input ends at either prompt.
    for (;;) {
        first = free_and_null(first);
        second = free_and_null(second);
        first = SEC_GetPassword(input, output, "Enter new password: ", SEC_BlindCheckPassword);
        if (first == nullptr)
            break;  // end of input: no password
        second = SEC_GetPassword(input, output, "Re-enter password: ", SEC_BlindCheckPassword);
        if (second == nullptr) {
            first = free_and_null(first);
            break;
        }
        if (PORT_Strcmp(first, second) == 0)
            break;
        fprintf(stderr, "Passwords do not match. Try again.\n");
    }
    // Only the confirmation copy is released; `first` passes to the caller, who frees it.
    free_and_null(second);
    fclose(input);
    fclose(output);
    return first;
}

SECStatus SECU_ChangePW2(PK11SlotInfo* slot, char* oldPass, char* newPass, char* oldPwFile,
                         char* newPwFile) {
    secuPWData oldData = {secuPWData::PW_NONE, nullptr};
    secuPWData newData = {secuPWData::PW_NONE, nullptr};
    // A password given as text takes precedence over a password file, for the old and the new one
    // alike. With neither, the source stays PW_NONE and the terminal is used.
    if (oldPass != nullptr)
        oldData = {secuPWData::PW_PLAINTEXT, oldPass};
    else if (oldPwFile != nullptr)
        oldData = {secuPWData::PW_FROMFILE, oldPwFile};
    if (newPass != nullptr)
        newData = {secuPWData::PW_PLAINTEXT, newPass};
    else if (newPwFile != nullptr)
        newData = {secuPWData::PW_FROMFILE, newPwFile};

    SECStatus status = SECFailure;
    char* newPassword = nullptr;

    // A token without a user PIN has no old password to check. Its first one comes from the
    // old-password source, which is what SECU_ChangePW fills from its two arguments.
    if (PK11_NeedUserInit(slot)) {
        newPassword = secu_InitSlotPassword(slot, PR_FALSE, &oldData);
        if (newPassword == nullptr)
            return SECFailure;
        status = PK11_InitPin(slot, nullptr, newPassword);
        free_and_null(newPassword);
        return status;
    }

    char* oldPassword = nullptr;
    // A given old password gets one attempt, because asking the same source again would yield the
    // same text.
    if (oldData.source != secuPWData::PW_NONE) {
        oldPassword = SECU_GetModulePassword(slot, PR_FALSE, &oldData);
        if (oldPassword == nullptr || PK11_CheckUserPassword(slot, oldPassword) != SECSuccess) {
            fprintf(stderr, "Invalid password.\n");
            free_and_null(oldPassword);
            return SECFailure;
        }
    } else {
        // Typed passwords may be tried until one is accepted. Null ends the loop, for instance at
        // end of input or when the callback may not prompt.
        for (;;) {
            oldPassword = SECU_GetModulePassword(slot, PR_FALSE, &oldData);
            if (oldPassword == nullptr)
                return SECFailure;  // nothing more to read
            if (PK11_CheckUserPassword(slot, oldPassword) == SECSuccess)
                break;
            fprintf(stderr, "Invalid password.  Try again.\n");
            oldPassword = free_and_null(oldPassword);
        }
    }

    newPassword = secu_InitSlotPassword(slot, PR_FALSE, &newData);
    // Without a new password the token is left unchanged and the initial SECFailure is returned.
    if (newPassword != nullptr) {
        status = PK11_ChangePW(slot, oldPassword, newPassword);
        if (status != SECSuccess)
            fprintf(stderr, "Failed to change password.\n");
        else
            fprintf(stdout, "Password changed successfully.\n");
    }
    free_and_null(oldPassword);
    free_and_null(newPassword);
    return status;
}

SECStatus SECU_ChangePW(PK11SlotInfo* slot, char* passwd, char* pwFile) {
    // The null arguments leave the new password without a source, so a token that already has a
    // password asks for its new one on the terminal.
    return SECU_ChangePW2(slot, passwd, nullptr, pwFile, nullptr);
}

char* SECU_DefaultSSLDir(void) {
    const char* dir = getenv("SSL_DIR");
    // At most 999 characters are accepted, so the copy and its terminator fit the buffer and the
    // path is never cut.
    if (dir == nullptr || strlen(dir) > kDirSize - 1)
        return nullptr;
    snprintf(g_sslDir, sizeof g_sslDir, "%s", dir);
    const size_t n = strlen(g_sslDir);
    if (n > 0 && g_sslDir[n - 1] == '/')
        g_sslDir[n - 1] = '\0';
    return g_sslDir;
}

char* SECU_AppendFilenameToDir(char* dir, char* filename) {
    // "/a/" and "/a" joined with "b" both give "/a/b"; an empty `dir` gives "/b".
    if (ends_with_slash(dir))
        snprintf(g_joinedPath, sizeof g_joinedPath, "%s%s", dir, filename);
    else
        snprintf(g_joinedPath, sizeof g_joinedPath, "%s/%s", dir, filename);
    return g_joinedPath;
}
