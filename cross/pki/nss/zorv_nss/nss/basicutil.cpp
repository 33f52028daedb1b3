#include "basicutil.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <prerror.h>
#include <secport.h>

void SECU_PrintError(const char* progName, const char* msg, ...) {
    const PRErrorCode code = PORT_GetError();
    const char* name = PR_ErrorToName(code);
    const char* text = PR_ErrorToString(code, 0);

    va_list args;
    va_start(args, msg);
    fprintf(stderr, "%s: ", progName);
    vfprintf(stderr, msg, args);
    va_end(args);
    if (name != nullptr)
        fprintf(stderr, ": %s", name);
    else
        fprintf(stderr, ": error %d", static_cast<int>(code));
    if (text != nullptr && *text != '\0')
        fprintf(stderr, ": %s\n", text);
}

void SECU_PrintPRandOSError(const char* progName) {
    char buffer[513];
    PRInt32 length = PR_GetErrorTextLength();
    if (length < 0)
        length = 0;
    const bool fetched = length > 0 && length <= 512;
    if (fetched)
        PR_GetErrorText(buffer);
    SECU_PrintError(progName, "function failed");
    if (fetched)
        fprintf(stderr, "\t%s\n", buffer);
}
