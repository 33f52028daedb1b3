// The structure printers against NSS's pretty printer (nss-pp) on the same
// files: certificates, identities, requests, public and private keys,
// PKCS#7 and PKCS#12; enveloped data built in place; serial numbers and
// validity against openssl.
#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <cert.h>
#include <nss.h>
#include <secerr.h>
#include <secitem.h>
#include <secpkcs7.h>

#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"
#include "nss_print_batch.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

using pki_test::Fixture;
using pki_test::Quote;

using CommandRun = pki_test::CommandResult;

CommandRun Command(const std::string& command) {
    return pki_test::RunQuietly(command);
}

std::string Ours(const std::string& args) {
    const CommandRun run = Command(std::string(ZORV_NSS_PRINT) + " " + args);
    EXPECT_EQ(run.status, 0) << args;
    return run.out;
}

const std::vector<std::string> kStructureFlagSets = {"", "-w", "-u", "-w -u"};

// Our printers' runs of the file commands under every flag set: one
// nss_print for each set.
std::map<std::string, std::vector<CommandRun>> OursUnderEveryFlagSet(
    const std::vector<std::vector<std::string>>& commands) {
    std::map<std::string, std::vector<CommandRun>> printed;
    for (const std::string& flags : kStructureFlagSets)
        printed[flags] = pki_test::NssPrintBatch(flags, commands);
    return printed;
}

// Recorded differences, each applied where the case names it:
// - nss-pp names the UPN other-name OID 1.3.6.1.4.1.311.20.2.3 itself
//   ("Microsoft NT Principal Name"); the library prints NSS's OID data, the
//   dotted form (every case).
// - kdf2: nss-pp decodes PBKDF2 parameters only when the optional key
//   length and pseudo-random function are both present, and otherwise
//   prints an empty "Parameters:" section. The library decodes them as the
//   standard defines them (both optional) and prints salt and iteration
//   count, and key length and function when present.
// - reasons: nss-pp prints "(7 least significant bits unused)" for every
//   reasons bit string of a CRL distribution point, whatever its length;
//   the library prints the bit string's own count.
// - gost: a key NSS cannot extract is dumped as "Raw"; nss-pp reads the
//   key's length in bits as bytes and dumps memory after the 64-byte key,
//   the library dumps the 64 bytes.
struct Case {
    const char* type;
    const char* file;
    bool kdf2 = false;
    int reasons_unused = 0;
    bool gost = false;
};

const Case kCases[] = {
    {"c", "print/ext1.der", false, 3},
    {"c", "print/ext2.der", false, 6},
    {"c", "print/v1.der"},
    {"c", "print/pss.der"},
    {"c", "print/dsa.der"},
    {"ci", "rsa.der"},
    {"ci", "user153.der"},
    {"ci", "serial30.der"},
    {"ci", "big.der"},
    {"cr", "print/req.der"},
    {"cr", "print/req2.der"},
    {"pk", "print/rsa.spki"},
    {"pk", "print/ec.spki"},
    {"pk", "print/dsa.spki"},
    {"pk", "print/gostuser.spki", false, 0, true},
    {"sk", "print/pbes2.p8", true},
    {"sk", "print/pbes2sha1.p8", true},
    {"sk", "print/pbkdf2full.p8"},
    {"sk", "print/pbe12.p8"},
    {"p7", "print/signed.p7"},
    {"p7", "print/certs.p7"},
    {"p7", "print/digested.p7"},
    {"p7", "print/encrypted.p7"},
    {"p12", "print/mac.p12", true},
    {"p12", "print/nomac.p12", true},
    {"p12", "print/plain.p12"},
    {"p12", "print/legacy.p12"},
    {"p12", "print/trailing.p12", true},
};

