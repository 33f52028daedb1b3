// The certificate printers against NSS's pretty printer (nss-pp -t c) on
// every fixture certificate, and their fingerprints against openssl.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "nss_print_batch.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

using pki_test::Fixture;
using pki_test::Quote;

std::string CertOutput(const std::string& command) {
    int status = -1;
    const std::string out = zorv_test::command_output(command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
}

const std::vector<std::string> kCertFlagSets = {"", "-w", "-u", "-w -u"};

TEST(CertificatePrinters, EveryFixtureCertificatePrintsAsNssPpPrintsIt) {
    // Recorded differences:
    // - nss-pp names the UPN other-name OID 1.3.6.1.4.1.311.20.2.3
    //   "Microsoft NT Principal Name", an OID it registers with NSS itself;
    //   the library prints NSS's own OID data, the dotted form.
    // - A key NSS cannot extract (GOST) is dumped as "Raw": nss-pp takes the
    //   key's length in bits for bytes and runs past the 64-byte key into
    //   other memory; the library dumps the 64 bytes. The values.der
    //   certificate's extension values are compared one by one (with their
    //   own differences) in AgainstNssPp.EveryExtensionValuePrintsAsNssPpPrintsIt.
    const std::vector<std::string> certs = {
        "ca",     "rsa",      "ec",     "nocn",    "noski",   "serial30", "expired",
        "future", "big",      "oddc",   "akiboth", "user153", "aki32",    "ca100",
        "ca32",   "crlca",    "nokeyca", "nocrlsign", "gostuser"};
    std::vector<std::vector<std::string>> commands;
    for (const std::string& name : certs)
        commands.push_back({"c", Fixture(name + ".der")});
    std::map<std::string, std::vector<pki_test::CommandResult>> printed;
    for (const std::string& flags : kCertFlagSets)
        printed[flags] = pki_test::NssPrintBatch(flags, commands);
    for (size_t i = 0; i < certs.size(); ++i) {
        const std::string& name = certs[i];
        const std::string file = Fixture(name + ".der");
        for (const std::string& flags : kCertFlagSets) {
            std::string theirs = CertOutput("nss-pp " + flags + " -t c -i " + Quote(file));
            EXPECT_EQ(printed[flags][i].status, 0) << name << " [" << flags << "]";
            std::string ours = printed[flags][i].out;
            theirs = std::regex_replace(theirs, std::regex("OID: Microsoft NT Principal Name\n"),
                                        "OID: OID.1.3.6.1.4.1.311.20.2.3\n");
            const std::vector<std::string> their_raw = pki_test::CutRawDump(&theirs);
            const std::vector<std::string> our_raw = pki_test::CutRawDump(&ours);
            EXPECT_EQ(ours, theirs) << name << " [" << flags << "]";
            if (name == "gostuser") {
                ASSERT_EQ(our_raw.size(), 64u) << flags;
                ASSERT_GT(their_raw.size(), 64u) << "nss-pp no longer overruns the key; " << flags;
                EXPECT_EQ(our_raw, std::vector<std::string>(their_raw.begin(), their_raw.begin() + 64));
            } else {
                EXPECT_EQ(our_raw, their_raw) << name;
            }
        }
    }
}

TEST(CertificatePrinters, FingerprintsAsOpensslComputesThem) {
    for (const char* name : {"rsa", "gostuser"}) {
        const std::string ours = CertOutput(std::string(ZORV_NSS_PRINT) + " -w c " +
                                            Quote(Fixture(std::string(name) + ".der")));
        for (const char* digest : {"sha256", "sha1"}) {
            std::string theirs =
                CertOutput("openssl x509 -noout -fingerprint -" + std::string(digest) + " -in " +
                           Quote(Fixture(std::string(name) + ".pem")));
            theirs = theirs.substr(theirs.find('=') + 1);
            const std::string label =
                std::string("    Fingerprint (") + (std::string(digest) == "sha1" ? "SHA1" : "SHA-256") + "): ";
            EXPECT_NE(ours.find(label + theirs), std::string::npos) << name << " " << digest << "\n" << ours;
        }
    }
}

// crl_nonext.der has entries and no nextUpdate, which is optional.
TEST(CertificatePrinters, CrlsPrintAsNssPpAndCrlutilPrintThem) {
    for (const char* name : {"crl.der", "crl_nonext.der"}) {
        SCOPED_TRACE(name);
        const std::string file = Fixture(name);
        for (const std::string& flags : kCertFlagSets) {
            const std::string ours =
                CertOutput(std::string(ZORV_NSS_PRINT) + " " + flags + " crl " + Quote(file));
            EXPECT_NE(ours.find("Entry 2 (0x2):"), std::string::npos) << flags;
            EXPECT_EQ(ours, CertOutput("nss-pp " + flags + " -t crl -i " + Quote(file))) << flags;
        }
        // crlutil -S exits with 1 after printing when no database is open.
        const std::string listed =
            zorv_test::command_output("crlutil -S -i " + Quote(file) + " 2>/dev/null");
        ASSERT_NE(listed, "");
        EXPECT_EQ(CertOutput(std::string(ZORV_NSS_PRINT) + " crlinfo " + Quote(file)), listed);
    }
}

}  // namespace
