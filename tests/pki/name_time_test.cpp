// Name and time conversions: X.509 times against Python's calendar.timegm,
// domain order and the UPN prefix, the escaped length, and the escaping of
// domain components against NSS's own name writer.
#include <gtest/gtest.h>

#include <cert.h>
#include <nss.h>
#include <secitem.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "certutil.h"
#include "nss/zorv_nss/nss/nss_lock.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

// The item borrows the bytes of text without a copy, so it is good only during this call. The
// length comes from size(), so an empty string gives length 0 with a pointer that is not null,
// unlike the null-data case tested apart.
time_t TimeOf(const std::string& text) {
    SECItem item = {siBuffer,
                    reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                    static_cast<unsigned>(text.size())};
    return toTime_t(item);
}

TEST(ToTimeT, ValidTimesMatchCalendarTimegm) {
    // UTCTime years 00..49 are 20YY, 50..99 are 19YY; GeneralizedTime as written.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"491231235959Z", "(2049,12,31,23,59,59)"},
        {"500101000000Z", "(1950,1,1,0,0,0)"},
        {"700101000000Z", "(1970,1,1,0,0,0)"},
        {"000229120000Z", "(2000,2,29,12,0,0)"},
        {"240229000000Z", "(2024,2,29,0,0,0)"},
        {"20240229235959Z", "(2024,2,29,23,59,59)"},
        {"20380119031408Z", "(2038,1,19,3,14,8)"},
        {"99991231235959Z", "(9999,12,31,23,59,59)"},
        {"19691231235959Z", "(1969,12,31,23,59,59)"},
    };
    // Python takes the trailing comma after the last tuple. Each tuple prints one line, in the
    // order of the cases, which the reading loop below depends on.
    std::string tuples;
    for (const auto& c : cases)
        tuples += c.second + ",";
    int status = -1;
    const std::string out = zorv_test::command_output(
        std::string(ZORV_PYTHON) + " -c " +
            pki_test::Quote("import calendar\nfor t in [" + tuples +
                            "]: print(calendar.timegm(t))"),
        &status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(out);
    for (const auto& c : cases) {
        long long expected = 0;
        // Stops at the first missing line, since every later case would otherwise be compared with
        // a number that was never read.
        ASSERT_TRUE(lines >> expected);
        // Compared as long long because the values pass 32 bits: 20380119031408Z is 2147483648,
        // one more than a signed 32-bit integer holds. 19691231235959Z is truly -1, the same
        // number that malformed input gives, so the value alone does not tell the two apart.
        EXPECT_EQ(static_cast<long long>(TimeOf(c.first)), expected) << c.first;
    }
}

TEST(ToTimeT, MalformedTimesGiveMinusOne) {
    // Most rows change one thing in a valid time, so a failing row points at one check.
    // "4912312359590", for example, has the right 13 bytes and fails only for its last one.
    for (const char* text : {
             "",                  // no data
             "4912312359Z",       // 11 bytes
             "49123123595Z",      // 12 bytes
             "4912312359590Z",    // 14 bytes
             "4912312359590",     // no final Z
             "491231235959z",     // lower-case z
             "49123123595AZ",     // a letter among the digits
             "491331235959Z",     // month 13
             "490031235959Z",     // month 0
             "491200235959Z",     // day 0
             "491232235959Z",     // day 32
             "491231245959Z",     // hour 24
             "491231236059Z",     // minute 60
             "491231235960Z",     // second 60 (no leap seconds)
             "20230230120000Z",   // 30 February
             "20230229000000Z",   // 29 February of a common year
             "21000229000000Z",   // 2100 is no leap year
             "20240431000000Z",   // 31 April
             "2024-02-29 00:00Z", // separators
         }) {
        EXPECT_EQ(TimeOf(text), -1) << text;
    }
    // The length 13 is that of a valid UTCTime, so only the null pointer can be the reason for -1
    // here.
    SECItem nodata = {siBuffer, nullptr, 13};
    EXPECT_EQ(toTime_t(nodata), -1);
}

TEST(DomainOrder, ReverseDomainOrder) {
    // One trailing dot is dropped, while a leading dot turns into a trailing one. Reversing twice
    // therefore need not give the input back: ".a" becomes "a.", which becomes "a". An empty label
    // in the middle survives, as in "b..a".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.b.c", "c.b.a"}, {"", ""},         {"a.", "a"},     {".a", "a."},
        {"a..b", "b..a"},   {"com", "com"},   {"..", ""},     {"a.b.", "b.a"},
        {".", ""},          {"org.example.corp", "corp.example.org"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reverseDomainOrder(c.first), c.second) << "'" << c.first << "'";
}

