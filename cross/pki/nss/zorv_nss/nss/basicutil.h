// Error reports of the NSS tool library on standard error.
#pragma once

// "<prog>: <message>: <error name>: <error text>\n" for NSS's current error
// code; ": error <code>" when the code has no name; the text part and the
// line end only when the error has a text.
void SECU_PrintError(const char* progName, const char* msg, ...)
    __attribute__((format(printf, 2, 3)));

// SECU_PrintError(progName, "function failed"), then "\t<text>\n" with
// NSPR's current error text when there is one (1 to 512 bytes).
void SECU_PrintPRandOSError(const char* progName);
