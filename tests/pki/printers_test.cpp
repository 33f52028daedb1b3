// The NSS tool library's printers and BER walkers: layout rules, the
// walkers against `openssl asn1parse`, and whole outputs against NSS's own
// pretty printer (nss-pp) on the same files.
#include <gtest/gtest.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nss.h>
#include <secerr.h>
#include <secoid.h>
#include <secport.h>

#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"
#include "nss_print_batch.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

using pki_test::Fixture;
using pki_test::FromHex;
using pki_test::Quote;

// What `fn` writes to a stream.
std::string Printed(const std::function<void(FILE*)>& fn) {
    // open_memstream sets the buffer and its size when the stream is flushed or closed, so both
    // are read after fclose. The buffer then belongs to the caller and is freed once copied.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    fn(out);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

// Sets the output switches for the life of the object.
class Switches {
public:
    // The switches outlive the call that sets them, so a test that needs other values holds one of
    // these objects while it prints.
    Switches(bool wrap, bool utf8) {
        SECU_EnableWrap(wrap ? PR_TRUE : PR_FALSE);
        SECU_EnableUtf8Display(utf8 ? PR_TRUE : PR_FALSE);
    }
    // Goes back to wrapping on and UTF-8 off, the state the other layout tests expect, and not to
    // the values found at construction. Objects must therefore not be nested.
    ~Switches() {
        SECU_EnableWrap(PR_TRUE);
        SECU_EnableUtf8Display(PR_FALSE);
    }
};

std::string ReadBytes(const std::string& path) {
    return zorv_test::read_file(path);
}

std::string Spaces(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

std::string Output(const std::string& command) {
    int status = -1;
    const std::string out = zorv_test::command_output(command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
}

std::string NssPp(const std::string& flags, const std::string& type, const std::string& file) {
    return Output("nss-pp " + flags + " -t " + type + " -i " + Quote(file));
}

// "-w" turns wrapping off and "-u" shows UTF-8. The same strings go to nss-pp and to the project's
// printer, so each comparison is made under equal settings.
const std::vector<std::string> kFlagSets = {"", "-w", "-u", "-w -u"};

// ---- layout ----------------------------------------------------------------

struct LayoutCase {
    // Shown when the case fails, to tell which one it was.
    const char* what;
    // Runs when the test reaches the case, not when the table is built, so what it captures by
    // reference must still be alive then.
    std::function<void(FILE*)> print;
    std::string expected;
};

// The item borrows the vector's storage: the vector must outlive it and must not be resized
// meanwhile. The type matters to some printers, which choose signedness or the time format by it.
SECItem Item(std::vector<uint8_t>& bytes, SECItemType type = siBuffer) {
    return SECItem{type, bytes.data(), static_cast<unsigned int>(bytes.size())};
}

TEST(PrinterLayout, TheConventionsCaseByCase) {
    std::vector<uint8_t> twenty;
    for (uint8_t b = 0; b < 20; ++b)
        twenty.push_back(b);
    // Four and five bytes lie on the two sides of a limit: text of up to four bytes is shown as
    // hex as well, longer text as text alone.
    std::vector<uint8_t> text4 = {'A', 'B', 'C', 'D'}, text5 = {'A', 'B', 'C', 'D', 'E'};
    std::vector<uint8_t> space4(4, ' '), space5(5, ' ');
    std::vector<uint8_t> int5 = {1, 2, 3, 4, 5}, x80 = {0x80};
    // After tag and length, the first content byte of a bit string counts the unused bits.
    // bits_one holds that count and no bits; bits_unused has the count 3 and the bytes ff f8,
    // whose last three bits are zero.
    std::vector<uint8_t> bits_one = {0x03, 0x01, 0x00}, bits_unused = {0x03, 0x03, 0x03, 0xff, 0xf8};
    // 0x83 is the context-specific tag number 3 in primitive form, so its three bytes have no
    // known type and come out as hex.
    std::vector<uint8_t> ctx3 = {0x83, 0x03, 0x01, 0x02, 0x03};
    // 0xa1 is the context-specific tag number 1 in constructed form; the content 02 01 05 is the
    // integer 5, which is printed between braces.
    std::vector<uint8_t> ctx1 = {0xa1, 0x03, 0x02, 0x01, 0x05};
    std::vector<uint8_t> null_value = {0x05, 0x00};
    std::vector<uint8_t> utc = FromHex("3234303330353039303730315a");  // 240305090701Z

    // A level is four columns, and dump lines stand one level below their label: 8 columns for
    // level 1, 44 for level 10. At 44, eleven bytes of three characters reach column 77, the first
    // past 76, so the line breaks before its sixteenth byte.
    const std::string l1 = Spaces(8), l11 = Spaces(44);
    const std::vector<LayoutCase> cases = {
        {"20 bytes at level 1: 16 and 4 a line",
         [&](FILE* o) { SECItem i = Item(twenty); SECU_PrintAsHex(o, &i, "Data", 1); },
         "    Data:\n" + l1 + "00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:\n" + l1 +
             "10:11:12:13\n"},
        {"20 bytes at level 10: 11 a line, broken by the width",
         [&](FILE* o) { SECItem i = Item(twenty); SECU_PrintAsHex(o, &i, "Data", 10); },
         Spaces(40) + "Data:\n" + l11 + "00:01:02:03:04:05:06:07:08:09:0a:\n" + l11 +
             "0b:0c:0d:0e:0f:10:11:12:13\n"},
        {"text of 4 bytes: hex, then the text",
         [&](FILE* o) { SECItem i = Item(text4); SECU_PrintAsHex(o, &i, "Data", 0); },
         "Data:\n    41:42:43:44\n    ABCD\n"},
        {"text of 5 bytes: the text only",
         [&](FILE* o) { SECItem i = Item(text5); SECU_PrintAsHex(o, &i, "Data", 0); },
         "Data:\n    ABCDE\n"},
        {"white space of 4 bytes: hex only",
         [&](FILE* o) { SECItem i = Item(space4); SECU_PrintAsHex(o, &i, "Data", 0); },
         "Data:\n    20:20:20:20\n"},
        {"white space of 5 bytes: the indentation and nothing more",
         [&](FILE* o) { SECItem i = Item(space5); SECU_PrintAsHex(o, &i, "Data", 0); },
         "Data:\n    "},
        {"hex dump without wrapping follows the label",
         [&](FILE* o) {
             // Held inside the lambda, so wrapping is off just while this case prints and the
             // cases after it get the usual layout.
             Switches off(false, false);
             SECItem i = Item(twenty);
             SECU_PrintAsHex(o, &i, "Data", 1);
         },
         "    Data:00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:12:13\n"},
        {"empty item",
         [&](FILE* o) { SECItem i = {siBuffer, nullptr, 0}; SECU_PrintAsHex(o, &i, "Data", 0); },
         "Data:\n    (empty)\n"},
        {"integer of 5 bytes: a hex dump",
         [&](FILE* o) { SECItem i = Item(int5); SECU_PrintInteger(o, &i, "Serial", 0); },
         "Serial:\n    01:02:03:04:05\n"},
        {"unsigned item 0x80 is 128",
         [&](FILE* o) { SECItem i = Item(x80, siUnsignedInteger); SECU_PrintInteger(o, &i, "N", 1); },
         "    N: 128 (0x80)\n"},
        {"signed item 0x80 is -128",
         [&](FILE* o) { SECItem i = Item(x80); SECU_PrintInteger(o, &i, nullptr, 1); },
         "    -128 (0xffffff80)\n"},
        {"absent integer",
         [&](FILE* o) { SECU_PrintInteger(o, nullptr, "N", 1); },
         "    N: (null)\n"},
        {"bit string of one byte prints nothing",
         [&](FILE* o) { SECItem i = Item(bits_one); SECU_PrintAny(o, &i, "Bits", 0); },
         ""},
        {"bit string with unused bits",
         [&](FILE* o) { SECItem i = Item(bits_unused); SECU_PrintAny(o, &i, "Bits", 0); },
         "Bits:\n    ff:f8\n    (3 least significant bits unused)\n"},
        {"primitive [3] with a label",
         [&](FILE* o) { SECItem i = Item(ctx3); SECU_PrintAny(o, &i, "Data", 1); },
         "    Data: [3]\n        Data:\n            01:02:03\n"},
        {"constructed [1] without a label",
         [&](FILE* o) { SECItem i = Item(ctx1); SECU_PrintAny(o, &i, nullptr, 0); },
         "[1]: {\n    5 (0x5)\n}\n"},
        {"name without RDNs",
         [&](FILE* o) {
             // The array holds nothing but its terminator: a name with zero RDNs, as opposed to a
             // name that is absent.
             CERTRDN* none[1] = {nullptr};
             CERTName name = {};
             name.rdns = none;
             SECU_PrintName(o, &name, "Subject", 1);
         },
         "    Subject: \"(empty)\"\n"},
        {"absent RDN",
         [&](FILE* o) { SECU_PrintRDN(o, nullptr, "RDN", 0); },
         "RDN: \"(empty)\"\n"},
        {"null with an empty label",
         [&](FILE* o) { SECItem i = Item(null_value); SECU_PrintAny(o, &i, "", 2); },
         "        NULL\n"},
        {"set of any: empty labels start with the separator",
         [&](FILE* o) {
             // The zero-length item adds no output, and the null behind it is still printed: the
             // list ends at the nullptr entry, not at the first empty item.
             SECItem a = Item(ctx3), b = Item(null_value), empty = {siBuffer, nullptr, 0};
             SECItem* items[] = {&a, &empty, &b, nullptr};
             SECU_PrintSetOfAny(o, items, "Values", 0);
         },
         "Values:\n    : [3]\n        :\n            01:02:03\n    NULL\n"},
        {"UTC time by the item's type",
         [&](FILE* o) { SECItem i = Item(utc, siUTCTime); SECU_PrintTimeChoice(o, &i, "At", 1); },
         "    At: Tue Mar 05 09:07:01 2024\n"},
        {"time without a label: the text only",
         [&](FILE* o) { SECItem i = Item(utc, siUTCTime); SECU_PrintUTCTime(o, &i, nullptr, 1); },
         "Tue Mar 05 09:07:01 2024"},
        {"a time choice of another type prints nothing",
         [&](FILE* o) { SECItem i = Item(utc); SECU_PrintTimeChoice(o, &i, "At", 1); },
         ""},
        {"buffer with a partial last line",
         [&](FILE* o) {
             // 18 bytes make one full line of 16 and a rest of 2; the literal's closing zero byte
             // is not counted. On the short line the 14 missing bytes are filled with 42 spaces,
             // which with the 3 before the text gives 45, and the text is padded to 16 characters.
             // The byte 0x01 shows as a dot.
             const char data[] = "0123456789abcdef\x01Z";
             SECU_PrintBuf(o, "Buf", data, 18);
         },
         "Buf [Len: 18]\n   30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66   "
         "0123456789abcdef\n   01 5a" + Spaces(45) + ".Z" + Spaces(14) + "\n"},
    };
    for (const LayoutCase& c : cases)
        EXPECT_EQ(Printed(c.print), c.expected) << c.what;
}

TEST(PrinterLayout, RawStringsWrapPastColumn76AndShowUtf8OnlyWhenAsked) {
    // The é is two bytes in UTF-8 and the tab is a control character, so without UTF-8 display
    // these three bytes become three dots.
    std::string text = "caf\xc3\xa9\t" + std::string(80, 'x');
    SECItem item = {siBuffer, reinterpret_cast<unsigned char*>(text.data()),
                    static_cast<unsigned int>(text.size())};
    // Level 1 with "Label: ": the text starts at column 11 after the quote;
    // a line breaks once the column is past 76, continuing at level 2.
    const std::string dotted = "caf...";
    // The label part takes 12 characters and "caf..." takes 6, so 59 x's bring the line to 77, the
    // first length past 76. The other 21 go to the second line.
    const std::string first = "    Label: \"" + dotted + std::string(77 - 12 - 6, 'x');
    const std::string rest = "        " + std::string(80 - (77 - 12 - 6), 'x') + "\"\n";
    EXPECT_EQ(Printed([&](FILE* o) { secu_PrintRawStringQuotesOptional(o, &item, "Label", 1, PR_TRUE); }),
              first + "\n" + rest);
    {
        Switches utf8(true, true);
        // With UTF-8 shown, the é stays and the tab is still a dot. The line again takes 59 x's
        // although é is one character on the screen: its two bytes count as two columns.
        const std::string shown = "caf\xc3\xa9.";
        EXPECT_EQ(Printed([&](FILE* o) {
                      secu_PrintRawStringQuotesOptional(o, &item, "Label", 1, PR_TRUE);
                  }),
                  "    Label: \"" + shown + std::string(77 - 12 - 6, 'x') + "\n" + rest);
    }
    {
        // Neither label, quotes nor wrapping: the whole text comes out on one line without a line
        // end.
        Switches nowrap(false, false);
        EXPECT_EQ(Printed([&](FILE* o) {
                      secu_PrintRawStringQuotesOptional(o, &item, nullptr, 0, PR_FALSE);
                  }),
                  dotted + std::string(80, 'x'));
    }
}

TEST(PrinterLayout, IpAddresses) {
    struct Case {
        std::string hex, expected;
    };
    // The length selects the form: 4 bytes are IPv4, 16 are IPv6, and 16 bytes starting with ten
    // zeros and ffff are an IPv4 address in IPv6 form, shown as IPv4. Another length, here 5,
    // falls back to a hex dump.
    const std::vector<Case> cases = {
        {"c0000201", "    IP Address: 192.0.2.1\n"},
        {"20010db8000000000000000000000001", "    IP Address: 2001:db8::1\n"},
        {"00000000000000000000ffffc0000201", "    IP Address: 192.0.2.1\n"},
        {"c000020101", "    IP Address:\n        c0:00:02:01:01\n"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = FromHex(c.hex);
        SECItem item = Item(bytes);
        EXPECT_EQ(Printed([&](FILE* o) { secu_PrintIPAddress(o, &item, 1); }), c.expected) << c.hex;
    }
}

TEST(PrinterLayout, MalformedHeadersSetBadDer) {
    // A tag without a length, a length of two bytes with one of them present, and an indefinite
    // length whose data does not end in two zero bytes.
    const std::vector<std::string> bad = {"0c", "0c8201", "0c800041"};
    for (const std::string& hex : bad) {
        std::vector<uint8_t> bytes = FromHex(hex);
        SECItem item = Item(bytes);
        // The error code stays set until something replaces it, so it is cleared before each call;
        // otherwise the second check could pass on the code left by the first.
        PORT_SetError(0);
        EXPECT_EQ(Printed([&](FILE* o) { SECU_PrintString(o, &item, "S", 0); }), "") << hex;
        EXPECT_EQ(PORT_GetError(), SEC_ERROR_BAD_DER) << hex;
        PORT_SetError(0);
        EXPECT_EQ(Printed([&](FILE* o) { SECU_PrintEncodedInteger(o, &item, "N", 0); }), "") << hex;
        EXPECT_EQ(PORT_GetError(), SEC_ERROR_BAD_DER) << hex;
    }
    PORT_SetError(0);
    // An absent name is reported as a wrong argument, not as bad DER, and prints nothing, while a
    // name with zero RDNs prints "(empty)".
    EXPECT_EQ(Printed([&](FILE* o) { SECU_PrintName(o, nullptr, "Subject", 0); }), "");
    EXPECT_EQ(PORT_GetError(), SEC_ERROR_INVALID_ARGS);
}

TEST(PrinterLayout, ObjectIdentifiersReturnTheirTag) {
    // Turning an identifier into its tag and description needs NSS's table, which initialisation
    // sets up. The child does that, so this process's NSS state is left alone.
    const pki_test::ChildResult r = pki_test::InChild([] {
        NssInitNsprOnce();
        if (NSS_NoDB_Init(nullptr) != SECSuccess)
            return std::string("no NSS");
        // Contents without tag and length. The first byte 2a stands for 1.2 (40 * 1 + 2), so 2a 03
        // 04 05 06 reads 1.2.3.4.5.6, an identifier NSS has no name for.
        std::vector<uint8_t> known = FromHex("2a864886f70d01010b"), unknown = FromHex("2a03040506");
        SECItem k = Item(known), u = Item(unknown);
        std::string text;
        SECOidTag tag = SEC_OID_UNKNOWN;
        text += Printed([&](FILE* o) { tag = SECU_PrintObjectID(o, &k, "Alg", 1); });
        // Writes 1 when the returned tag is the expected one, so the result travels in the child's
        // text; gtest failures raised in the child would not reach the parent.
        text += std::to_string(tag == SEC_OID_PKCS1_SHA256_WITH_RSA_ENCRYPTION) + "\n";
        text += Printed([&](FILE* o) { tag = SECU_PrintObjectID(o, &u, nullptr, 1); });
        // `tag` still held the RSA value before the second call, so the 0 here (SEC_OID_UNKNOWN)
        // proves that the call returned it.
        text += std::to_string(tag) + "\n";
        NSS_Shutdown();
        return text;
    });
    EXPECT_EQ(r.out,
              "    Alg: PKCS #1 SHA-256 With RSA Encryption\n1\n    OID.1.2.3.4.5.6\n0\n");
}

TEST(PrinterLayout, DeepNestingEndsInAHexDumpInsteadOfExhaustingTheStack) {
    // 20000 indefinite sequences around a NULL; printed on a 1 MiB stack,
    // which one frame set per level would overflow many times over.
    constexpr int kDepth = 20000;
    std::vector<uint8_t> der;
    for (int i = 0; i < kDepth; ++i) {
        der.push_back(0x30);
        der.push_back(0x80);
    }
    der.push_back(0x05);
    der.push_back(0x00);
    // Two zero bytes close each indefinite sequence, so the whole is 40000 + 2 + 40000 = 80002
    // well-formed bytes; the depth alone is what the printer has to cope with.
    der.insert(der.end(), 2 * kDepth, 0x00);

    struct Job {
        std::vector<uint8_t>* der;
        std::string text;
    } job{&der, {}};
    // Without wrapping the dump is a single line, which the checks below rely on when they look at
    // `line`.
    Switches nowrap(false, false);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      Job* j = static_cast<Job*>(arg);
                      SECItem item = Item(*j->der);
                      j->text = Printed([&](FILE* o) { SECU_PrintAny(o, &item, "Data", 0); });
                      return nullptr;
                  },
                  &job),
              0);
    // The thread writes into `job`, which lives in this function's frame; the join makes the text
    // complete before it is read and keeps the frame alive until then.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);

    std::istringstream lines(job.text);
    int sequences = 0;
    std::string line;
    // The first line that opens no sequence ends the loop and stays in `line`; it is the start of
    // the hex dump.
    while (std::getline(lines, line) && line.find("Sequence {") != std::string::npos)
        ++sequences;
    // Levels 0 to 199 are printed as sequences; the remaining 19800 are dumped as bytes.
    EXPECT_EQ(sequences, 200);
    // Without wrapping a hex dump without label stands at the line's start.
    EXPECT_EQ(line.rfind("30:80:30:80:", 0), 0u) << line.substr(0, 80);
    // The innermost NULL followed by closing zeros shows that the dump reaches past the deepest
    // point instead of stopping on the way down.
    EXPECT_NE(line.find(":05:00:00:00:"), std::string::npos);
}

// ---- BER walkers -------------------------------------------------------------

TEST(BerWalk, StripTagAndLength) {
    struct Case {
        const char* in;
        bool ok;
        const char* content;
    };
    // The first three rows give the length 3 in short form, in one length byte and in two. For an
    // indefinite length (80) the closing 00 00 is taken off as well: 24 80 04 01 41 00 00 leaves
    // 04 01 41. Rows that have one zero, or 00 01, at the end fail.
    const std::vector<Case> cases = {
        {"0403414243", true, "414243"},
        {"048103414243", true, "414243"},
        {"04820003414243", true, "414243"},
        {"040541", true, "41"},  // the length is not compared with the data
        {"248004014100" "00", true, "040141"},
        {"24800000", true, ""},
        {"0400", true, ""},
        {"", false, ""},
        {"04", false, ""},
        {"048201", false, ""},
        {"248000", false, ""},
        {"2480040141" "0001", false, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = FromHex(c.in);
        SECItem item = Item(bytes);
        PORT_SetError(0);
        const SECStatus rv = SECU_StripTagAndLength(&item);
        EXPECT_EQ(rv == SECSuccess, c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(pki_test::Hex(item.data, item.len), c.content) << c.in;
        } else {
            EXPECT_EQ(PORT_GetError(), SEC_ERROR_BAD_DER) << c.in;
            // A failed call must leave the item's length as it was, so a caller can still use the
            // original bytes.
            EXPECT_EQ(item.len, bytes.size()) << c.in;
        }
    }
}

TEST(BerWalk, MalformedElementsFailAndLeaveTheSource) {
    const std::vector<const char*> bad = {
        "30",                      // no length
        "3005020105",              // runs past the data
        "308202",                  // length bytes missing
        "3085000000000100",        // more than four length bytes
        "3084ffffffff00",          // a length far past the data
        "3080020105",              // no end-of-contents
        "30800201053080000000",    // inner indefinite element closed, outer not
        "308002050100",            // inner element runs past the data
    };
    for (const char* hex : bad) {
        std::vector<uint8_t> bytes = FromHex(hex);
        SECItem src = Item(bytes), dst = {siBuffer, nullptr, 0};
        PORT_SetError(0);
        EXPECT_EQ(SECU_ExtractBERAndStep(&src, &dst), SECFailure) << hex;
        EXPECT_EQ(PORT_GetError(), SEC_ERROR_BAD_DER) << hex;
        // The source must still point at the bad element with its full length; a source that had
        // moved would hide where the data went wrong.
        EXPECT_EQ(src.data, bytes.data()) << hex;
        EXPECT_EQ(src.len, bytes.size()) << hex;
    }
}

// One element as seen by either side. Walk and Asn1Parse fill it independently, and the test
// compares the two lists in order, parents before their children.
struct Element {
    // Counted from the start of the file, not of the enclosing element.
    size_t offset;
    int depth;
    // Bytes of tag and length together.
    size_t header;
    // Header and content, and for an indefinite length the two end-of-contents bytes too.
    size_t total;
    bool operator==(const Element&) const = default;
};

// Lets gtest print readable elements when the lists differ, in a form close to that of asn1parse.
std::ostream& operator<<(std::ostream& os, const Element& e) {
    return os << e.offset << ":d=" << e.depth << " hl=" << e.header << " total=" << e.total;
}

// Every element with SECU_ExtractBERAndStep, descending into constructed
// ones (an indefinite element's content includes its end-of-contents).
void Walk(const unsigned char* start, SECItem src, int depth, std::vector<Element>* out) {
    // Each step moves src past one element, so the loop covers the siblings of this level. On a
    // failed step ASSERT_EQ leaves this call only, and the levels above go on.
    while (src.len > 0) {
        SECItem e;
        ASSERT_EQ(SECU_ExtractBERAndStep(&src, &e), SECSuccess) << "at " << e.data - start;
        const unsigned char first = e.data[1];
        // Up to 0x7F the second byte is the length itself and 0x80 means indefinite: two header
        // bytes. Above that its low seven bits count the length bytes that follow, so 0x82 gives 2
        // + 2 = 4.
        const size_t header = first <= 0x80 ? 2 : 2 + (first & 0x7F);
        out->push_back({static_cast<size_t>(e.data - start), depth, header, e.len});
        // Bit 0x20 of the tag marks a constructed element, whose content is again a row of
        // elements.
        if ((e.data[0] & 0x20) != 0) {
            // For an indefinite element the closing 00 00 is walked too, as an element with a
            // header of 2 and a total of 2, just as asn1parse lists an EOC row one level down.
            SECItem content = {siBuffer, e.data + header, static_cast<unsigned int>(e.len - header)};
            Walk(start, content, depth + 1, out);
        }
    }
}

// The elements `openssl asn1parse` reports; an l=inf element ends after
// the first end-of-contents one level below it.
std::vector<Element> Asn1Parse(const std::string& path) {
    const std::string text =
        Output("openssl asn1parse -inform DER -in " + Quote(path) + " | cut -c1-60");
    // The groups are offset, depth, header length, content length or "inf", and the first word of
    // the type. A line such as "0:d=0 hl=4 l= 827 cons: SEQUENCE" gives offset 0, depth 0, header
    // 4 and total 831.
    static const std::regex line(R"(^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+|inf)\s+\w+:\s*(\S*))");
    struct Row {
        Element e;
        bool inf;
        bool eoc;
    };
    std::vector<Row> rows;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) {
            // A line the pattern does not fit fails the test instead of vanishing, since a dropped
            // row would look like a fault of the walker.
            ADD_FAILURE() << "unread line: " << l;
            continue;
        }
        const bool inf = m[4] == "inf";
        const size_t header = std::stoul(m[3]);
        rows.push_back({{std::stoul(m[1]), std::stoi(m[2]), header,
                         inf ? 0 : header + std::stoul(m[4])},
                        inf, m[5] == "EOC"});
    }
    std::vector<Element> elements;
    for (size_t i = 0; i < rows.size(); ++i) {
        Element e = rows[i].e;
        // asn1parse gives no length here, so the total is worked out from the rows that follow.
        // For 30 80 02 01 05 00 00 the EOC row is at offset 5, so the total is 5 + 2 - 0 = 7.
        if (rows[i].inf) {
            for (size_t j = i + 1; j < rows.size(); ++j) {
                // The depth must be exactly one more: an EOC further down closes a nested
                // indefinite element. Rows come in file order, so the first fit is this element's
                // own end.
                if (rows[j].eoc && rows[j].e.depth == e.depth + 1) {
                    e.total = rows[j].e.offset + 2 - e.offset;
                    break;
                }
            }
        }
        elements.push_back(e);
    }
    return elements;
}

