// The NSS tool library's parsers: TLS settings against NSS's tstclnt (which
// parses the same strings), hex against python, curve parameters against
// openssl, the command line, and input files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cert.h>
#include <nss.h>
#include <prio.h>
#include <secerr.h>
#include <secitem.h>
#include <secoid.h>
#include <secport.h>
#include <sslproto.h>

#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

using pki_test::Fixture;
using pki_test::Hex;
using pki_test::Quote;

// Takes the length from the item, so zero bytes inside it are printed like others.
std::string ItemHex(const SECItem& item) {
    return Hex(item.data, item.len);
}

// Whether tstclnt accepts `value` for `option`: it reports a string it
// cannot parse ("Bad ... specified.") before anything else; a string it
// takes gets as far as the (missing) database. Nothing is connected.
bool TstclntAccepts(const std::string& option, const std::string& value) {
    int status = 0;
    const std::string out = zorv_test::command_output(
        "tstclnt -h 127.0.0.1 -p 1 -d /nonexistent " + option + " " + Quote(value) + " 2>&1",
        &status);
    // Requires one of the two known messages. Without this check a tstclnt that could not be
    // started would print neither, and the missing "specified." would count as acceptance.
    EXPECT_TRUE(out.find("unable to open cert database") != std::string::npos ||
                out.find("specified.") != std::string::npos)
        << option << " " << value << ": " << out;
    return out.find("specified.") == std::string::npos;
}

// tstclnt's default range ("-V :ssl3" is refused, "-V :tls1.0" taken).
const SSLVersionRange kDefaults = {SSL_LIBRARY_VERSION_TLS_1_0, SSL_LIBRARY_VERSION_TLS_1_3};

// A range is "min:max", and an empty side is filled from kDefaults: ":tls1.2" becomes TLS 1.0 to
// 1.2. The colon is required, exactly one is allowed, and names match in either case. ":ssl3" is
// refused because the minimum filled in, TLS 1.0, lies above the maximum, while "ssl3:" may go
// below the default minimum.
TEST(TlsSettings, VersionRanges) {
    struct Case {
        const char* text;
        bool ok;
        PRUint16 min, max;
    };
    const std::vector<Case> cases = {
        {":", true, SSL_LIBRARY_VERSION_TLS_1_0, SSL_LIBRARY_VERSION_TLS_1_3},
        {":tls1.2", true, SSL_LIBRARY_VERSION_TLS_1_0, SSL_LIBRARY_VERSION_TLS_1_2},
        {"tls1.3:tls1.2", false, 0, 0},
        {"TLS1.2:", true, SSL_LIBRARY_VERSION_TLS_1_2, SSL_LIBRARY_VERSION_TLS_1_3},
        {"ssl3:", true, SSL_LIBRARY_VERSION_3_0, SSL_LIBRARY_VERSION_TLS_1_3},
        {"tls1:", true, SSL_LIBRARY_VERSION_TLS_1_0, SSL_LIBRARY_VERSION_TLS_1_3},
        {":ssl3", false, 0, 0},
        {"tls1.1:tls1.1", true, SSL_LIBRARY_VERSION_TLS_1_1, SSL_LIBRARY_VERSION_TLS_1_1},
        {"tls1.2", false, 0, 0},
        {"", false, 0, 0},
        {"tls1.2x:", false, 0, 0},
        {"tls1.2:tls1.3:", false, 0, 0},
    };
    for (const Case& c : cases) {
        SSLVersionRange range = {0, 0};
        // Clears the thread's error code, so that the value checked after a refusal was set by
        // this call and not left over from an earlier case.
        PORT_SetError(0);
        const SECStatus rv = SECU_ParseSSLVersionRangeString(c.text, kDefaults, &range);
        EXPECT_EQ(rv == SECSuccess, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(range.min, c.min) << c.text;
            EXPECT_EQ(range.max, c.max) << c.text;
        } else {
            EXPECT_EQ(PORT_GetError(), SEC_ERROR_INVALID_ARGS) << c.text;
        }
        // The same table row is put to tstclnt, so an expectation that departs from NSS's own tool
        // fails too.
        EXPECT_EQ(TstclntAccepts("-V", c.text), c.ok) << c.text;
    }
    // The defaults are checked as well: ":" names no version, yet a default minimum of 0x0200,
    // below SSL 3.0's 0x0300, is refused. tstclnt is not asked, as its defaults are fixed.
    SSLVersionRange range;
    EXPECT_EQ(SECU_ParseSSLVersionRangeString(":", {0x0200, SSL_LIBRARY_VERSION_TLS_1_3}, &range),
              SECFailure);
    PRUint16 version = 0;
    // The name's length is passed separately, 4 for "tls1", which is another spelling of "tls1.0".
    EXPECT_EQ(SECU_GetSSLVersionFromName("tls1", 4, &version), SECSuccess);
    EXPECT_EQ(version, SSL_LIBRARY_VERSION_TLS_1_0);
}