// Drops the decoded PBKDF2 fields under each "Parameters:" of a PBKDF2
// algorithm; returns how many sections had fields.
int DropKdf2Fields(std::string* text) {
    static const std::regex section(
        "(KDF: PKCS #5 Password Based Key Dervive Function v2 \\n( *)Parameters:\\n)((\\2    .*\\n)+)");
    int count = 0;
    std::string result;
    auto begin = text->cbegin();
    for (std::smatch m; std::regex_search(begin, text->cend(), m, section); begin = m[0].second) {
        EXPECT_NE(m.str(3).find("Iteration Count: 2048 (0x800)"), std::string::npos) << m.str(3);
        result.append(begin, m[0].first);
        result += m.str(1);
        ++count;
    }
    result.append(begin, text->cend());
    text->swap(result);
    return count;
}

TEST(StructurePrinters, EveryTypePrintsAsNssPpPrintsIt) {
    std::vector<std::vector<std::string>> commands;
    for (const Case& c : kCases)
        commands.push_back({c.type, Fixture(c.file)});
    std::map<std::string, std::vector<CommandRun>> printed = OursUnderEveryFlagSet(commands);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        const std::string file = Quote(Fixture(c.file));
        for (const std::string& flags : kStructureFlagSets) {
            SCOPED_TRACE(std::string(c.type) + " " + c.file + " [" + flags + "]");
            const CommandRun theirs_run = Command("nss-pp " + flags + " -t " + c.type + " -i " + file);
            ASSERT_EQ(theirs_run.status, 0);
            std::string theirs = theirs_run.out;
            EXPECT_EQ(printed[flags][i].status, 0);
            std::string ours = printed[flags][i].out;
            theirs = std::regex_replace(theirs, std::regex("OID: Microsoft NT Principal Name\n"),
                                        "OID: OID.1.3.6.1.4.1.311.20.2.3\n");
            if (c.kdf2) {
                EXPECT_GT(DropKdf2Fields(&ours), 0);
            }
            if (c.reasons_unused != 0) {
                const std::string right =
                    "(" + std::to_string(c.reasons_unused) + " least significant bits unused)";
                ASSERT_NE(theirs.find("(7 least significant bits unused)"), std::string::npos);
                theirs = std::regex_replace(theirs, std::regex("\\(7 least significant bits unused\\)"),
                                            right);
            }
            if (c.gost) {
                const std::vector<std::string> their_raw = pki_test::CutRawDump(&theirs);
                const std::vector<std::string> our_raw = pki_test::CutRawDump(&ours);
                ASSERT_EQ(our_raw.size(), 64u);
                ASSERT_GT(their_raw.size(), 64u) << "nss-pp no longer overruns the key";
                EXPECT_EQ(our_raw, std::vector<std::string>(their_raw.begin(), their_raw.begin() + 64));
            }
            EXPECT_EQ(ours, theirs);
        }
    }
}

// The attribute section of a request as nss-pp prints it: from the line of
// the first attribute's type up to the request's signature algorithm.
std::string AttributeSection(const std::string& text) {
    const size_t begin = text.find("\n            Attribute Type: ");
    const size_t end = text.find("\n    Signature Algorithm: ");
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return "(no attribute section)\n" + text;
    return text.substr(begin + 1, end - begin);
}

TEST(StructurePrinters, AttributeListsPrintAsNssPpPrintsARequestsAttributes) {
    // SECU_PrintCertAttributes is no part of nss-pp, which prints a
    // request's attributes one by one; the list printer, one level above,
    // prints the same text: known and unknown attribute types, a challenge
    // password, and an extension request with known and unknown extensions.
    for (const char* file : {"print/req.der", "print/req2.der"}) {
        for (const std::string& flags : kStructureFlagSets) {
            SCOPED_TRACE(std::string(file) + " [" + flags + "]");
            const CommandRun theirs = Command("nss-pp " + flags + " -t cr -i " + Quote(Fixture(file)));
            ASSERT_EQ(theirs.status, 0);
            const std::string expected = AttributeSection(theirs.out);
            ASSERT_NE(expected.find("Attribute Values:"), std::string::npos) << expected;
            ASSERT_NE(expected.find("Extensions:"), std::string::npos) << expected;
            EXPECT_EQ(Ours(flags + " attributes " + Quote(Fixture(file))), expected);
        }
    }
}