TEST(BerWalk, StepsOverWhatAsn1ParseReports) {
    std::vector<std::string> files = {"values.der", "ca.der", "rsa.der", "ber/sequence.ber",
                                      "ber/context.ber", "ber/octets.ber", "ber/long-form.ber"};
    std::ifstream listing(Fixture("values.txt"));
    // Each entry of the listing is a number, which names the file, and a word describing the
    // value.
    for (std::string n, what; listing >> n >> what;) {
        // The walkers read one-byte tags; asn1parse reads 0x1f as the start of
        // a longer tag number. asn1parse stops at a depth of 128.
        if (what != "tag-31" && what != "set-201-deep")
            files.push_back("values/" + n + ".der");
    }
    for (const std::string& name : files) {
        std::string bytes = ReadBytes(Fixture(name));
        // Without this an empty file would give an empty walk and the failure would not say that
        // the fixture was at fault.
        ASSERT_FALSE(bytes.empty()) << name;
        const auto* start = reinterpret_cast<const unsigned char*>(bytes.data());
        // SECItem wants a mutable pointer. `bytes` has to stay alive and unchanged while the walk
        // runs, as the items point into it.
        SECItem src = {siBuffer, const_cast<unsigned char*>(start),
                       static_cast<unsigned int>(bytes.size())};
        std::vector<Element> walked;
        Walk(start, src, 0, &walked);
        EXPECT_EQ(walked, Asn1Parse(Fixture(name))) << name;
    }
}

