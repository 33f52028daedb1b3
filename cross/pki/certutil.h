// Conversions of certificate names and times used when a certificate record
// is filled: the domain components as one dotted text, the fallback user
// principal name, and X.509 times as seconds since 1970. Stateless; callable
// from any thread.
#pragma once

#include <time.h>

#include <string>

#include <certt.h>
#include <seccomon.h>

// Escaping of a distinguished-name value.
enum EQMode {
    minimalEscape = 0,          // control bytes, quote and backslash only
    minimalEscapeAndQuote = 1,  // the same, and say whether quotes are needed
    fullEscape = 2              // also the special characters , + = < > # ;
};

// The values of all domain-component attributes of `name`, in encoding
// order, escaped and joined by ".". A value that cannot be decoded or
// escaped is left out.
std::string GetDNsFromCert(const CERTName* name);

// The length of `src` once escaped (no terminating zero), 2 more when it
// needs quotes; -1 when srcLen is above 16384. In quoting mode *mode is
// lowered to minimalEscape when no quotes are needed.
int cert_RFC1485_GetRequiredLen(const char* src, int srcLen, EQMode* mode);

// Escapes srcLen bytes of `src` in minimal mode into dst, which holds the
// required length: bytes below 0x20 and 0x7F as a backslash and two
// lowercase hexadecimal digits, a double quote or a backslash after a
// backslash, every other byte as it is. Returns the bytes written.
int cert_RFC1485_EscapeMinimal(char* dst, const char* src, int srcLen);

// The text before the first "@" (all of it without one).
std::string getPrefixUntilAt(const std::string& text);

// The dot-separated parts in reverse order, joined by "." (a dot only after
// a non-empty result).
std::string reverseDomainOrder(const std::string& text);

// A UTCTime (YYMMDDHHMMSSZ, 50..99 in the 1900s) or GeneralizedTime
// (YYYYMMDDHHMMSSZ) as seconds since 1970 UTC; -1 for anything else, a date
// the month does not have included.
time_t toTime_t(SECItem& time);
