// Basics of the NSS tool library: error reports on standard error and the
// output conventions every printer follows (switches, indentation, the
// printable table, hex dumps).
#pragma once

#include <stdio.h>

#include <plarena.h>
#include <prio.h>
#include <prtypes.h>
#include <seccomon.h>

// "<prog>: <message>: <error name>: <error text>\n" for NSS's current error
// code; ": error <code>" when the code has no name; the text part and the
// line end only when the error has a text.
void SECU_PrintError(const char* progName, const char* msg, ...)
    __attribute__((format(printf, 2, 3)));

// SECU_PrintError(progName, "function failed"), then "\t<text>\n" with
// NSPR's current error text when there is one (1 to 512 bytes).
void SECU_PrintPRandOSError(const char* progName);

// Process-wide output switches, read on every line and not guarded: long
// lines are wrapped (on at start); text bytes from 0x80 up are shown as they
// are instead of "." (off at start).
void SECU_EnableWrap(PRBool enable);
PRBool SECU_GetWrapEnabled(void);
void SECU_EnableUtf8Display(PRBool enable);
PRBool SECU_GetUtf8DisplayEnabled(void);

// Each byte 0x20..0x7E as itself, every other byte as '.'.
extern const unsigned char printable[256];

// Four blanks per level.
void SECU_Indent(FILE* out, int level);
void SECU_Newline(FILE* out);

// Hex dump of an item: lower-case byte pairs joined by ':', 16 to a line
// while the indentation allows; a value of printable characters is shown as
// text (with its hex for at most 4 bytes). With a label, "<label>:" and the
// dump one level deeper.
void SECU_PrintAsHex(FILE* out, const SECItem* data, const char* m, int level);

// "<msg> [Len: <n>]\n", then 16 bytes a line as hex and as printable
// characters.
void SECU_PrintBuf(FILE* out, const char* msg, const void* vp, int len);

// ---- Command line --------------------------------------------------------------

// One command or option of a tool: its flag character (0 for none), whether
// it takes an argument, the argument and whether it was given (both set by
// the parser), and its long name (or null).
struct secuCommandFlag {
    char flag;
    PRBool needsArg;
    char* arg;
    PRBool activated;
    char* longform;
};

struct secuCommand {
    int numCommands;
    int numOptions;
    secuCommandFlag* commands;
    secuCommandFlag* options;
};

// Reads the arguments into the tables (short options, "--long" names);
// positional words are skipped. Fails on an unknown word or a missing
// argument.
SECStatus SECU_ParseCommandLine(int argc, char** argv, char* progName, const secuCommand* cmd);

// A copy (PL_strdup) of option `optionNum`'s argument when it was given.
char* SECU_GetOptionArg(const secuCommand* cmd, int optionNum);

// ---- Hex -------------------------------------------------------------------------

// Two lower-case hex digits per byte and a terminator into `dst`.
void SECU_SECItemToHex(const SECItem* item, char* dst);

// "0x" (or "0X") and an even number of hex digits, converted in place.
SECStatus SECU_SECItemHexStringToBinary(SECItem* srcdest);

// Hex text (without prefix) into newly allocated bytes of `item` (in
// `arena` when given); null for an odd length or a character that is not a
// hex digit.
SECItem* SECU_HexString2SECItem(PLArenaPool* arena, SECItem* item, const char* str);

// ---- Input -------------------------------------------------------------------------

// Standard input, read to its end, into a newly allocated item.
SECStatus secu_StdinToItem(SECItem* dst);

// A whole file (standard input through secu_StdinToItem) into a newly
// allocated item; SEC_ERROR_IO when it cannot be read whole.
SECStatus SECU_FileToItem(SECItem* dst, PRFileDesc* src);

// The same for a text, without one final line end.
SECStatus SECU_TextFileToItem(SECItem* dst, PRFileDesc* src);