// Where the printers keep their own rules and nss-pp prints otherwise: each
// difference is cut from both texts, after checking that each text still
// shows its side of it, and what is left must agree.
struct Recorded {
    const char* what;
    const char* theirs;  // a regular expression over nss-pp's text
    const char* ours;    // and over ours
    bool unwrapped_only = false;
};

const Recorded kRecorded[] = {
    // The extension table prints both as generic DER.
    {"certificate policies", "Data: \n +Policy Name: OID\\.1\\.2\\.3\\.4\\.5\n",
     "Data: Sequence \\{\n +Sequence \\{\n +OID\\.1\\.2\\.3\\.4\\.5\n +\\}\n +\\}\n"},
    {"private key usage period",
     "Not Before: Mon Jan 01 00:00:00 2024\n +Not After : Tue Jan 01 00:00:00 2030\n",
     "Data: Sequence \\{\n +\\[0\\]\n *20240101000000Z\n +\\[1\\]\n *20300101000000Z\n +\\}\n"},
    // nss-pp carries names of its own for these OIDs; NSS's OID table has none.
    {"1.3.6.1.4.1.311.20.2", "Name: Microsoft Enrollment Cert Type Extension\n",
     "Name: OID\\.1\\.3\\.6\\.1\\.4\\.1\\.311\\.20\\.2\n"},
    {"1.3.6.1.4.1.311.21.1", "Name: Microsoft CertServ CA version\n",
     "Name: OID\\.1\\.3\\.6\\.1\\.4\\.1\\.311\\.21\\.1\n"},
    {"1.3.6.1.4.1.311.10.3.4", " Microsoft Encrypted File System\n",
     " OID\\.1\\.3\\.6\\.1\\.4\\.1\\.311\\.10\\.3\\.4\n"},
    // Unwrapped, nss-pp ends no line after the 7-byte curve id at level 4.
    {"curve id line end", "(Args:06:05:2b:81:04:00:(22|0a|23)) {12}EC Public Key:",
     "(Args:06:05:2b:81:04:00:(22|0a|23))\n {12}EC Public Key:", true},
};

// Cuts every match of `pattern` from `text`; how many there were.
int CutAll(std::string* text, const char* pattern) {
    const std::regex re(pattern);
    const auto count = std::distance(std::sregex_iterator(text->begin(), text->end(), re), std::sregex_iterator());
    *text = std::regex_replace(*text, re, "<cut>");
    return static_cast<int>(count);
}

TEST(StructurePrinters, RecordedDifferencesFromNssPpAreStillSeen) {
    const std::vector<std::pair<const char*, std::vector<const char*>>> files = {
        {"print/diffs.der",
         {"certificate policies", "private key usage period", "1.3.6.1.4.1.311.20.2", "1.3.6.1.4.1.311.21.1",
          "1.3.6.1.4.1.311.10.3.4", "curve id line end"}},
        {"print/p521.der", {"curve id line end"}},
        {"print/k256.der", {"curve id line end"}},
    };
    for (const auto& [file, seen] : files) {
        for (const std::string& flags : kStructureFlagSets) {
            SCOPED_TRACE(std::string(file) + " [" + flags + "]");
            const bool unwrapped = flags.find("-w") != std::string::npos;
            std::string theirs = Command("nss-pp " + flags + " -t c -i " + Quote(Fixture(file))).out;
            std::string ours = Ours(flags + " c " + Quote(Fixture(file)));
            for (const Recorded& r : kRecorded) {
                if (std::find(seen.begin(), seen.end(), std::string(r.what)) == seen.end())
                    continue;
                if (r.unwrapped_only && !unwrapped)
                    continue;
                EXPECT_EQ(CutAll(&theirs, r.theirs), 1) << r.what << ": nss-pp's side no longer seen";
                EXPECT_EQ(CutAll(&ours, r.ours), 1) << r.what << ": our side no longer seen";
            }
            EXPECT_EQ(ours, theirs);
        }
    }
}