// Both lists are separated by commas and keep the order of the text. They differ in matching: a
// group name must match exactly, including its case, while a scheme is also recognised when the
// text merely begins with its name.
TEST(TlsSettings, GroupsAndSignatureSchemes) {
    struct Case {
        const char* text;
        std::vector<unsigned int> codes;  // empty: refused
    };
    // The codes are the TLS numbers of the groups, such as 23 for P256 and 29 for x25519. Empty
    // entries are skipped, so ",P256,," gives {23}, but a list with no name at all is refused. One
    // unknown name refuses the whole list, as "P256,x448" shows.
    const std::vector<Case> groups = {
        {"P256,x25519", {23, 29}},
        {"P384,P521,FF2048,FF3072,FF4096,FF6144,FF8192", {24, 25, 256, 257, 258, 259, 260}},
        {",P256,,", {23}},
        {"P-256", {}},
        {"p256", {}},
        {"", {}},
        {",", {}},
        {"P256,x448", {}},
    };
    for (const Case& c : groups) {
        SSLNamedGroup* list = nullptr;
        unsigned int count = 0;
        const SECStatus rv = parseGroupList(c.text, &list, &count);
        EXPECT_EQ(rv == SECSuccess, !c.codes.empty()) << c.text;
        if (rv == SECSuccess) {
            // On success the caller owns the array and frees it with PORT_Free; `count` is its
            // only bound, since no end marker is checked.
            EXPECT_EQ(std::vector<unsigned int>(list, list + count), c.codes) << c.text;
            PORT_Free(list);
        }
        EXPECT_EQ(TstclntAccepts("-I", c.text), !c.codes.empty()) << c.text;
    }
    const std::vector<Case> schemes = {
        {"ed25519,rsa_pss_rsae_sha256", {0x0807, 0x0804}},
        {"rsa_pkcs1_sha1,ecdsa_secp521r1_sha512,rsa_pss_pss_sha512,dsa_sha512,ed448",
         {0x0201, 0x0603, 0x080B, 0x0602, 0x0808}},
        {"ed25519x", {0x0807}},  // the text begins with a name
        {"rsa_pkcs1_sha1,", {0x0201}},
        {"sha256", {}},
        {"ED25519", {}},
        {"", {}},
    };
    for (const Case& c : schemes) {
        const SSLSignatureScheme* list = nullptr;
        unsigned int count = 0;
        const SECStatus rv = parseSigSchemeList(c.text, &list, &count);
        EXPECT_EQ(rv == SECSuccess, !c.codes.empty()) << c.text;
        if (rv == SECSuccess) {
            EXPECT_EQ(std::vector<unsigned int>(list, list + count), c.codes) << c.text;
            // The parser returns a pointer to const, yet the array belongs to the caller, so the
            // const is cast away to free it.
            PORT_Free(const_cast<SSLSignatureScheme*>(list));
        }
        EXPECT_EQ(TstclntAccepts("-J", c.text), !c.codes.empty()) << c.text;
    }
}

