// NSS tool library: the configuration directory, error printers on streams,
// token passwords from the caller, a file or the terminal, password change
// and the SSL directory helpers. Writes only to standard output, standard
// error or a stream the caller passes.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <pk11func.h>
#include <prtypes.h>
#include <seccomon.h>

#include "basicutil.h"
#include "secpwd.h"

// Where a token password comes from (the password callback's argument).
struct secuPWData {
    enum PWSource : int32_t { PW_NONE = 0, PW_FROMFILE = 1, PW_PLAINTEXT = 2, PW_EXTERNAL = 3 };
    PWSource source;
    char* data;  // password-file path (PW_FROMFILE) or the password
};

// The process's NSS configuration directory: fixed by the first call. A
// non-empty base (at most 900 characters, one trailing "/" removed), else
// $HOME with ".netscape" appended.
char* SECU_ConfigDirectory(const char* base);

// Writes `level` indentation units of four blanks, "<prog>: <message>" and
// ": <error text>\n" (": error <code>\n" without a text) to `out`.
void SECU_PrintErrMsg(FILE* out, int level, const char* progName, const char* msg, ...)
    __attribute__((format(printf, 4, 5)));

// "<prog>: <message>: <strerror(errno)>\n" on standard error.
void SECU_PrintSystemError(const char* progName, const char* msg, ...)
    __attribute__((format(printf, 2, 3)));

// NSS's password callback (PK11_SetPasswordFunc); arg is a secuPWData or null.
char* SECU_GetModulePassword(PK11SlotInfo* slot, PRBool retry, void* arg);

// Prompts on the controlling terminal and reads a password there.
char* SECU_GetPasswordString(void* arg, char* prompt);

// The password for the token from a password file: one line for any token,
// or "token:password" lines.
char* SECU_FilePasswd(PK11SlotInfo* slot, PRBool retry, void* arg);

// Password for a token that is being given a new one: file, text, or the
// new-password dialogue on the terminal.
char* secu_InitSlotPassword(PK11SlotInfo* slot, PRBool retry, void* arg);

// Changes (or sets for the first time) the token's user password.
SECStatus SECU_ChangePW2(PK11SlotInfo* slot, char* oldPass, char* newPass, char* oldPwFile,
                         char* newPwFile);
SECStatus SECU_ChangePW(PK11SlotInfo* slot, char* passwd, char* pwFile);

// $SSL_DIR without one trailing "/"; null when unset or 1000 characters or
// longer.
char* SECU_DefaultSSLDir(void);

// dir + "/" + name (no second "/" when dir ends in one), at most 999
// characters, in a process-wide buffer.
char* SECU_AppendFilenameToDir(char* dir, char* filename);

// Whether the password callback may prompt on the controlling terminal for
// a password source of "nothing given". Off by default: the callback then
// answers with no password at once and never opens the terminal, so a
// program without a user at a terminal never blocks on a token login.
void SECU_SetTerminalPromptAllowed(bool allowed);
bool SECU_TerminalPromptAllowed(void);
