// The printing branches of the certificate listing against certutil on the
// same databases: full dumps with trust, PEM, DER and extension values by
// nickname and e-mail address, the nickname lines, and the trust letters.
#include <string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <cert.h>
#include <certdb.h>

#include "nss/zorv_nss/nss/secutil.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

using pki_test::Fixture;
using pki_test::Quote;

using CommandRun = pki_test::CommandResult;

CommandRun ListingCommand(const std::string& command) {
    return pki_test::RunQuietly(command);
}

// The "sql:" prefix selects NSS's SQLite database format. A failing certutil is reported here, so
// a later comparison isn't puzzled over when the reference itself broke.
std::string Certutil(const std::string& db, const std::string& args) {
    const CommandRun run =
        ListingCommand("certutil -L -d " + Quote("sql:" + Fixture(db)) + " " + args);
    EXPECT_EQ(run.status, 0) << db << " " << args;
    return run.out;
}

// The arguments go to the shell as they are, so that several options can be passed in one text;
// callers must quote a nickname that contains blanks.
CommandRun Ours(const std::string& command, const std::string& db, const std::string& args) {
    return ListingCommand(std::string(ZORV_NSS_PRINT) + " " + command + " " + Quote(Fixture(db)) +
                          " " + args);
}

TEST(ListingPrinters, NamedCertificatesPrintAsCertutilPrintsThem) {
    // Recorded differences: certutil names the UPN other-name OID itself
    // (see StructurePrinters), and dumps memory after the 64-byte key of a
    // GOST certificate as "Raw" where the library stops at the key.
    struct Named {
        const char* db;
        const char* nick;
    };
    const Named named[] = {
        {"db", "Zorv Test Root"},   {"db", "rsa"},        {"db", "gostuser"},
        {"db", "oddc"},             {"cadb", "Zorv Test Intermediate"},
        {"cadb", "Zorv Test Long Name CA"}, {"cadb", "Untrusted Root"},
        {"crldb", "crlca"},         {"trustdb", "Trust Root"}, {"trustdb", "peer rsa"},
        {"trustdb", "peer ec"},     {"trustdb", "gateway"},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(std::string(n.db) + " " + n.nick);
        std::string theirs = Certutil(n.db, "-n " + Quote(n.nick));
        const CommandRun ours_run = Ours("show", n.db, Quote(n.nick));
        EXPECT_EQ(ours_run.status, 0);
        std::string ours = ours_run.out;
        // certutil's name for the OID is rewritten to the number that the library prints. This
        // lifts the one known difference out of the text so that everything else can be compared
        // exactly.
        theirs = std::regex_replace(theirs, std::regex("OID: Microsoft NT Principal Name\n"),
                                    "OID: OID.1.3.6.1.4.1.311.20.2.3\n");
        // The raw dumps are taken out of both texts, since their lengths may differ, and returned
        // on their own. The texts are compared without them below.
        const std::vector<std::string> their_raw = pki_test::CutRawDump(&theirs);
        const std::vector<std::string> our_raw = pki_test::CutRawDump(&ours);
        if (strcmp(n.nick, "gostuser") == 0) {
            // The library's dump must hold just the 64 bytes of the key and certutil's must be
            // longer, which also makes the range of the first 64 entries below valid. Only that
            // common beginning is compared.
            ASSERT_EQ(our_raw.size(), 64u);
            ASSERT_GT(their_raw.size(), 64u);
            EXPECT_EQ(our_raw, std::vector<std::string>(their_raw.begin(), their_raw.begin() + 64));
        }
        EXPECT_EQ(ours, theirs);
        EXPECT_NE(ours.find("    Mozilla-CA-Policy: false (attribute missing)\n"), std::string::npos);
    }
}

TEST(ListingPrinters, PemDerAndExtensionValuesAsCertutilWritesThem) {
    struct Form {
        const char* ours;
        const char* theirs;
    };
    // Each pair names the same output form in the two programs; the extension forms take an OID,
    // here key usage and subject alternative name.
    const Form forms[] = {
        {"-a", "-a"},
        {"-r", "-r"},
        {"--ext 2.5.29.15", "--dump-ext-val 2.5.29.15"},
        {"--ext 2.5.29.17", "--dump-ext-val 2.5.29.17"},
    };
    for (const Form& f : forms) {
        const CommandRun ours = Ours("show", "db", std::string("rsa ") + f.ours);
        EXPECT_EQ(ours.status, 0) << f.ours;
        EXPECT_EQ(ours.out, Certutil("db", std::string("-n rsa ") + f.theirs)) << f.ours;
    }
    // The PEM body is NSS's Base64 with CR LF line breaks; the marker lines
    // end in a line feed.
    const std::string pem = Ours("show", "db", "rsa -a").out;
    // "MII" is how Base64 renders the start of a DER sequence with a two-byte length, the bytes 30
    // 82, so the body must begin directly after the marker line.
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----\nMII", 0), 0u) << pem;
    EXPECT_NE(pem.find("\r\n"), std::string::npos);
    // The end marker has 25 characters and a line feed on either side, which makes the 27 compared
    // here.
    EXPECT_EQ(pem.substr(pem.size() - 27), "\n-----END CERTIFICATE-----\n");
    // The line breaks within the body are CR LF, but the last one before the end marker is a plain
    // line feed.
    EXPECT_EQ(pem.find("\r\n-----END"), std::string::npos);
    // The DER is the fixture's file.
    EXPECT_EQ(Ours("show", "db", "rsa -r").out, zorv_test::read_file(Fixture("rsa.der")));
    // An extension the certificate does not carry: failure, nothing written.
    const CommandRun missing = Ours("show", "db", "rsa --ext 2.5.29.30");
    EXPECT_NE(missing.status, 0);
    EXPECT_EQ(missing.out, "");
    // certutil refuses the absent extension as well, which shows that the failure above agrees
    // with the reference.
    EXPECT_NE(ListingCommand("certutil -L -d " + Quote("sql:" + Fixture("db")) +
                             " -n rsa --dump-ext-val 2.5.29.30")
                  .status,
              0);
}