// An exporter is "label[:length[:context]]". A missing or empty length means 20, so "lab::ctx" has
// length 20 and the context "ctx". Label and context are taken as text unless they start with 0x,
// which makes them hex with at least one byte and an even number of digits. The length must fit 32
// bits and not be 0: 4294967295 passes, 4294967296 is refused.
TEST(TlsSettings, Exporters) {
    struct Case {
        const char* text;
        bool ok;
        std::string label_hex;
        unsigned int length;
        bool has_context;
        std::string context_hex;
    };
    const std::vector<Case> cases = {
        {"EXPERIMENTAL-a", true, "4558504552494d454e54414c2d61", 20, false, ""},
        {"lab:32:0xABcd", true, "6c6162", 32, true, "abcd"},
        {"0x6c6162:10", true, "6c6162", 10, false, ""},
        {"lab::ctx", true, "6c6162", 20, true, "637478"},
        {"lab:4294967295", true, "6c6162", 4294967295u, false, ""},
        {"lab:0", false, "", 0, false, ""},
        {"lab:4294967296", false, "", 0, false, ""},
        {"lab:-1", false, "", 0, false, ""},
        {"lab:1:0x", false, "", 0, false, ""},
        {"lab:1:0xabc", false, "", 0, false, ""},
        {"0x:1", false, "", 0, false, ""},
        {"", false, "", 0, false, ""},
    };
    for (const Case& c : cases) {
        const secuExporter* list = nullptr;
        unsigned int count = 0;
        const SECStatus rv = parseExporters(c.text, &list, &count);
        EXPECT_EQ(rv == SECSuccess, c.ok) << c.text;
        if (rv == SECSuccess) {
            // Has to hold before list[0] is read.
            ASSERT_EQ(count, 1u) << c.text;
            EXPECT_EQ(ItemHex(list[0].label), c.label_hex) << c.text;
            EXPECT_EQ(list[0].outputLength, c.length) << c.text;
            // hasContext is checked apart from the bytes, because an exporter without a context
            // and one with an empty context would both print as "".
            EXPECT_EQ(list[0].hasContext == PR_TRUE, c.has_context) << c.text;
            EXPECT_EQ(ItemHex(list[0].context), c.context_hex) << c.text;
            // Label and context are separate allocations whose pointers live in the array, so they
            // are freed before the array itself.
            PORT_Free(list[0].label.data);
            PORT_Free(list[0].context.data);
            PORT_Free(const_cast<secuExporter*>(list));
        }
        EXPECT_EQ(TstclntAccepts("-x", c.text), c.ok) << c.text;
    }
    const secuExporter* list = nullptr;
    unsigned int count = 0;
    // Several exporters in one text: the empty entry between the two commas is skipped, leaving a,
    // b and c. Each has its own length, and the leading zero byte of c's context survives.
    ASSERT_EQ(parseExporters("a,b:5,,c::0x00ff", &list, &count), SECSuccess);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(list[1].outputLength, 5u);
    EXPECT_EQ(ItemHex(list[2].context), "00ff");
    for (unsigned int i = 0; i < count; ++i) {
        PORT_Free(list[i].label.data);
        PORT_Free(list[i].context.data);
    }
    PORT_Free(const_cast<secuExporter*>(list));
}