TEST(StructurePrinters, NssPpReadsPastTheseKeysAsPastAGostKey) {
    // nss-pp takes the key's length in bits for bytes and prints what lies
    // past the key; the printers dump the key alone. The texts agree up to
    // the key's raw dump and again from the signature on.
    const std::vector<std::string> keys = {"ed25519", "ed448", "x25519", "x448", "ecexplicit", "dhx"};
    std::vector<std::vector<std::string>> commands;
    for (const std::string& key : keys)
        commands.push_back({"c", Fixture("print/" + key + ".der")});
    std::map<std::string, std::vector<CommandRun>> printed = OursUnderEveryFlagSet(commands);
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        const std::string file = Quote(commands[i][1]);
        for (const std::string& flags : kStructureFlagSets) {
            SCOPED_TRACE(key + " [" + flags + "]");
            const std::string theirs = Command("nss-pp " + flags + " -t c -i " + file).out;
            EXPECT_EQ(printed[flags][i].status, 0);
            const std::string& ours = printed[flags][i].out;
            const size_t raw = ours.find("Raw:");
            ASSERT_NE(raw, std::string::npos) << ours;
            ASSERT_GE(theirs.size(), raw);
            EXPECT_EQ(ours.substr(0, raw), theirs.substr(0, raw));
            const size_t our_end = ours.find("\n    Signature Algorithm:");
            const size_t their_end = theirs.find("\n    Signature Algorithm:");
            ASSERT_NE(our_end, std::string::npos);
            ASSERT_NE(their_end, std::string::npos) << theirs;
            EXPECT_EQ(ours.substr(our_end), theirs.substr(their_end));
            EXPECT_GT(their_end - raw, our_end - raw) << "nss-pp no longer reads past the key";
        }
    }
}

TEST(StructurePrinters, UndecodableInputFailsAsNssPpFails) {
    // nss-pp opens no database, so it cannot decrypt enveloped data: the
    // decoder refuses it before anything is printed. A certificate is not a
    // PKCS#7 or PKCS#12 file, a PKCS#12 file not a key.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"p7", "print/enveloped.p7"}, {"p7", "rsa.der"}, {"p12", "rsa.der"}, {"sk", "print/mac.p12"},
        {"cr", "rsa.der"},            {"pk", "rsa.der"},
    };
    for (const auto& [type, file] : cases) {
        const CommandRun theirs = Command("nss-pp -t " + type + " -i " + Quote(Fixture(file)));
        const CommandRun ours = Command(std::string(ZORV_NSS_PRINT) + " " + type + " " + Quote(Fixture(file)));
        EXPECT_NE(theirs.status, 0) << type << " " << file;
        EXPECT_NE(ours.status, 0) << type << " " << file;
        EXPECT_EQ(ours.out, theirs.out) << type << " " << file;
    }
}

