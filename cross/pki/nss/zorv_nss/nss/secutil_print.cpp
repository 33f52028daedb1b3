// Printers of single DER and BER values: raw strings, integers, object
// identifiers, times, IP addresses, universal values, sets and names.
#include <stdint.h>
#include <string.h>

#include <string>

#include <cert.h>
#include <prnetdb.h>
#include <prprf.h>
#include <secasn1.h>
#include <secder.h>
#include <secerr.h>
#include <secoid.h>
#include <secport.h>

#include "secutil.h"

namespace {

constexpr int kIndentWidth = 4;
// The last column after which a line may still take a character; it is a limit for the wrapping of
// raw strings only.
constexpr int kLineWidth = 76;
constexpr size_t kTimeBufferSize = 256;
constexpr size_t kAddressBufferSize = 80;

// Sets and sequences print their members through recursion; past this
// nesting an element is shown as a hex dump, so that no input exhausts the
// stack.
constexpr int kMaxSetNesting = 200;
// Counts the SECU_PrintSet calls now active on this thread. Being per thread, it needs no lock,
// and one thread's nesting does not use up another's limit.
thread_local int t_setNesting = 0;

// The ASCII range from space to tilde; DEL and bytes from 0x80 up are excluded.
constexpr bool is_print(unsigned char c) {
    return c >= 0x20 && c <= 0x7E;
}

bool is_empty(const SECItem* i) {
    return i == nullptr || i->data == nullptr || i->len == 0;
}

// A big-endian string of `width`-byte characters whose low bytes are all
// printable, printed as those bytes in quotes; anything else as a hex dump
// of the whole element `der`.
void print_wide_string(FILE* out, const SECItem* der, const SECItem* content, unsigned int width,
                       const char* m, int level) {
    // The length must be a whole number of characters; five bytes at width 2 go straight to the
    // hex dump.
    bool ok = content->len % width == 0;
    // Starts at the last byte of the first character and moves by a whole character. For width 4
    // it looks at bytes 3, 7, 11 and so on.
    for (unsigned int k = width - 1; ok && k < content->len; k += width)
        ok = is_print(content->data[k]);
    const unsigned int count = content->len / width;
    // The extra byte keeps the request above zero for an empty string. A failed allocation shares
    // the null path with unprintable text, so the value still appears, as hex.
    unsigned char* text = ok ? static_cast<unsigned char*>(PORT_Alloc(count + 1)) : nullptr;
    if (text == nullptr) {
        SECU_PrintAsHex(out, der, m, level);
        return;
    }
    // With width 2, the bytes 00 41 00 42 give count 2, read bytes 1 and 3, and become "AB".
    for (unsigned int n = 0; n < count; ++n)
        text[n] = content->data[n * width + width - 1];
    SECItem item = {siBuffer, text, count};
    secu_PrintRawStringQuotesOptional(out, &item, m, level, PR_TRUE);
    PORT_Free(text);
}

// The content of a DER element; false, with SEC_ERROR_BAD_DER set, when its
// header does not fit.
bool content_of(const SECItem* der, SECItem* content) {
    if (der == nullptr) {
        PORT_SetError(SEC_ERROR_BAD_DER);
        return false;
    }
    *content = *der;
    // Strips a copy of the item, so `der` is unchanged. `content` points into the same buffer,
    // owns nothing, and is usable only when the result is true.
    return SECU_StripTagAndLength(content) == SECSuccess;
}

void print_boolean(FILE* out, const SECItem* content, const char* m, int level) {
    // Any nonzero first byte is true, and empty content is false.
    const bool value = content->len > 0 && content->data[0] != 0;
    SECU_Indent(out, level);
    fprintf(out, "%s: %s\n", m != nullptr ? m : "Boolean", value ? "True" : "False");
}

void print_bit_string(FILE* out, const SECItem* content, const char* m, int level) {
    // The first content byte holds the number of unused bits, so fewer than two bytes means there
    // are no bits to show.
    if (content->len < 2)
        return;
    const int unused = content->data[0];
    // Skips the count byte. For the content 03 A8 the dump shows A8 and the note below says 3 bits
    // are unused.
    SECItem bits = {siBuffer, content->data + 1, content->len - 1};
    SECU_PrintAsHex(out, &bits, m, level);
    if (unused != 0) {
        SECU_Indent(out, level + 1);
        fprintf(out, "(%d least significant bits unused)\n", unused);
    }
}

}  // namespace