// The form is "key[:label]". The key must be hex with the 0x or 0X prefix; the label may be text
// or hex and defaults to "Client_identity". An empty part is passed over, so ":0x00" still takes
// 0x00 as the key and uses the default label.
TEST(TlsSettings, PreSharedKeys) {
    struct Case {
        const char* text;
        bool ok;
        std::string key_hex, label_hex;
    };
    const std::string client_identity = "436c69656e745f6964656e74697479";  // "Client_identity"
    const std::vector<Case> cases = {
        {"0x00112233", true, "00112233", client_identity},
        {"0X00:lab", true, "00", "6c6162"},
        {"0x00:0x6c6162", true, "00", "6c6162"},
        {"0x00:", true, "00", client_identity},
        {":0x00", true, "00", client_identity},
        {"00112233", false, "", ""},
        {"0x001", false, "", ""},
        {"0x", false, "", ""},
        {"0x00:0x", false, "", ""},
        {"0x00:0xZZ", false, "", ""},
    };
    for (const Case& c : cases) {
        SECItem key = {siBuffer, nullptr, 0}, label = {siBuffer, nullptr, 0};
        const SECStatus rv = readPSK(c.text, &key, &label);
        EXPECT_EQ(rv == SECSuccess, c.ok) << c.text;
        if (rv == SECSuccess) {
            EXPECT_EQ(ItemHex(key), c.key_hex) << c.text;
            EXPECT_EQ(ItemHex(label), c.label_hex) << c.text;
            // PR_FALSE frees the bytes but not the SECItem, which is a local variable here.
            SECITEM_FreeItem(&key, PR_FALSE);
            SECITEM_FreeItem(&label, PR_FALSE);
        } else {
            // After a refusal the label must hold no bytes, even for "0x00:0xZZ", where the key
            // part was valid and only the label failed.
            EXPECT_EQ(label.data, nullptr) << c.text;
        }
        EXPECT_EQ(TstclntAccepts("-z", c.text), c.ok) << c.text;
    }
}

// python3's bytes.fromhex of each text, a line each ("refused" when it
// refuses the text).
std::vector<std::string> PythonFromHex(const std::vector<std::string>& texts) {
    // The texts travel as arguments of a single python process. An empty text prints an empty
    // line, so output lines and texts stay aligned.
    std::string command = std::string(ZORV_PYTHON) + " -c " +
                          Quote("import sys\nfor t in sys.argv[1:]:\n"
                                "    try: print(bytes.fromhex(t).hex())\n"
                                "    except ValueError: print('refused')");
    for (const std::string& t : texts)
        command += " " + Quote(t);
    std::vector<std::string> lines;
    std::istringstream in(zorv_test::command_output(command));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines.size(), texts.size());
    // Callers index the result by position; resizing keeps those accesses in bounds when python
    // printed too few lines, after the failure has been reported.
    lines.resize(texts.size());
    return lines;
}