TEST(StructurePrinters, EnvelopedDataShowsItsRecipients) {
    // NSS's decoder refuses enveloped data it may not decrypt, so the
    // content info is built here: enveloped for the gateway certificate,
    // whose issuer the main database trusts.
    const pki_test::ChildResult r = pki_test::WithNssDb(Fixture("db"), [] {
        std::string text;
        std::string der = zorv_test::read_file(Fixture("print/gw.der"));
        SECItem item = {siBuffer, reinterpret_cast<unsigned char*>(der.data()),
                        static_cast<unsigned int>(der.size())};
        CERTCertificate* cert =
            CERT_NewTempCertificate(CERT_GetDefaultCertDB(), &item, nullptr, PR_FALSE, PR_TRUE);
        SEC_PKCS7ContentInfo* info =
            cert == nullptr ? nullptr
                            : SEC_PKCS7CreateEnvelopedData(cert, certUsageSSLServer,
                                                           CERT_GetDefaultCertDB(),
                                                           SEC_OID_AES_128_CBC, 128, nullptr, nullptr);
        if (info == nullptr)
            text = "no content info: " + std::to_string(PORT_GetError());
        // Encoding fills in the key and content encryption.
        SECItem* encoded =
            info != nullptr ? SEC_PKCS7EncodeItem(nullptr, nullptr, info, nullptr, nullptr, nullptr)
                            : nullptr;
        if (info != nullptr && encoded == nullptr)
            text = "not encoded: " + std::to_string(PORT_GetError());
        if (encoded != nullptr)
            SECITEM_FreeItem(encoded, PR_TRUE);
        if (info != nullptr) {
            char* buffer = nullptr;
            size_t size = 0;
            FILE* out = open_memstream(&buffer, &size);
            const int rv = secu_PrintPKCS7ContentInfo(out, info, 0, "PKCS #7 Content Info", 0);
            fclose(out);
            text = "rv=" + std::to_string(rv) + "\n" + std::string(buffer, size);
            free(buffer);
            SEC_PKCS7DestroyContentInfo(info);
        }
        if (cert != nullptr)
            CERT_DestroyCertificate(cert);
        return text;
    });
    EXPECT_EQ(r.out.rfind("rv=0\n"
                          "PKCS #7 Content Info:\n"
                          "    PKCS #7 Enveloped Data:\n"
                          "        Version: 0 (0x0)\n"
                          "        Recipient Information List:\n"
                          "            Recipient Information (1):\n"
                          "                Version: 0 (0x0)\n"
                          "                Issuer: \"CN=Zorv Test Root,O=Zorv Test\"\n"
                          "                Serial Number: 24577 (0x6001)\n"
                          "                Key Encryption Algorithm: PKCS #1 RSA Encryption\n"
                          "                Encrypted Key:\n",
                          0),
              0u)
        << r.out << r.err;
    EXPECT_NE(r.out.find("        Encrypted Content Information:\n"
                         "            Content Type: PKCS #7 Data\n"
                         "            Content Encryption Algorithm: AES-128-CBC\n"),
              std::string::npos)
        << r.out;
}

// A DER header for content of `length` bytes.
std::string Header(unsigned char tag, size_t length) {
    std::string head(1, static_cast<char>(tag));
    if (length < 0x80) {
        head += static_cast<char>(length);
        return head;
    }
    std::string bytes;
    for (size_t v = length; v != 0; v >>= 8)
        bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
    head += static_cast<char>(0x80 | bytes.size());
    return head + bytes;
}

TEST(StructurePrinters, DeeplyNestedBagsEndAsMalformed) {
    // Safe-contents bags inside each other, far deeper than any file needs:
    // the printer gives up instead of recursing until the stack runs out.
    const std::string safe_contents_bag_id =
        Header(0x06, 11) + std::string("\x2a\x86\x48\x86\xf7\x0d\x01\x0c\x0a\x01\x06", 11);
    // Each level is SEQUENCE { bag id, [0] { SEQUENCE { inner bag } } }; the
    // headers are built from the innermost bag outwards.
    std::vector<std::string> prefixes;
    size_t inner = 0;
    for (int i = 0; i < 100000; ++i) {
        const std::string list = Header(0x30, inner);
        const std::string wrapper = Header(0xA0, list.size() + inner);
        const std::string bag =
            Header(0x30, safe_contents_bag_id.size() + wrapper.size() + list.size() + inner) +
            safe_contents_bag_id + wrapper + list;
        inner += bag.size();
        prefixes.push_back(bag);
    }
    std::string bag;
    bag.reserve(inner);
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it)
        bag += *it;
    const pki_test::ChildResult r = pki_test::InChild([&] {
        NssInitNsprOnce();
        if (NSS_NoDB_Init(nullptr) != SECSuccess)
            return std::string("no NSS");
        FILE* out = fopen("/dev/null", "w");
        SECItem der = {siBuffer, reinterpret_cast<unsigned char*>(bag.data()),
                       static_cast<unsigned int>(bag.size())};
        const int rv = secu_PrintPKCS12Bag(out, &der, nullptr, 0);
        const int error = PORT_GetError();
        fclose(out);
        NSS_Shutdown();
        return "rv=" + std::to_string(rv) + " error=" + std::to_string(error);
    });
    EXPECT_EQ(r.out, "rv=-1 error=" + std::to_string(SEC_ERROR_BAD_DER)) << r.err;
}