// ---- against nss-pp ------------------------------------------------------------

TEST(AgainstNssPp, NamesPrintAsNssPpPrintsThem) {
    const std::vector<std::string> names = {"long", "utf8", "quoted", "short", "empty"};
    std::vector<std::vector<std::string>> commands;
    for (const std::string& name : names)
        commands.push_back({"name", Fixture("names/" + name + ".der")});
    for (const std::string& flags : kFlagSets) {
        // The whole list goes out as one batch for each flag set; ours[i] is taken to answer
        // commands[i], so both must keep the same order.
        const std::vector<pki_test::CommandResult> ours = pki_test::NssPrintBatch(flags, commands);
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(ours[i].status, 0) << names[i] << " " << flags;
            EXPECT_EQ(ours[i].out, NssPp(flags, "n", commands[i][1])) << names[i] << " " << flags;
        }
    }
}

// The text nss-pp prints for each extension 1.2.3.4.<n> of a certificate
// after the extension's "Name:" line, up to the next extension (or the
// signature): the "Data" value and the line end that closes the extension.
std::map<std::string, std::string> ExtensionBlocks(const std::string& dump) {
    std::map<std::string, std::string> blocks;
    // The twelve spaces are the indentation of an extension's name; a "Name:" at another depth
    // does not match and stays part of the text.
    static const std::regex name_line(R"(^            Name: (.*)$)");
    // The block being filled, or nullptr outside the wanted extensions. It points into the map,
    // which is fine while entries are added because std::map does not move its elements.
    std::string* current = nullptr;
    std::istringstream in(dump);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, name_line)) {
            const std::string name = m[1];
            // The prefix is 12 characters long, so "OID.1.2.3.4.7" is stored under "7". An
            // extension with another name stops the collecting until the next wanted one.
            current = name.rfind("OID.1.2.3.4.", 0) == 0 ? &blocks[name.substr(12)] : nullptr;
            continue;
        }
        // The signature follows the last extension, whose block would otherwise run on to the end
        // of the dump.
        if (l.rfind("    Signature Algorithm", 0) == 0)
            current = nullptr;
        if (current != nullptr)
            *current += l + "\n";
    }
    return blocks;
}