// `column` follows what has been written so that long strings can wrap. At level 2 with the label
// "Issuer" and a quote, text starts at column 8 + 8 + 1 = 17 and 60 characters fit before the
// first break. Continuation lines are indented to level 3 and hold 65.
void secu_PrintRawStringQuotesOptional(FILE* out, const SECItem* si, const char* m, int level,
                                       PRBool quotes) {
    const bool wrap = SECU_GetWrapEnabled();
    const bool utf8 = SECU_GetUtf8DisplayEnabled();
    SECU_Indent(out, level);
    size_t column = static_cast<size_t>(level) * kIndentWidth;
    if (m != nullptr) {
        fprintf(out, "%s: ", m);
        column += strlen(m) + 2;
        ++level;
    }
    const size_t continuation = static_cast<size_t>(level) * kIndentWidth;
    if (quotes) {
        fputc('"', out);
        ++column;
    }
    // An empty or missing item prints as an empty string, with its label and quotes.
    const unsigned int len = is_empty(si) ? 0 : si->len;
    for (unsigned int i = 0; i < len; ++i) {
        if (wrap && column > kLineWidth) {
            SECU_Newline(out);
            SECU_Indent(out, level);
            column = continuation;
        }
        // Must stay unsigned: the byte indexes a table below, and values from 0x80 up would be
        // negative in a signed char.
        const unsigned char c = si->data[i];
        // In UTF-8 mode only control bytes are replaced; bytes from 0x80 up pass through so that
        // multibyte characters survive. The wrapping counts bytes, not characters.
        fputc(utf8 ? (c < 0x20 ? '.' : c) : printable[c], out);
        ++column;
    }
    if (quotes) {
        fputc('"', out);
        ++column;
    }
    // Without wrapping no newline is written, and the caller has to end the line, as
    // SECU_PrintDERName does.
    if (wrap && (column != continuation || column > kLineWidth))
        SECU_Newline(out);
}

// The time is shown in GMT. With a label it takes an indented line of its own; with a null label
// only the bare text is written, without indent or newline, so that a caller can place it within a
// line.
void secu_PrintTime(FILE* out, PRTime time, const char* m, int level) {
    PRExplodedTime parts;
    PR_ExplodeTime(time, PR_GMTParameters, &parts);
    char* text = static_cast<char*>(PORT_Alloc(kTimeBufferSize));
    if (text == nullptr)
        return;
    PR_FormatTimeUSEnglish(text, kTimeBufferSize, "%a %b %d %H:%M:%S %Y", &parts);
    if (m != nullptr) {
        SECU_Indent(out, level);
        fprintf(out, "%s: %s\n", m, text);
    } else {
        fputs(text, out);
    }
    PORT_Free(text);
}

void SECU_PrintInteger(FILE* out, const SECItem* i, const char* m, int level) {
    if (is_empty(i)) {
        SECU_Indent(out, level);
        if (m != nullptr)
            fprintf(out, "%s: (null)\n", m);
        else
            fputs("(null)\n", out);
        return;
    }
    // Five bytes or more do not fit the 32-bit value. This includes 00 80 00 00 00, whose leading
    // zero only marks it as positive.
    if (i->len > 4) {
        SECU_PrintAsHex(out, i, m, level);
        return;
    }
    // A signed big-endian integer, or unsigned for NSS's unsigned type; the
    // value is printed as the 32 bits it has.
    const bool negative = (i->data[0] & 0x80) != 0 && i->type != siUnsignedInteger;
    // Starting from all ones extends the sign: the single byte 80 gives 0xFFFFFF80, printed as
    // -128. With four bytes the starting value is shifted out completely.
    uint32_t value = negative ? UINT32_MAX : 0;
    for (unsigned int k = 0; k < i->len; ++k)
        value = value << 8 | i->data[k];
    SECU_Indent(out, level);
    if (m != nullptr)
        fprintf(out, "%s: %d (0x%x)\n", m, static_cast<int>(value), value);
    else
        fprintf(out, "%d (0x%x)\n", static_cast<int>(value), value);
}

