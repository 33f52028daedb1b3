/*
 * Turns parts of a certificate into plain text and numbers. For names, GetDNsFromCert decodes each
 * domain component, asks cert_RFC1485_GetRequiredLen for the space needed and lets
 * cert_RFC1485_EscapeMinimal fill it, so those two must agree on the length of every byte. Two
 * small text helpers cut a string at "@" and reverse dotted parts. For times, toTime_t checks the
 * text completely before it does the calendar arithmetic. No state is kept between calls.
 */
#include "certutil.h"

#include <sstream>
#include <vector>

#include <cert.h>
#include <secitem.h>
#include <secoidt.h>

#include "common/hex_text.h"

namespace {

// Also keeps the length sum far from int overflow: at most 3 bytes for each input byte plus 2
// quotes gives 49154.
constexpr int kMaxValueLength = 16384;

// The double quote and the backslash are not listed because they are escaped in every mode.
bool is_special(unsigned char c) {
    return c == ',' || c == '+' || c == '=' || c == '<' || c == '>' || c == '#' || c == ';';
}

bool is_blank_like(unsigned char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

// Bytes from 0x80 up are not control bytes, so UTF-8 text passes unchanged; this depends on the
// unsigned type.
bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Both bytes must already be known to be digits.
int two_digits(const unsigned char* p) {
    return (p[0] - '0') * 10 + (p[1] - '0');
}

bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table.
int days_in_month(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years, so yoe stays within 0 to
    // 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 is the day number of 1970-01-01 counted from
    // March of year 0. For that date era is 4, yoe 369, doy 306 and doe 135080, and 584388 +
    // 135080 - 719468 is 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

// A null mode means minimal escaping. For example, the three bytes a"b need 4.
int cert_RFC1485_GetRequiredLen(const char* src, int srcLen, EQMode* mode) {
    if (srcLen > kMaxValueLength)
        return -1;
    const EQMode asked = mode != nullptr ? *mode : minimalEscape;
    const bool quoting = asked == minimalEscapeAndQuote;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    bool needsQuotes = false;
    int length = 0;
    unsigned char previous = 0;
    for (int i = 0; i < srcLen; ++i) {
        const unsigned char c = s[i];
        if (is_control(c)) {
            length += 3;
        } else if (c == '"' || c == '\\') {
            length += 2;
        } else if (is_special(c)) {
            length += asked == fullEscape ? 2 : 1;
            // A blank after another blank asks for quotes, since a run of spaces could otherwise
            // be collapsed by a reader of the name.
            if (quoting)
                needsQuotes = true;
        } else if (c == ' ' && i > 0 && is_blank_like(previous)) {
            length += 1;
            if (quoting)
                needsQuotes = true;
        } else {
            length += 1;
        }
        previous = c;
    }
    if (quoting && srcLen > 0 && (is_blank_like(s[0]) || is_blank_like(s[srcLen - 1])))
        needsQuotes = true;
    if (needsQuotes)
        length += 2;
    else if (quoting && mode != nullptr)
        *mode = minimalEscape;
    return length;
}

// Neither checks the space in dst nor adds a terminating zero, so the caller sizes the buffer
// first. A line feed, for example, becomes \0a.
int cert_RFC1485_EscapeMinimal(char* dst, const char* src, int srcLen) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    int out = 0;
    for (int i = 0; i < srcLen; ++i) {
        const unsigned char c = s[i];
        if (is_control(c)) {
            dst[out++] = '\\';
            Zorv::Hex::Write(&dst[out], &c, 1, Zorv::Hex::Case::Lower);
            out += 2;
        } else {
            if (c == '"' || c == '\\')
                dst[out++] = '\\';
            dst[out++] = static_cast<char>(c);
        }
    }
    return out;
}

// Walks two null-terminated arrays, the RDNs and the attributes in each. Components com and
// example, in that order, give "com.example".
std::string GetDNsFromCert(const CERTName* name) {
    std::string result;
    if (name == nullptr || name->rdns == nullptr)
        return result;
    bool first = true;
    for (CERTRDN** rdn = name->rdns; *rdn != nullptr; ++rdn) {
        if ((*rdn)->avas == nullptr)
            continue;
        for (CERTAVA** ava = (*rdn)->avas; *ava != nullptr; ++ava) {
            if (CERT_GetAVATag(*ava) != SEC_OID_AVA_DC)
                continue;
            // The decoded item is owned here and is freed below even when the value is too long to
            // be used.
            SECItem* value = CERT_DecodeAVAValue(&(*ava)->value);
            if (value == nullptr)
                continue;
            const char* data = reinterpret_cast<const char*>(value->data);
            const int dataLen = static_cast<int>(value->len);
            EQMode mode = minimalEscape;
            const int needed = cert_RFC1485_GetRequiredLen(data, dataLen, &mode);
            if (needed >= 0) {
                // The additional byte keeps the buffer non-empty for an empty value.
                std::vector<char> buffer(static_cast<size_t>(needed) + 1, '\0');
                const int written = cert_RFC1485_EscapeMinimal(buffer.data(), data, dataLen);
                // The flag, not an empty result, decides about the dot: an empty first value
                // followed by com gives ".com".
                if (!first)
                    result += '.';
                result.append(buffer.data(), static_cast<size_t>(written));
                first = false;
            }
            SECITEM_FreeItem(value, PR_TRUE);
        }
    }
    return result;
}

std::string getPrefixUntilAt(const std::string& text) {
    const size_t at = text.find('@');
    return at == std::string::npos ? text : text.substr(0, at);
}

// getline yields no part after a final dot, so "a.b." becomes "b.a", while an empty part inside is
// kept and "a..b" becomes "b..a".
std::string reverseDomainOrder(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, '.'))
        parts.push_back(part);
    std::string result;
    for (size_t i = parts.size(); i-- > 0;) {
        result += parts[i];
        if (i != 0 && !result.empty())
            result += '.';
    }
    return result;
}

time_t toTime_t(SECItem& time) {
    if (time.data == nullptr || (time.len != 13 && time.len != 15))
        return -1;
    const unsigned char* p = time.data;
    const unsigned len = time.len;
    // Only the Z form is accepted; times with a zone offset are refused.
    if (p[len - 1] != 'Z')
        return -1;
    // two_digits relies on this check of everything before the Z.
    for (unsigned i = 0; i + 1 < len; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
    }
    int year;
    if (len == 13) {
        const int yy = two_digits(p);
        // The two-digit year 49 becomes 2049, and 50 becomes 1950.
        year = yy < 50 ? 2000 + yy : 1900 + yy;
        // Moving p past the year lets both formats share the offsets below.
        p += 2;
    } else {
        year = two_digits(p) * 100 + two_digits(p + 2);
        p += 4;
    }
    const int month = two_digits(p), day = two_digits(p + 2), hour = two_digits(p + 4),
              minute = two_digits(p + 6), second = two_digits(p + 8);
    // The month has to be in range before days_in_month uses it. A leap second written as 60 is
    // refused.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59)
        return -1;
    if (day > days_in_month(year, month))
        return -1;
    const int64_t days = days_from_civil(year, static_cast<unsigned>(month),
                                         static_cast<unsigned>(day));
    // The 64-bit day count keeps the product from overflowing. 000301000000Z is day 11017, which
    // gives 951868800.
    return static_cast<time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}