// Python serves as the reference for the digits, and the `ok` column for the prefix rule, which
// bytes.fromhex does not know. The two functions differ on empty input: "0x" is refused in place,
// while "" gives a valid empty item when a new one is made.
TEST(Hex, ConversionsAgreeWithPython) {
    // In place, with the prefix.
    struct InPlace {
        std::string text;
        bool ok;
    };
    const std::vector<InPlace> in_place = {{"0xAbCd", true}, {"0XaBcD", true}, {"0x00ff10", true},
                                           {"0xAbC", false}, {"0xA", false},    {"AbCd", false},
                                           {"0xZZ", false},  {"0x", false}};
    // Into a new item, without prefix.
    const std::vector<std::string> plain = {"AbCd", "0123456789abcdefABCDEF", "", "AbC", "0xAbCd",
                                            "zz"};
    std::vector<std::string> texts;
    // Drops the two prefix characters, as python refuses "0x". "AbCd" is cut to "Cd" too, which
    // does no harm because its row expects a refusal and its python line goes unused. The size
    // test keeps substr from throwing on a text shorter than two characters.
    for (const InPlace& c : in_place)
        texts.push_back(c.text.substr(c.text.size() >= 2 ? 2 : 0));
    texts.insert(texts.end(), plain.begin(), plain.end());
    const std::vector<std::string> python = PythonFromHex(texts);

    for (size_t i = 0; i < in_place.size(); ++i) {
        // A copy, because the conversion overwrites the buffer it is given. The item points into
        // this string, so it must not be freed; on success its length shrinks from characters to
        // bytes, 6 to 2 for "0xAbCd".
        std::string text = in_place[i].text;
        SECItem item = {siBuffer, reinterpret_cast<unsigned char*>(text.data()),
                        static_cast<unsigned int>(text.size())};
        PORT_SetError(0);
        const SECStatus rv = SECU_SECItemHexStringToBinary(&item);
        EXPECT_EQ(rv == SECSuccess, in_place[i].ok) << in_place[i].text;
        if (in_place[i].ok)
            EXPECT_EQ(ItemHex(item), python[i]) << in_place[i].text;
        else
            EXPECT_EQ(PORT_GetError(), SEC_ERROR_BAD_DATA) << in_place[i].text;
    }
    for (size_t i = 0; i < plain.size(); ++i) {
        // Python's lines for these texts follow the eight of the first table, hence the offset.
        const std::string& expected = python[in_place.size() + i];
        SECItem item = {siBuffer, nullptr, 0};
        // With a null arena the bytes come from the heap, so a successful result is released below
        // with SECITEM_FreeItem. A refused text must leave the item without data.
        SECItem* result = SECU_HexString2SECItem(nullptr, &item, plain[i].c_str());
        EXPECT_EQ(result != nullptr, expected != "refused") << plain[i];
        if (result != nullptr) {
            EXPECT_EQ(ItemHex(item), expected) << plain[i];
            SECITEM_FreeItem(&item, PR_FALSE);
        } else {
            EXPECT_EQ(item.data, nullptr) << plain[i];
        }
    }
    unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    SECItem item = {siBuffer, bytes, 3};
    // Two digits for each of the three bytes and one for the terminating zero; the function is
    // told no buffer size, so the caller has to provide enough room.
    char out[7];
    SECU_SECItemToHex(&item, out);
    EXPECT_STREQ(out, "00ab7f");
}

// Digest names are matched exactly, and an unknown name or a lower-case spelling yields
// SEC_OID_UNKNOWN. The curve numbers 3, 4 and 5 must give the same DER parameters as openssl
// prints for the three named curves.
TEST(Algorithms, DigestNamesAndCurveParameters) {
    struct Name {
        const char* text;
        SECOidTag tag;
    };
    for (const Name& n : std::vector<Name>{{"MD2", SEC_OID_MD2},
                                           {"MD5", SEC_OID_MD5},
                                           {"SHA1", SEC_OID_SHA1},
                                           {"SHA224", SEC_OID_SHA224},
                                           {"SHA256", SEC_OID_SHA256},
                                           {"SHA512", SEC_OID_SHA512},
                                           {"sha256", SEC_OID_UNKNOWN},
                                           {"SHA3", SEC_OID_UNKNOWN}})
        EXPECT_EQ(SECU_StringToSignatureAlgTag(n.text), n.tag) << n.text;

    // NSS is initialised and shut down inside the child, which keeps that global state out of the
    // test process. The returned text is compared as a whole, so "no NSS" also ends as a mismatch
    // that names its cause.
    const pki_test::ChildResult r = pki_test::InChild([] {
        NssInitNsprOnce();
        if (NSS_NoDB_Init(nullptr) != SECSuccess)
            return std::string("no NSS");
        std::string text;
        // Three supported curves come first, then four numbers that must be refused. The order
        // matters, since the expected text is built in the same one.
        for (int curve : {3, 4, 5, 0, 59, 60, -1}) {
            SECItem params = {siBuffer, nullptr, 0};
            PORT_SetError(0);
            if (SECU_ecName2params(curve, &params) == SECSuccess) {
                text += ItemHex(params) + "\n";
                SECITEM_FreeItem(&params, PR_FALSE);
            } else {
                text += "error " + std::to_string(PORT_GetError()) + "\n";
            }
        }
        NSS_Shutdown();
        return text;
    });
    std::string expected;
    for (const char* name : {"prime256v1", "secp384r1", "secp521r1"}) {
        // tr joins the lines of xxd, giving one unbroken hex string like ItemHex does.
        const std::string der = zorv_test::command_output(
            std::string("openssl ecparam -name ") + name + " -outform DER | xxd -p | tr -d '\\n'");
        expected += der + "\n";
    }
    expected += "error -8051\nerror -8051\nerror -8051\nerror -8051\n";
    EXPECT_EQ(r.out, expected);
}