TEST(StructurePrinters, EdgeCases) {
    struct Edge {
        const char* args;
        const char* text;  // expected in the output
        bool present;
    };
    const Edge edges[] = {
        // Usages: the first on the label's line, the next two levels deeper.
        {"c print/ext1.der",
         "            Name: Certificate Key Usage\n"
         "            Usages: Digital Signature\n"
         "                    Key Encipherment\n",
         true},
        {"c print/ext1.der", "            Data: <SSL Client,SSL Server>\n", true},
        {"c print/ext2.der", "            Data: none\n", true},
        {"c print/ext2.der", "            Usages: (none)\n", true},
        {"c print/v1.der", "        Version: 1 (0x0)\n", true},
        // DER NULL parameters: the OID line only.
        {"c rsa.der",
         "            Public Key Algorithm: PKCS #1 RSA Encryption\n"
         "            RSA Public Key:\n",
         true},
        {"p12 print/nomac.p12", "PKCS #12 File:\n    Version: 3 (0x3)\n    AuthSafe:\n", true},
        {"p12 print/nomac.p12", "Mac Data", false},
        {"p12 print/mac.p12", "Unknown extra data", false},
        {"p12 print/trailing.p12", "        Iterations: 2048 (0x800)\nUnknown extra data found \n", true},
    };
    for (const Edge& e : edges) {
        const std::string args(e.args);
        const size_t space = args.find(' ');
        const std::string ours = Ours(args.substr(0, space) + " " + Quote(Fixture(args.substr(space + 1))));
        EXPECT_EQ(ours.find(e.text) != std::string::npos, e.present) << e.args << "\n" << e.text << "\n" << ours;
    }
}

// "Serial Number: 1715004 (0x1a2b3c)" or a hex dump, as bare upper-case hex.
std::string SerialHex(const std::string& text) {
    std::smatch m;
    if (std::regex_search(text, m, std::regex("\nSerial Number: \\d+ \\(0x([0-9a-f]+)\\)\n")) ||
        std::regex_search(text, m, std::regex("\nSerial Number:([0-9a-f:]+)\n"))) {
        std::string hex;
        for (char ch : m.str(1))
            if (ch != ':')
                hex += static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        if (hex.size() % 2 != 0)
            hex = "0" + hex;
        // openssl shows the value without its sign byte.
        while (hex.size() > 2 && hex.compare(0, 2, "00") == 0)
            hex.erase(0, 2);
        return hex;
    }
    return "";
}

TEST(StructurePrinters, SerialNumbersAndValidityAsOpensslReadsThem) {
    for (const char* name : {"rsa", "serial30", "user153", "expired", "print/v1"}) {
        const std::string der = Quote(Fixture(std::string(name) + ".der"));
        const std::string ours = Ours("-w ci " + der) + Ours("-w c " + der);
        const CommandRun openssl =
            Command("openssl x509 -inform DER -noout -serial -dates -in " + der);
        ASSERT_EQ(openssl.status, 0) << name;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(openssl.out, m, std::regex("serial=([0-9A-F]+)\n"))) << openssl.out;
        std::string serial = m.str(1);
        EXPECT_EQ(SerialHex("\n" + ours), serial) << name << "\n" << ours;
        // notBefore=Dec 17 16:39:47 2026 GMT against "Thu Dec 17 16:39:47 2026".
        for (const auto& [theirs, label] :
             {std::pair<std::string, std::string>{"notBefore", "Not Before"}, {"notAfter", "Not After "}}) {
            ASSERT_TRUE(std::regex_search(openssl.out, m,
                                          std::regex(theirs + "=(\\w{3}) +(\\d+) (\\d\\d:\\d\\d:\\d\\d) (\\d{4}) GMT")))
                << openssl.out;
            char day[3];
            snprintf(day, sizeof day, "%02d", std::stoi(m.str(2)));
            const std::string expected = m.str(1) + " " + day + " " + m.str(3) + " " + m.str(4) + "\n";
            EXPECT_TRUE(std::regex_search(ours, std::regex(label + ": \\w{3} " + expected)))
                << name << " " << label << " " << expected << ours;
        }
    }
}

}  // namespace