// Tries the name known to NSS, then the dotted form, then a hex dump. Only the first gives a real
// tag; the other two return SEC_OID_UNKNOWN, so a caller can branch on the result.
SECOidTag SECU_PrintObjectID(FILE* out, const SECItem* oid, const char* m, int level) {
    const SECOidData* data = SECOID_FindOID(oid);
    if (data != nullptr) {
        SECU_Indent(out, level);
        if (m != nullptr)
            fprintf(out, "%s: ", m);
        fprintf(out, "%s\n", data->desc);
        return data->offset;
    }
    char* dotted = CERT_GetOidString(oid);
    if (dotted != nullptr) {
        SECU_Indent(out, level);
        if (m != nullptr)
            fprintf(out, "%s: ", m);
        fprintf(out, "%s\n", dotted);
        // CERT_GetOidString builds its text with PR_smprintf, so it must be released with the
        // matching function.
        PR_smprintf_free(dotted);
        return SEC_OID_UNKNOWN;
    }
    SECU_PrintAsHex(out, oid, m, level);
    return SEC_OID_UNKNOWN;
}

// Takes a whole element with its header, unlike secu_PrintRawStringQuotesOptional, which takes
// bare bytes. Empty content prints nothing at all, not even the label.
void SECU_PrintString(FILE* out, const SECItem* der, const char* m, int level) {
    SECItem content;
    if (content_of(der, &content) && content.len > 0)
        secu_PrintRawStringQuotesOptional(out, &content, m, level, PR_TRUE);
}

void SECU_PrintEncodedBoolean(FILE* out, const SECItem* der, const char* m, int level) {
    SECItem content;
    if (content_of(der, &content))
        print_boolean(out, &content, m, level);
}

void SECU_PrintEncodedInteger(FILE* out, const SECItem* der, const char* m, int level) {
    SECItem content;
    if (content_of(der, &content))
        SECU_PrintInteger(out, &content, m, level);
}

void SECU_PrintEncodedObjectID(FILE* out, const SECItem* der, const char* m, int level) {
    SECItem content;
    if (content_of(der, &content))
        SECU_PrintObjectID(out, &content, m, level);
}

// Expects the content of the time without tag and length. A time that does not parse prints
// nothing.
void SECU_PrintUTCTime(FILE* out, const SECItem* t, const char* m, int level) {
    PRTime time;
    if (t != nullptr && DER_UTCTimeToTime(&time, t) == SECSuccess)
        secu_PrintTime(out, time, m, level);
}

void SECU_PrintGeneralizedTime(FILE* out, const SECItem* t, const char* m, int level) {
    PRTime time;
    if (t != nullptr && DER_GeneralizedTimeToTime(&time, t) == SECSuccess)
        secu_PrintTime(out, time, m, level);
}

// Chooses by the item's `type` field, not by a tag in the data, so whoever fills the item must set
// it. Other types print nothing.
void SECU_PrintTimeChoice(FILE* out, const SECItem* t, const char* m, int level) {
    if (t == nullptr)
        return;
    if (t->type == siUTCTime)
        SECU_PrintUTCTime(out, t, m, level);
    else if (t->type == siGeneralizedTime)
        SECU_PrintGeneralizedTime(out, t, m, level);
}

