// Key-value settings file "registry": one named setting per line, written as
// name, TAB, blank, the value in double quotes, LF. Every call opens the file,
// does its work and closes it; nothing is cached. All functions return 1 for
// success and 0 for failure; a null or empty dir or name is a failure before
// any file is touched. A missing file is created with permission 0644; the
// permissions of an existing file are never changed.
#pragma once

#include <cstdint>

// Copies the value of `name` into dst (at most len bytes with the terminating
// NUL; a longer value is cut). 1 when the setting exists, also when it is empty.
int Registry_RegGetValueString(const char* dir, const char* name, char* dst, int32_t len);

// Decodes the value of `name` as pairs of hexadecimal digits into out: at most
// len bytes and at most half the value's length; a character that is not a
// hexadecimal digit counts as 0.
int Registry_RegGetValueStringHex(const char* dir, const char* name, unsigned char* out,
                                  int32_t len);

// Reads the value of `name` as a number: "0x" prefix or a trailing "x" for
// hexadecimal, any of a-f for hexadecimal, a trailing "o" for octal, otherwise
// decimal. 0 when the setting is missing or empty.
int Registry_RegGetValueUnsignedLongLong(const char* dir, const char* name, uint64_t* out);
int Registry_RegGetValueLongInt(const char* dir, const char* name, int64_t* out);
// The low 32 bits; out is written only on success.
int Registry_RegGetValueInt(const char* dir, const char* name, int32_t* out);

// Replaces every line of `name` by one new line at the end of the file holding
// the first len bytes of value (1 to 1023; NUL bytes are written as "%"). A
// last line without its line break gets one before the new line.
int Registry_RegSetValueString(const char* dir, const char* name, const char* value, int32_t len);

// Stores len bytes (1 to 511) as 2 x len upper-case hexadecimal digits.
int Registry_RegSetValueStringHex(const char* dir, const char* name, const unsigned char* data,
                                  int32_t len);

// Store "0x" followed by upper-case hexadecimal digits without leading zeros.
int Registry_RegSetValueUnsignedLongLongHex(const char* dir, const char* name, uint64_t value);
int Registry_RegSetValueLongIntHex(const char* dir, const char* name, int64_t value);

// Rewrites the file without the setting `name`, removed as the setter removes
// it: exactly what the getters would read, so that afterwards no getter finds
// it. 1 when the file could be rewritten, 0 when it cannot be read or written.
int Registry_RegDelValue(const char* dir, const char* name);
