// Reading a password from a stream or terminal, and the password rules.
#pragma once

#include <stdio.h>

#include <prtypes.h>

// An acceptance test for a password text.
typedef PRBool (*SEC_PasswordCheck)(char* text);

// Reads one password line from `input`. On a terminal: writes the prompt to
// `output`, reads with echo off (restored after), and asks again while `ok`
// rejects the line. Not a terminal: no prompt, one line. The line end (the
// last character read) is removed. A new text (PORT_Free) or null at end of
// input or when the line is rejected off a terminal.
char* SEC_GetPassword(FILE* input, FILE* output, const char* prompt, SEC_PasswordCheck ok);

// At least 8 characters with at least one outside A-Z and a-z.
PRBool SEC_CheckPassword(char* text);

// Any present text.
PRBool SEC_BlindCheckPassword(char* text);