void secu_PrintIPAddress(FILE* out, const SECItem* ip, int level) {
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    PRNetAddr addr;
    memset(&addr, 0, sizeof addr);
    bool known = true;
    if (is_empty(ip)) {
        known = false;
    } else if (ip->len == 4) {
        addr.inet.family = PR_AF_INET;
        memcpy(&addr.inet.ip, ip->data, 4);
    } else if (ip->len == 16 && memcmp(ip->data, kMapped, sizeof kMapped) == 0) {
        addr.inet.family = PR_AF_INET;
        memcpy(&addr.inet.ip, ip->data + 12, 4);
    } else if (ip->len == 16) {
        addr.ipv6.family = PR_AF_INET6;
        memcpy(addr.ipv6.ip.pr_s6_addr, ip->data, 16);
    } else {
        // Other lengths, such as an address followed by its mask, are dumped as hex below.
        known = false;
    }
    char text[kAddressBufferSize];
    // `known` is tested first, so an address whose family was not set is never converted.
    if (known && PR_NetAddrToString(&addr, text, sizeof text) == PR_SUCCESS) {
        SECU_Indent(out, level);
        fprintf(out, "%s: %s\n", "IP Address", text);
    } else {
        SECU_PrintAsHex(out, ip, "IP Address", level);
    }
}

void secu_PrintUniversal(FILE* out, const SECItem* i, const char* m, int level) {
    if (is_empty(i))
        return;
    const unsigned int tag = i->data[0] & SEC_ASN1_TAGNUM_MASK;
    // The first switch sorts out the tags whose printers need the whole element, because they
    // strip the header themselves. Only the tags that break out of it have their header stripped
    // below; stripping the others here as well would eat into their content.
    switch (tag) {
    case SEC_ASN1_UTF8_STRING:
    case SEC_ASN1_PRINTABLE_STRING:
    case SEC_ASN1_T61_STRING:
    case SEC_ASN1_IA5_STRING:
    case SEC_ASN1_VISIBLE_STRING:
        SECU_PrintString(out, i, m, level);
        return;
    case SEC_ASN1_SEQUENCE:
    case SEC_ASN1_SET:
        SECU_PrintSet(out, i, m, level);
        return;
    case SEC_ASN1_BOOLEAN:
    case SEC_ASN1_INTEGER:
    case SEC_ASN1_ENUMERATED:
    case SEC_ASN1_BIT_STRING:
    case SEC_ASN1_OCTET_STRING:
    case SEC_ASN1_NULL:
    case SEC_ASN1_OBJECT_ID:
    case SEC_ASN1_UTC_TIME:
    case SEC_ASN1_GENERALIZED_TIME:
    case SEC_ASN1_UNIVERSAL_STRING:
    case SEC_ASN1_BMP_STRING:
        break;
    default:
        SECU_PrintAsHex(out, i, m, level);
        return;
    }

    SECItem content = *i;
    if (SECU_StripTagAndLength(&content) != SECSuccess) {
        // The header runs past the data: show what there is.
        SECU_PrintAsHex(out, i, m, level);
        return;
    }
    switch (tag) {
    case SEC_ASN1_BOOLEAN:
        print_boolean(out, &content, m, level);
        break;
    case SEC_ASN1_INTEGER:
    case SEC_ASN1_ENUMERATED:
        SECU_PrintInteger(out, &content, m, level);
        break;
    case SEC_ASN1_BIT_STRING:
        print_bit_string(out, &content, m, level);
        break;
    case SEC_ASN1_OCTET_STRING:
        SECU_PrintAsHex(out, &content, m, level);
        break;
    case SEC_ASN1_NULL:
        SECU_Indent(out, level);
        if (m != nullptr && *m != '\0')
            fprintf(out, "%s: NULL\n", m);
        else
            fputs("NULL\n", out);
        break;
    case SEC_ASN1_OBJECT_ID:
        SECU_PrintObjectID(out, &content, m, level);
        break;
    case SEC_ASN1_UTC_TIME:
        // The copy takes its `type` from the caller's item, so it is set here to match the tag
        // just read.
        content.type = siUTCTime;
        SECU_PrintUTCTime(out, &content, m, level);
        break;
    case SEC_ASN1_GENERALIZED_TIME:
        content.type = siGeneralizedTime;
        SECU_PrintGeneralizedTime(out, &content, m, level);
        break;
    case SEC_ASN1_UNIVERSAL_STRING:
        // Both the element and its content are passed: the text is read from the content, while
        // the fallback dumps the element with its header.
        print_wide_string(out, i, &content, 4, m, level);
        break;
    case SEC_ASN1_BMP_STRING:
        print_wide_string(out, i, &content, 2, m, level);
        break;
    default:
        break;
    }
}