TEST(ListingPrinters, CertificatesByEmailAddressAsCertutilListsThem) {
    for (const char* address : {"ivan@example.org", "olga@corp.example.com"}) {
        std::string theirs = Certutil("db", std::string("--email ") + address);
        // The same OID rewrite as for the listing by nickname is needed here, because these
        // certificates are printed in full too.
        theirs = std::regex_replace(theirs, std::regex("OID: Microsoft NT Principal Name\n"),
                                    "OID: OID.1.3.6.1.4.1.311.20.2.3\n");
        const CommandRun ours = Ours("email", "db", address);
        EXPECT_EQ(ours.status, 0) << address;
        EXPECT_EQ(ours.out, theirs) << address;
    }
    // Unknown names must be told apart from an empty result by the exit status. The inner quotes
    // of the nickname are for the shell, as Ours passes its arguments through unquoted.
    EXPECT_NE(Ours("email", "db", "nobody@example.org").status, 0);
    EXPECT_NE(Ours("show", "db", "'no such nickname'").status, 0);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line feed adds no empty line at the end: "a\nb\n" gives two entries. Empty lines in
    // between are kept.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ListingPrinters, NicknameLinesAsCertutilListsThem) {
    // Recorded difference: certutil lists the certificates in the reverse
    // of the order in which NSS returns them; the library keeps NSS's order.
    for (const char* db : {"db", "cadb", "crldb", "trustdb", "emptydb"}) {
        std::vector<std::string> theirs = Lines(Certutil(db, ""));
        // certutil prints its four heading lines even for the empty database. The check has to
        // stop the test here, as erasing four entries from a shorter list would be undefined.
        ASSERT_GE(theirs.size(), 4u) << db;
        theirs.erase(theirs.begin(), theirs.begin() + 4);  // heading and empty lines
        const CommandRun ours = Ours("list", db, "");
        EXPECT_EQ(ours.status, 0) << db;
        std::vector<std::string> ours_lines = Lines(ours.out);
        // Reversing our list brings both into certutil's order, so the comparison still checks the
        // order and not just the set of lines.
        std::reverse(ours_lines.begin(), ours_lines.end());
        EXPECT_EQ(ours_lines, theirs) << db;
    }
}

TEST(ListingPrinters, TrustLettersAndNames) {
    struct Letters {
        unsigned int flags;
        const char* letters;
    };
    // A stronger flag replaces the weaker letter: a valid CA alone gives "c", but with a trust
    // flag only "C" or "T" appears, and "p" likewise turns into "P". With all ten bits set neither
    // small letter remains.
    const Letters cases[] = {
        {0, ""},
        {CERTDB_VALID_CA, "c"},
        {CERTDB_VALID_CA | CERTDB_TRUSTED_CA, "C"},
        {CERTDB_VALID_CA | CERTDB_TRUSTED_CLIENT_CA, "T"},
        {CERTDB_VALID_CA | CERTDB_TRUSTED_CA | CERTDB_TRUSTED_CLIENT_CA, "CT"},
        {CERTDB_TERMINAL_RECORD, "p"},
        {CERTDB_TERMINAL_RECORD | CERTDB_TRUSTED, "P"},
        {CERTDB_USER, "u"},
        {CERTDB_SEND_WARN, "w"},
        {CERTDB_INVISIBLE_CA, "I"},
        {CERTDB_GOVT_APPROVED_CA, "G"},
        {0x3FF, "CTPuwIG"},
    };
    for (const Letters& c : cases) {
        // printflags appends to the text already there, so the buffer must hold a terminated
        // string beforehand. The "x" proves that earlier text survives, as when several trust
        // fields go into one buffer.
        char text[30] = "x";
        printflags(text, c.flags);
        EXPECT_EQ(std::string(text), std::string("x") + c.letters) << std::hex << c.flags;
    }
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    // The last argument is the indentation level, and level 1 gives four blanks. Ten bits are set
    // but nine lines come out, because the invisible CA flag has a letter in printflags and no
    // line here.
    printFlags(out, 0x3FF, 1);
    // The stream must be closed before buffer and size are used, since open_memstream brings them
    // up to date only on a flush or close. The buffer then belongs to the caller and is freed
    // below.
    fclose(out);
    EXPECT_EQ(std::string(buffer, size),
              "    Terminal Record\n    Trusted\n    Warn When Sending\n    Valid CA\n"
              "    Trusted CA\n    Netscape Trusted CA\n    User\n    Trusted Client CA\n"
              "    Step-up\n");
    free(buffer);
}

}  // namespace
