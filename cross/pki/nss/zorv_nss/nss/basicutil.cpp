/*
 * Formats what the tools print: NSS and NSPR errors on standard error, and hex or text dumps on a
 * stream the caller picks. The dumps of SECU_PrintAsHex indent through SECU_Indent and break lines
 * through break_line, which hands back the column where the new line starts. Two process-wide
 * switches hold the display choices; SECU_PrintAsHex reads the wrap switch once per call, so one
 * dump keeps one style. SECU_PrintBuf has a fixed layout and takes its characters from the
 * printable table.
 */
#include "basicutil.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <prerror.h>
#include <secport.h>

#include "common/hex_text.h"

// The error code is read before anything is printed, so no output call can change which error is
// reported.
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
    // 512 bytes of text and the terminator just fill the 513-byte buffer; a longer or missing text
    // is skipped.
    const bool fetched = length > 0 && length <= 512;
    if (fetched)
        PR_GetErrorText(buffer);
    SECU_PrintError(progName, "function failed");
    if (fetched)
        fprintf(stderr, "\t%s\n", buffer);
}

namespace {

// The tools' output switches: the printers read them on every line.
PRBool g_wrapEnabled = PR_TRUE;
PRBool g_utf8DisplayEnabled = PR_FALSE;

// Must equal the number of blanks SECU_Indent writes per level, or the tracked column no longer
// matches the line on the stream.
constexpr int kIndentWidth = 4;
constexpr int kLineWidth = 76;

constexpr bool is_print(unsigned int c) {
    return c >= 0x20 && c <= 0x7E;
}

constexpr bool is_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Starts a continuation line of `level`; the new column.
int break_line(FILE* out, int level) {
    SECU_Newline(out);
    SECU_Indent(out, level);
    return level * kIndentWidth;
}

}  // namespace

// The four blocks of 64 cover 0 to 255. The header's extern declaration gives this const array
// external linkage; without it the table would be local to this file.
const unsigned char printable[256] = {
#define ZORV_P(c) static_cast<unsigned char>(is_print(c) ? (c) : '.')
#define ZORV_P4(c) ZORV_P(c), ZORV_P((c) + 1), ZORV_P((c) + 2), ZORV_P((c) + 3)
#define ZORV_P16(c) ZORV_P4(c), ZORV_P4((c) + 4), ZORV_P4((c) + 8), ZORV_P4((c) + 12)
#define ZORV_P64(c) ZORV_P16(c), ZORV_P16((c) + 16), ZORV_P16((c) + 32), ZORV_P16((c) + 48)
    ZORV_P64(0u), ZORV_P64(64u), ZORV_P64(128u), ZORV_P64(192u)
#undef ZORV_P64
#undef ZORV_P16
#undef ZORV_P4
#undef ZORV_P
};

void SECU_EnableWrap(PRBool enable) {
    g_wrapEnabled = enable;
}

PRBool SECU_GetWrapEnabled(void) {
    return g_wrapEnabled;
}

void SECU_EnableUtf8Display(PRBool enable) {
    g_utf8DisplayEnabled = enable;
}

PRBool SECU_GetUtf8DisplayEnabled(void) {
    return g_utf8DisplayEnabled;
}

void SECU_Indent(FILE* out, int level) {
    for (int i = 0; i < level; ++i)
        fputs("    ", out);
}

void SECU_Newline(FILE* out) {
    fputc('\n', out);
}

void SECU_PrintAsHex(FILE* out, const SECItem* data, const char* m, int level) {
    const bool wrap = g_wrapEnabled;
    if (m != nullptr) {
        SECU_Indent(out, level);
        fprintf(out, "%s:", m);
        ++level;
        if (wrap)
            SECU_Newline(out);
    }
    int column = 0;
    if (wrap) {
        SECU_Indent(out, level);
        column = level * kIndentWidth;
    }
    const unsigned int len = data != nullptr && data->data != nullptr ? data->len : 0;
    if (len == 0) {
        fputs("(empty)\n", out);
        return;
    }
    const unsigned char* bytes = data->data;

    // The scan stops at the first byte outside 0x20..0x7E, so a tab or line end already turns the
    // value into hex, and is_white can stay true only for blanks.
    bool is_text = true;
    bool is_white = true;
    for (unsigned int i = 0; i < len && is_text; ++i) {
        is_text = bytes[i] != 0 && is_print(bytes[i]);
        is_white = is_white && is_space(bytes[i]);
    }
    is_white = is_white && is_text;

    const bool hex_lines = !is_text || len <= 4;
    if (hex_lines) {
        unsigned int break_at = 15;
        for (unsigned int i = 0; i < len; ++i) {
            if (i + 1 == len) {
                fprintf(out, "%02x", bytes[i]);
                column += 2;
                break;
            }
            fprintf(out, "%02x:", bytes[i]);
            column += 3;
            // At level 0 the sixteenth byte (i = 15) ends the line through break_at. At level 8
            // the column starts at 32 and reaches 77 after 15 bytes, so the width ends the line at
            // i = 14; break_at follows to 14, and the next line again holds 15 bytes, up to i =
            // 29.
            if (wrap && (column > kLineWidth || i % 16 == break_at)) {
                column = break_line(out, level);
                break_at = i % 16;
            }
        }
    }
    if (is_text && !is_white) {
        if (hex_lines)
            column = break_line(out, level);
        for (unsigned int i = 0; i < len; ++i) {
            if (wrap && column > kLineWidth)
                column = break_line(out, level);
            fputc(bytes[i], out);
            ++column;
        }
    }
    // A wrapped line that still stands at its indentation has nothing to end.
    if (!wrap || column != level * kIndentWidth)
        SECU_Newline(out);
}

void SECU_PrintBuf(FILE* out, const char* msg, const void* vp, int len) {
    const unsigned char* bytes = static_cast<const unsigned char*>(vp);
    fprintf(out, "%s [Len: %d]\n", msg, len);
    // The bytes' hex from position 0 and their characters from 50, cut
    // after position 65.
    constexpr int kField = 80, kChars = 50, kCut = 66;
    for (int start = 0; start < len; start += 16) {
        char line[kField + 1];
        memset(line, ' ', kField);
        line[kField] = '\0';
        const int n = len - start < 16 ? len - start : 16;
        for (int i = 0; i < n; ++i) {
            const unsigned char c = bytes[start + i];
            // Byte i takes columns 3i and 3i + 1, so the sixteenth ends at 46, clear of the
            // characters at 50. A short last line keeps its blanks, which holds the characters in
            // their column.
            Zorv::Hex::Write(&line[3 * i], &c, 1, Zorv::Hex::Case::Lower);
            line[kChars + i] = static_cast<char>(printable[c]);
        }
        line[kCut] = '\0';
        fprintf(out, "   %s\n", line);
    }
}