void SECU_PrintAny(FILE* out, const SECItem* i, const char* m, int level) {
    if (is_empty(i))
        return;
    // The identifier byte holds the class in its top two bits, the constructed flag in 0x20 and
    // the tag number in the low five. A0 is context-specific, constructed, number 0, and 81 is
    // context-specific, primitive, number 1.
    const unsigned char first = i->data[0];
    const int tag_number = first & SEC_ASN1_TAGNUM_MASK;
    switch (first & SEC_ASN1_CLASS_MASK) {
    case SEC_ASN1_UNIVERSAL:
        secu_PrintUniversal(out, i, m, level);
        return;
    case SEC_ASN1_APPLICATION:
    case SEC_ASN1_PRIVATE:
        SECU_PrintAsHex(out, i, m, level);
        return;
    default:
        break;
    }
    // Context-specific.
    if ((first & SEC_ASN1_CONSTRUCTED) != 0) {
        // The tag number joins the label, so SECU_PrintSet needs no case for it: "Value" with byte
        // A0 opens with "Value: [0]: {". The string must outlive the call that uses its c_str().
        std::string label = m != nullptr ? std::string(m) + ": " : std::string();
        label += "[" + std::to_string(tag_number) + "]";
        SECU_PrintSet(out, i, label.c_str(), level);
        return;
    }
    SECU_Indent(out, level);
    if (m != nullptr)
        fprintf(out, "%s: ", m);
    fprintf(out, "[%d]\n", tag_number);
    // The type behind a primitive context tag is not known from the data, so its content is shown
    // as hex. If the header cannot be stripped, the whole element is dumped instead.
    SECItem content = *i;
    if (SECU_StripTagAndLength(&content) == SECSuccess)
        SECU_PrintAsHex(out, &content, m, level + 1);
    else
        SECU_PrintAsHex(out, i, m, level + 1);
}

// Prints any constructed element, whatever its tag, and calls SECU_PrintAny for each member, which
// may lead back here.
void SECU_PrintSet(FILE* out, const SECItem* t, const char* m, int level) {
    if (is_empty(t))
        return;
    // Members are expected only in a constructed element; a primitive one is shown as hex.
    if ((t->data[0] & SEC_ASN1_CONSTRUCTED) == 0) {
        SECU_PrintAsHex(out, t, m, level);
        return;
    }
    SECItem content = *t;
    if (SECU_StripTagAndLength(&content) != SECSuccess) {
        SECU_PrintAsHex(out, t, m, level);
        return;
    }
    // Tested before the counter goes up: sets at depths 1 to 200 are opened, and one at depth 201
    // is dumped.
    if (t_setNesting >= kMaxSetNesting) {
        SECU_PrintAsHex(out, t, m, level);
        return;
    }
    // There must be no return between this and the decrement at the end, or the thread would lose
    // a level of nesting for good. The loop therefore leaves with break when a member cannot be
    // extracted.
    ++t_setNesting;
    const unsigned int tag = t->data[0] & SEC_ASN1_TAGNUM_MASK;
    const char* kind = tag == SEC_ASN1_SET ? "Set " : tag == SEC_ASN1_SEQUENCE ? "Sequence " : "";
    SECU_Indent(out, level);
    if (m != nullptr)
        fprintf(out, "%s: ", m);
    fprintf(out, "%s{\n", kind);
    // An element needs at least a tag and a length byte, so a single byte left over ends the loop.
    // The closing brace is printed even when members could not all be read.
    while (content.len >= 2) {
        SECItem element;
        if (SECU_ExtractBERAndStep(&content, &element) != SECSuccess)
            break;
        SECU_PrintAny(out, &element, nullptr, level + 1);
    }
    SECU_Indent(out, level);
    fputs("}\n", out);
    --t_setNesting;
}