// Where the printers follow their own rules and nss-pp prints otherwise:
// what the project prints (with wrapping on, and off) and why.
struct Difference {
    const char* ours_wrapped;  // nullptr: the texts are too long to keep,
    // Kept apart from the wrapped text because the final line end can depend on wrapping, as it
    // does for the BMP string.
    const char* ours_unwrapped;
    // Printed when a test finds that the two sides no longer differ as recorded.
    const char* reason;
    const char* ours_shows = nullptr;    // so each shows this part of its
    const char* theirs_shows = nullptr;  // side, white space left out
};

// Dropping spaces and line ends makes a nested part searchable whatever its indentation or
// wrapping: a set holding the integer 5 reads Set{5(0x5)}.
std::string WithoutSpace(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n')
            out += c;
    return out;
}

// Keyed by the describing word in values.txt. For the deep set, 31:03:02:01:05 is the innermost
// set as bytes (tag 31, length 3, integer 5), while nss-pp decodes the same bytes to Set{5(0x5)}.
const std::map<std::string, Difference> kDifferences = {
    {"utc-time",
     {"            Data: Tue Mar 05 09:07:01 2024\n", "            Data: Tue Mar 05 09:07:01 2024\n",
      "a UTC time value is decoded and printed as a time; nss-pp prints nothing for it"}},
    {"generalized-time",
     {"            Data: Tue Mar 05 09:07:01 2024\n", "            Data: Tue Mar 05 09:07:01 2024\n",
      "a generalized time value is decoded and printed as a time; nss-pp prints nothing for it"}},
    {"bmp-high-byte",
     {"            Data: \"AB\"\n", "            Data: \"AB\"",
      "a BMP character counts by its low byte (0x0442 shows as \"B\"); nss-pp dumps a BMP string "
      "holding a character above 0xFF in hex"}},
    {"set-201-deep",
     {nullptr, nullptr,
      "below 200 nested levels the printer stops descending (its stack guard) and dumps the rest as "
      "hex; nss-pp descends further",
      "Set{31:03:02:01:05}", "Set{Set{5(0x5)}"}},
};