TEST(DomainOrder, PrefixUntilAt) {
    EXPECT_EQ(getPrefixUntilAt("no at sign"), "no at sign");
    EXPECT_EQ(getPrefixUntilAt("@leading"), "");
    EXPECT_EQ(getPrefixUntilAt("user@example.org"), "user");
    // The cut is at the first "@", not the last.
    EXPECT_EQ(getPrefixUntilAt("a@b@c"), "a");
    EXPECT_EQ(getPrefixUntilAt(""), "");
}

TEST(EscapedLength, PerByteRulesAndQuoting) {
    struct Case {
        std::string text;
        EQMode mode;
        int length;
        EQMode modeAfter;
    };
    // LF and 0x7F take three bytes, a quote or backslash two, and the separators two in fullEscape
    // only. So "a\nb" is 1+3+1 = 5, and "a,b+c" is 5 or, with fullEscape, 3+2*2 = 7. Needed quotes
    // add two: "\n x" is 3+1+1+2 = 7.
    const std::vector<Case> cases = {
        {"plain", minimalEscape, 5, minimalEscape},
        {"plain", minimalEscapeAndQuote, 5, minimalEscape},
        {std::string("a\nb", 3), minimalEscape, 5, minimalEscape},
        {"a\x7f", minimalEscape, 4, minimalEscape},
        {"q\"b\\", minimalEscape, 6, minimalEscape},
        {"a,b+c", minimalEscape, 5, minimalEscape},
        {"a,b+c", fullEscape, 7, fullEscape},
        {"a,b", minimalEscapeAndQuote, 5, minimalEscapeAndQuote},
        {"=<>#;", fullEscape, 10, fullEscape},
        {" lead", minimalEscapeAndQuote, 7, minimalEscapeAndQuote},
        {"trail ", minimalEscapeAndQuote, 8, minimalEscapeAndQuote},
        {"two  blanks", minimalEscapeAndQuote, 13, minimalEscapeAndQuote},
        {"two  blanks", minimalEscape, 11, minimalEscape},
        {std::string("\n x", 3), minimalEscapeAndQuote, 7, minimalEscapeAndQuote},
        {"", minimalEscapeAndQuote, 0, minimalEscape},
    };
    for (const Case& c : cases) {
        // The mode is both input and output, so each case passes its own copy.
        EQMode mode = c.mode;
        EXPECT_EQ(cert_RFC1485_GetRequiredLen(c.text.data(), static_cast<int>(c.text.size()),
                                              &mode),
                  c.length)
            << c.text;
        // minimalEscapeAndQuote remains only if the text needs quotes. For "plain" and the empty
        // text it falls back to minimalEscape, which is how a caller learns the decision.
        EXPECT_EQ(mode, c.modeAfter) << c.text;
    }
    // 16384 bytes is the longest input accepted; one more gives -1 instead of a length. The extra
    // byte claimed in the second call is the string's terminating NUL.
    std::string longest(16384, 'x');
    EQMode mode = minimalEscape;
    EXPECT_EQ(cert_RFC1485_GetRequiredLen(longest.data(), 16384, &mode), 16384);
    EXPECT_EQ(cert_RFC1485_GetRequiredLen(longest.data(), 16385, &mode), -1);
}

// Splits NSS's one-line name text (most significant RDN last) into values,
// with the quotes NSS put around a value kept.
std::vector<std::string> NssValues(const std::string& line, const std::string& tag) {
    std::vector<std::string> values;
    std::string item;
    // A comma ends an item only outside quotes and when not escaped: DC=a\,b,DC="c,d" gives a\,b
    // and "c,d".
    bool quoted = false, escaped = false;
    auto flush = [&] {
        // Items with another tag are dropped, so the result lines up with a walk over the DC
        // attributes alone.
        if (item.rfind(tag + "=", 0) == 0)
            values.push_back(item.substr(tag.size() + 1));
        item.clear();
    };
    for (char c : line) {
        // Tested first, so that an escaped quote does not toggle quoted and the second of two
        // backslashes does not start a new escape.
        if (escaped) {
            item += c;
            escaped = false;
        } else if (c == '\\') {
            item += c;
            escaped = true;
        } else if (c == '"') {
            item += c;
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            flush();
        } else {
            item += c;
        }
    }
    // No comma follows the last item, so it has to be flushed here.
    flush();
    return values;
}