// `items` is a null-terminated list of encoded elements. Members move one level deeper only when a
// heading was printed; an empty heading counts as none.
void SECU_PrintSetOfAny(FILE* out, SECItem** items, const char* m, int level) {
    if (m != nullptr && *m != '\0') {
        SECU_Indent(out, level);
        fprintf(out, "%s:\n", m);
        ++level;
    }
    if (items == nullptr)
        return;
    for (; *items != nullptr; ++items) {
        if (!is_empty(*items))
            SECU_PrintAny(out, *items, "", level);
    }
}

void SECU_PrintNameQuotesOptional(FILE* out, const CERTName* name, const char* m, int level,
                                  PRBool quotes) {
    if (name == nullptr) {
        PORT_SetError(SEC_ERROR_INVALID_ARGS);
        return;
    }
    char* text = nullptr;
    const char* shown;
    // An empty name is handled apart, so that it reads "(empty)" and not as a blank string.
    if (name->rdns == nullptr || name->rdns[0] == nullptr) {
        shown = "(empty)";
    } else {
        // The text is allocated by NSS and freed at the end, while the two literals must not be;
        // `text` stays null for those, and `shown` only borrows. Null here means that the name
        // could not be turned into text.
        text = CERT_NameToAscii(const_cast<CERTName*>(name));
        shown = text != nullptr ? text : "!Invalid AVA!";
    }
    SECItem item = {siAsciiString, reinterpret_cast<unsigned char*>(const_cast<char*>(shown)),
                    static_cast<unsigned int>(strlen(shown))};
    secu_PrintRawStringQuotesOptional(out, &item, m, level, quotes);
    if (text != nullptr)
        PORT_Free(text);
}

void SECU_PrintName(FILE* out, const CERTName* name, const char* m, int level) {
    SECU_PrintNameQuotesOptional(out, name, m, level, PR_TRUE);
}

void SECU_PrintRDN(FILE* out, const CERTRDN* rdn, const char* m, int level) {
    // Wraps the one RDN in a null-terminated list on the stack, the form a CERTName expects. A
    // null `rdn` makes the list empty and prints as "(empty)". Nothing is copied or freed.
    CERTRDN* rdns[2] = {const_cast<CERTRDN*>(rdn), nullptr};
    CERTName name;
    memset(&name, 0, sizeof name);
    name.rdns = rdns;
    SECU_PrintName(out, &name, m, level);
}

// Returns SECSuccess only when the name was decoded. Otherwise nothing is printed, so the caller
// can show the bytes in another way.
SECStatus SECU_PrintDERName(FILE* out, const SECItem* der, const char* m, int level) {
    if (der == nullptr) {
        PORT_SetError(SEC_ERROR_INVALID_ARGS);
        return SECFailure;
    }
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (arena == nullptr) {
        PORT_SetError(SEC_ERROR_NO_MEMORY);
        return SECFailure;
    }
    // The name is zeroed and lives in the arena with what the decoder allocates, so the single
    // free below releases both on every path.
    CERTName* name = PORT_ArenaZNew(arena, CERTName);
    SECStatus rv = SECFailure;
    if (name == nullptr) {
        PORT_SetError(SEC_ERROR_NO_MEMORY);
    } else {
        rv = SEC_QuickDERDecodeItem(arena, name, SEC_ASN1_GET(CERT_NameTemplate), der);
        if (rv == SECSuccess) {
            SECU_PrintName(out, name, m, level);
            // With wrapping off the name printer leaves the line open, so the line is ended here;
            // with wrapping on it has already done so.
            if (!SECU_GetWrapEnabled())
                SECU_Newline(out);
        }
    }
    PORT_FreeArena(arena, PR_FALSE);
    return rv;
}