// Compares each value file with the block nss-pp prints for the extension of the same number in
// one certificate. Values without a recorded difference must match exactly; the others must show
// both the project's recorded output and a real difference.
TEST(AgainstNssPp, EveryExtensionValuePrintsAsNssPpPrintsIt) {
    std::vector<std::pair<std::string, std::string>> values;
    std::ifstream listing(Fixture("values.txt"));
    for (std::string n, what; listing >> n >> what;)
        values.emplace_back(n, what);
    // A missing or shortened listing would leave the loops with little or nothing to compare, and
    // the test would pass without having checked anything.
    ASSERT_GE(values.size(), 40u);
    std::vector<std::vector<std::string>> commands;
    // Label "Data" at level 3 gives the twelve columns at which nss-pp prints an extension's
    // value, so the texts can be compared without shifting them.
    for (const auto& [n, what] : values)
        commands.push_back({"any", Fixture("values/" + n + ".der"), "Data", "3"});
    for (const std::string& flags : kFlagSets) {
        // One nss-pp run on the certificate supplies the expected text of all values for this flag
        // set.
        const std::map<std::string, std::string> blocks =
            ExtensionBlocks(NssPp(flags, "c", Fixture("values.der")));
        const std::vector<pki_test::CommandResult> printed = pki_test::NssPrintBatch(flags, commands);
        for (size_t i = 0; i < values.size(); ++i) {
            const auto& [n, what] = values[i];
            EXPECT_EQ(printed[i].status, 0) << what << " [" << flags << "]";
            const std::string& ours = printed[i].out;
            // Stops the test with the value's name when the dump lacks its block; blocks.at below
            // would throw instead.
            ASSERT_EQ(blocks.count(n), 1u) << what << " " << flags;
            const std::string theirs = blocks.at(n);
            const auto difference = kDifferences.find(what);
            if (difference == kDifferences.end()) {
                EXPECT_EQ(ours + "\n", theirs) << what << " [" << flags << "]";
                continue;
            }
            const Difference& d = difference->second;
            // "-w" switches wrapping off, so its absence selects the wrapped text.
            const bool wrapped = flags.find("-w") == std::string::npos;
            // A null text marks an entry checked by a fragment on each side, here the nested set
            // that is too long to record.
            if (d.ours_wrapped == nullptr) {
                EXPECT_NE(WithoutSpace(ours).find(d.ours_shows), std::string::npos) << what << " [" << flags << "]";
                EXPECT_NE(WithoutSpace(theirs).find(d.theirs_shows), std::string::npos)
                    << what << " [" << flags << "]: recorded difference no longer seen: " << d.reason;
            } else {
                EXPECT_EQ(ours, wrapped ? d.ours_wrapped : d.ours_unwrapped) << what << " [" << flags << "]";
            }
            // A record must stay true: once both sides agree, this fails and points to an entry
            // that is no longer needed.
            EXPECT_NE(ours + "\n", theirs) << what << ": recorded difference no longer seen: "
                                           << d.reason;
        }
    }
}

TEST(AgainstNssPp, ADerNameThatDoesNotDecodeFails) {
    const std::string file = Fixture("values/1.der");
    // Starts at 0, the value for success, so the check below passes only if the command reports a
    // failure.
    int status = 0;
    const std::string out = zorv_test::command_output(
        std::string(ZORV_NSS_PRINT) + " name " + Quote(file) + " 2>/dev/null", &status);
    EXPECT_NE(status, 0);
    // Nothing may reach standard output before the failure, since a partial name could be taken
    // for a result.
    EXPECT_EQ(out, "");
}

}  // namespace