TEST(DomainComponents, EscapingEqualsNssNameWriter) {
    // The subject of oddc holds domain components with LF, 0x7F, a quote, a
    // backslash, a comma, "+", a leading blank and two blanks in a row.
    const nlohmann::json expected =
        pki_test::PythonJson("cert_fields.py", pki_test::Quote(pki_test::Fixture("oddc.der")));
    ASSERT_EQ(expected.size(), 1u);

    int status = -1;
    zorv_test::TempDir dir;
    const std::string subject = dir.file("subject.der");
    zorv_test::command_output(
        std::string(ZORV_PYTHON) + " -c " +
            pki_test::Quote("import sys\nfrom cryptography import x509\n"
                            "c = x509.load_der_x509_certificate(open(sys.argv[1],'rb').read())\n"
                            "open(sys.argv[2],'wb').write(c.subject.public_bytes())") +
            " " + pki_test::Quote(pki_test::Fixture("oddc.der")) + " " +
            pki_test::Quote(subject),
        &status);
    ASSERT_EQ(status, 0);
    std::string text = zorv_test::command_output("nss-pp -w -t n -i " + pki_test::Quote(subject),
                                                 &status);
    ASSERT_EQ(status, 0);
    // Name: "<rdns>"
    const size_t open = text.find('"'), close = text.rfind('"');
    ASSERT_NE(open, std::string::npos);
    // The outer quotes are the first and last in the output; quotes between them belong to the
    // name.
    text = text.substr(open + 1, close - open - 1);
    std::vector<std::string> nss = NssValues(text, "DC");
    std::reverse(nss.begin(), nss.end());  // into encoding order

    // Our values: decode the subject with NSS and escape each DC.
    std::lock_guard<std::mutex> lock(NssProcessMutex());
    // The lock above is held to the end of the test, past NSS_Shutdown, because NSS state belongs
    // to the whole process.
    NssInitNsprOnce();
    ASSERT_EQ(NSS_NoDB_Init(nullptr), SECSuccess);
    const std::string der = zorv_test::read_file(pki_test::Fixture("oddc.der"));
    CERTCertificate* cert = CERT_DecodeCertFromPackage(const_cast<char*>(der.data()),
                                                       static_cast<int>(der.size()));
    ASSERT_NE(cert, nullptr);
    const std::string joined = GetDNsFromCert(&cert->subject);
    EXPECT_EQ(joined, expected[0]["dc"].get<std::string>());

    std::vector<std::string> ours;
    std::vector<bool> wantsQuotes;
    // Both the RDN list and each RDN's attribute list end with a null pointer.
    for (CERTRDN** rdn = cert->subject.rdns; *rdn; ++rdn) {
        for (CERTAVA** ava = (*rdn)->avas; *ava; ++ava) {
            if (CERT_GetAVATag(*ava) != SEC_OID_AVA_DC)
                continue;
            SECItem* value = CERT_DecodeAVAValue(&(*ava)->value);
            ASSERT_NE(value, nullptr);
            const char* data = reinterpret_cast<const char*>(value->data);
            const int len = static_cast<int>(value->len);
            EQMode mode = minimalEscape;
            // The escaper is not told the size of its target, so the string is sized first by a
            // count in the same mode.
            std::string escaped(static_cast<size_t>(cert_RFC1485_GetRequiredLen(data, len, &mode)),
                                '\0');
            cert_RFC1485_EscapeMinimal(escaped.data(), data, len);
            EQMode quoting = minimalEscapeAndQuote;
            const int quotedLen = cert_RFC1485_GetRequiredLen(data, len, &quoting);
            ours.push_back(escaped);
            wantsQuotes.push_back(quoting == minimalEscapeAndQuote);
            // Quotes leave the escaping inside them unchanged and add exactly two bytes.
            EXPECT_EQ(quotedLen, static_cast<int>(escaped.size()) + (wantsQuotes.back() ? 2 : 0))
                << escaped;
            SECITEM_FreeItem(value, PR_TRUE);
        }
    }
    // Must hold before the loop indexes both lists with one counter.
    ASSERT_EQ(ours.size(), nss.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        std::string theirs = nss[i];
        // The size test keeps a lone quote character from counting as both opening and closing
        // quote.
        const bool nssQuoted = theirs.size() >= 2 && theirs.front() == '"' && theirs.back() == '"';
        if (nssQuoted)
            theirs = theirs.substr(1, theirs.size() - 2);
        EXPECT_EQ(ours[i], theirs) << i;
        // Quoting mode wants quotes exactly where NSS quoted the value.
        EXPECT_EQ(wantsQuotes[i], nssQuoted) << nss[i];
    }
    // The certificate goes first, since NSS_Shutdown reports failure while references to
    // certificates are still held.
    CERT_DestroyCertificate(cert);
    EXPECT_EQ(NSS_Shutdown(), SECSuccess);
}

TEST(DomainComponents, NameWithoutDomainComponentsGivesEmptyText) {
    // A zeroed name has a null RDN list, so this covers a missing list and, below, a missing name.
    CERTName empty = {};
    EXPECT_EQ(GetDNsFromCert(&empty), "");
    EXPECT_EQ(GetDNsFromCert(nullptr), "");
}

}  // namespace
