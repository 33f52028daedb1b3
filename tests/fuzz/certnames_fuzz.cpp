// The certificate name and time conversions over arbitrary bytes: the
// escaped length agrees with the bytes the escaper writes, the domain and
// UPN helpers keep their shape, a converted time formats back to its
// digits, and GetDNsFromCert takes any name NSS decodes from the input.
//
// Input: one selector byte, then the bytes for the chosen conversion.
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cert.h>
#include <nss.h>
#include <secasn1.h>
#include <secport.h>

#include "certutil.h"
#include "nss/zorv_nss/nss/nss_lock.h"

namespace {

// Aborts instead of using assert, so a failed condition still ends the run in builds that define
// NDEBUG.
void check(bool condition) {
    if (!condition)
        abort();
}

void escaping(const uint8_t* data, size_t size) {
    const char* src = reinterpret_cast<const char*>(data);
    const int len = static_cast<int>(size);
    EQMode mode = minimalEscape;
    const int needed = cert_RFC1485_GetRequiredLen(src, len, &mode);
    // Past 16384 bytes the length call must refuse with -1. Returning here also keeps -1 from
    // being used as a buffer size below.
    if (size > 16384) {
        check(needed == -1);
        return;
    }
    // The needed length leaves out the terminating zero, hence the extra byte, which is checked
    // after the escape.
    std::vector<char> out(static_cast<size_t>(needed) + 1, '\0');
    check(cert_RFC1485_EscapeMinimal(out.data(), src, len) == needed);
    check(out[static_cast<size_t>(needed)] == '\0');
    EQMode quoting = minimalEscapeAndQuote;
    const int quoted = cert_RFC1485_GetRequiredLen(src, len, &quoting);
    // The mode is passed by pointer and may come back as minimalEscape, in which case no quotes
    // are counted. With needed at 5, the result must be 7 if the quoting mode stands and 5 if it
    // was dropped.
    check(quoted == needed + (quoting == minimalEscapeAndQuote ? 2 : 0));
    check(quoting == minimalEscapeAndQuote || quoting == minimalEscape);
}

void texts(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string prefix = getPrefixUntilAt(text);
    check(prefix.find('@') == std::string::npos);
    check(text.compare(0, prefix.size(), prefix) == 0);
    const std::string reversed = reverseDomainOrder(text);
    check(reversed.size() <= text.size());
    // Labels may change places and dots may be lost, so both texts are compared as sorted
    // characters without dots: "ab.c" and "c.ab" both become "abc".
    std::string a = text, b = reversed;
    a.erase(std::remove(a.begin(), a.end(), '.'), a.end());
    b.erase(std::remove(b.begin(), b.end(), '.'), b.end());
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    check(a == b);  // the same characters besides the dots
}

void times(const uint8_t* data, size_t size) {
    SECItem item = {siBuffer, const_cast<unsigned char*>(data), static_cast<unsigned>(size)};
    const time_t t = toTime_t(item);
    if (t == -1)
        return;
    // Twelve or fourteen digits plus the final Z. This also bounds the memcmp below, which would
    // otherwise read past the 32 bytes of text.
    check(size == 13 || size == 15);
    struct tm tm;
    check(gmtime_r(&t, &tm) != nullptr);
    char text[32];
    if (size == 13)
        strftime(text, sizeof text, "%y%m%d%H%M%SZ", &tm);
    else
        snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    check(std::memcmp(text, data, size) == 0);
}

void names(const uint8_t* data, size_t size) {
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (arena == nullptr)
        return;
    CERTName name;
    std::memset(&name, 0, sizeof name);
    SECItem der = {siBuffer, const_cast<unsigned char*>(data), static_cast<unsigned>(size)};
    if (SEC_QuickDERDecodeItem(arena, &name, SEC_ASN1_GET(CERT_NameTemplate), &der) ==
        SECSuccess) {
        // The template fills only the RDN list, so the arena pointer would otherwise stay null
        // from the memset.
        name.arena = arena;
        const std::string dc = GetDNsFromCert(&name);
        // Unsigned, because bytes from 0x80 up would be negative as signed char and fail the lower
        // bound.
        for (unsigned char c : dc)
            check(c >= 0x20 && c != 0x7F);  // control bytes come out escaped
    }
    // Reached whether or not the decode succeeded. The decoded name lives in this arena and must
    // not be used afterwards.
    PORT_FreeArena(arena, PR_FALSE);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    NssInitNsprOnce();
    return NSS_NoDB_Init(nullptr) == SECSuccess ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;
    // The selector is already stripped, so a conversion can receive zero bytes. A selector of 6
    // gives 2 and runs times.
    switch (selector % 4) {
    case 0: escaping(data, size); break;
    case 1: texts(data, size); break;
    case 2: times(data, size); break;
    case 3: names(data, size); break;
    }
    return 0;
}