// Options are accepted in short form, in long form with the value as the next word, and as
// "--name=value". Positional words do not stop the parsing: in the second case -v is still seen
// after "word". An unknown option, or a missing value for one that needs it, refuses the command
// line.
TEST(CommandLine, ShortAndLongOptions) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string given;  // per entry: commands A, L; options d, n, v, x: '1' given
        std::string dir, name;
    };
    // The digits of `given` follow the two arrays below: "101100" means command A, not L, then
    // options d and n, but not v or x.
    const std::vector<Case> cases = {
        {{"-A", "-d", "db", "-n", "nick"}, true, "101100", "db", "nick"},
        {{"--list", "--dbdir", "db2", "word", "-v"}, true, "011010", "db2", ""},
        {{"--dbdir=db3", "-x"}, true, "001001", "db3", ""},
        {{"-d"}, false, "", "", ""},
        {{"--dbdir"}, false, "", "", ""},
        {{"-q"}, false, "", "", ""},
        {{"--unknown"}, false, "", "", ""},
        {{"pos1", "pos2"}, true, "000000", "", ""},
    };
    for (const Case& c : cases) {
        // Built anew for every case, because the parser records in these entries what it saw and a
        // flag would otherwise carry over. An entry whose last field is null has no long form.
        secuCommandFlag commands[] = {{'A', PR_FALSE, nullptr, PR_FALSE, nullptr},
                                      {'L', PR_FALSE, nullptr, PR_FALSE, const_cast<char*>("list")}};
        secuCommandFlag options[] = {
            {'d', PR_TRUE, nullptr, PR_FALSE, const_cast<char*>("dbdir")},
            {'n', PR_TRUE, nullptr, PR_FALSE, nullptr},
            {'v', PR_FALSE, nullptr, PR_FALSE, nullptr},
            {'x', PR_FALSE, nullptr, PR_FALSE, const_cast<char*>("extended")},
        };
        // The two counts must match the array sizes, as the parser cannot learn them from the
        // pointers.
        secuCommand cmd = {2, 4, commands, options};
        std::vector<std::string> args = {"tool"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The pointers refer to the strings in `args`, so that vector must not change from here
        // on. The closing null follows the convention of main's argv and is not part of the count
        // passed.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const SECStatus rv = SECU_ParseCommandLine(static_cast<int>(args.size()), argv.data(),
                                                   const_cast<char*>("tool"), &cmd);
        const std::string what = args.size() > 1 ? args[1] : "";
        EXPECT_EQ(rv == SECSuccess, c.ok) << what;
        if (!c.ok)
            continue;
        std::string given;
        for (const secuCommandFlag& f : commands)
            given += f.activated ? '1' : '0';
        for (const secuCommandFlag& f : options)
            given += f.activated ? '1' : '0';
        EXPECT_EQ(given, c.given) << what;
        // The index counts within `options`, so 0 is d and 1 is n. The returned text belongs to
        // the caller, who frees it, and is null for an option that was not given.
        char* dir = SECU_GetOptionArg(&cmd, 0);
        char* name = SECU_GetOptionArg(&cmd, 1);
        EXPECT_EQ(dir != nullptr ? std::string(dir) : "", c.dir) << what;
        EXPECT_EQ(name != nullptr ? std::string(name) : "", c.name) << what;
        PORT_Free(dir);
        PORT_Free(name);
        // Indexes just outside the valid 0 to 3 must give null instead of reading past the array.
        EXPECT_EQ(SECU_GetOptionArg(&cmd, -1), nullptr);
        EXPECT_EQ(SECU_GetOptionArg(&cmd, 4), nullptr);
    }
}

}  // namespace
