/*
 * Reads one password line from a stream and applies an optional acceptance test to it. Terminal
 * input goes through a loop that prompts, turns echo off, reads, restores echo and tests, while
 * other input gets a single attempt. The line is held in a stack buffer that is cleared before
 * returning, and the caller receives a heap copy. The two check functions have the callback's
 * signature, so either can be passed as the test.
 */
#include "secpwd.h"

#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <secport.h>

namespace {

constexpr int kLineSize = 500;

void set_echo(int fd, bool on) {
    termios tio;
    // Fails when the descriptor is not a terminal; its settings are then left alone.
    if (::tcgetattr(fd, &tio) != 0)
        return;
    if (on)
        tio.c_lflag |= ECHO;
    else
        tio.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &tio);
}

// Removes the last character read (normally the line end).
void drop_last(char* line) {
    size_t n = strlen(line);
    if (n > 0)
        line[n - 1] = '\0';
}

}  // namespace

char* SEC_GetPassword(FILE* input, FILE* output, const char* prompt, SEC_PasswordCheck ok) {
    char line[kLineSize];
    memset(line, 0, sizeof line);
    const int fd = fileno(input);
    char* result = nullptr;

    if (::isatty(fd)) {
        for (;;) {
            fputs(prompt, output);
            fflush(output);
            set_echo(fd, false);
            const char* got = fgets(line, kLineSize, input);
            if (got == nullptr) {
                // End of input leaves the loop here, so echo has to be restored on this path too.
                set_echo(fd, true);
                break;
            }
            fputs("\n", output);
            set_echo(fd, true);
            drop_last(line);
            if (ok == nullptr || (*ok)(line)) {
                result = PORT_Strdup(line);
                break;
            }
            fputs("Password must be at least 8 characters long with one or more\n", output);
            fputs("non-alphabetic characters\n", output);
        }
    } else if (fgets(line, kLineSize, input) != nullptr) {
        drop_last(line);
        if (ok == nullptr || (*ok)(line))
            result = PORT_Strdup(line);
    }
    memset(line, 0, sizeof line);
    return result;
}

PRBool SEC_CheckPassword(char* text) {
    if (text == nullptr)
        return PR_FALSE;
    size_t len = 0;
    bool other = false;
    // Counts bytes, so a multi-byte character adds more than one to the length. "password" has 8
    // letters but nothing else and fails; "passwor1" passes.
    for (const char* p = text; *p; ++p, ++len) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            other = true;
    }
    return (len >= 8 && other) ? PR_TRUE : PR_FALSE;
}

PRBool SEC_BlindCheckPassword(char* text) {
    return text != nullptr ? PR_TRUE : PR_FALSE;
}
