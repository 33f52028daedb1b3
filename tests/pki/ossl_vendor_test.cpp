// Signing through the vendor's PKCS#11 library: the stand-in of
// tests/fakes/ic_pkcs11 over the fixture's soft HSM (p11v/). Each signing
// runs in a child process of its own, since the soft HSM is initialised
// once per process; the child exits 0 only when nothing leaked (in the
// sanitizer tree) and no trap of the extended list fired.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "ossl_test_util.h"
#include "pki_test_util.h"

namespace {

using pki_test::Fixture;
using pki_test::Quote;

// Fourteen bytes with the length given explicitly: a constructor that stops at the first zero
// would keep just the eight bytes up to the line feed. The CR LF, the embedded zero and the 0xff
// make a text conversion or a C-string length along the way show up as a failed verification.
const std::string kVendorData("vendor\r\n\0sign\xff", 14);

// Serial number of each vendor token, by label.
std::map<std::string, std::string> Serials() {
    // Splits at the first tab, so a label may hold spaces or ';' but no tab. Lines without a tab
    // are skipped and a repeated label keeps its last serial. An unreadable file yields an empty
    // map, which the size check in the test catches.
    std::map<std::string, std::string> serials;
    std::ifstream in(Fixture("p11v/serials.txt"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            serials[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return serials;
}

// What one child run left behind. `status` is the child's exit status, while the library's own
// result code is inside `printed`: a refused signing still has status 0.
struct Signing {
    int status = -1;
    std::string printed;  // "code=<n> output=<null|set> length=<n>"
    std::string err;
    std::vector<std::string> trace;  // the signer's calls
    std::string cms;
    unsigned long length = 0;
};

// TPP_CreateCMS in a child, with the stand-in of `library` (a folder) and
// the knobs ("NAME=value").
Signing SignInChild(const std::string& library, const std::string& serial, const std::string& pin,
                    const std::string& keyIdHex, const std::vector<std::string>& knobs,
                    bool preinit) {
    zorv_test::TempDir dir;
    zorv_test::write_file(dir.file("data"), kVendorData);
    std::vector<std::string> env = {"-OPENSSL_CONF",
                                    "SOFTHSM2_CONF=" + Fixture("p11v/softhsm2.conf"),
                                    "LD_LIBRARY_PATH=" + library,
                                    "IC_PKCS11_TRACE=" + dir.file("trace"),
                                    "ASAN_OPTIONS=detect_leaks=1"};
    // Knobs join the environment because the child is a separate process; nothing set here leaks
    // into the next case.
    env.insert(env.end(), knobs.begin(), knobs.end());
    std::vector<std::string> args = {"tpp", serial, pin, keyIdHex, dir.file("data"),
                                     dir.file("cms")};
    // The optional last argument asks the child for the "module initialised before" situation.
    if (preinit)
        args.push_back("preinit");
    const pki_test::ChildResult child = pki_test::RunChild(args, env);

    Signing s;
    s.status = child.status;
    // Keeps the first output line without its newline, or the whole output if there is no newline,
    // so that the test can compare it as an exact string.
    s.printed = child.out.substr(0, child.out.find('\n'));
    s.err = child.err;
    std::istringstream trace(zorv_test::read_file(dir.file("trace")));
    for (std::string line; std::getline(trace, line);)
        s.trace.push_back(line);
    // The files are read into the result while `dir` is still in scope.
    s.cms = zorv_test::read_file(dir.file("cms"));
    const size_t at = s.printed.find("length=");
    // Seven is the length of "length=". Without that text the length stays 0; std::stoul throws if
    // no digits follow it.
    if (at != std::string::npos)
        s.length = std::stoul(s.printed.substr(at + 7));
    return s;
}

// Status of `openssl cms -verify` over the signature and the data, and
// openssl's structure print.
std::pair<int, std::string> Verify(const std::string& cms) {
    zorv_test::TempDir dir;
    zorv_test::write_file(dir.file("sig"), cms);
    zorv_test::write_file(dir.file("data"), kVendorData);
    int status = -1;
    // The signature does not carry the data, so -content hands it over from a file, and -binary
    // keeps openssl from converting its line ends. The returned status comes from this command
    // alone, not from the structure print below.
    zorv_test::command_output("openssl cms -verify -binary -inform DER -in " + Quote(dir.file("sig")) +
                                  " -content " + Quote(dir.file("data")) + " -CAfile " +
                                  Quote(Fixture("ca.pem")) + " -purpose any -out /dev/null 2>&1",
                              &status);
    return {status, ossl_test::Shell("openssl cms -cmsout -print -inform DER -in " +
                                     Quote(dir.file("sig")))};
}

TEST(VendorLibrary, ResultCodesTable) {
    const std::map<std::string, std::string> serials = Serials();
    // Guards the lookups by label that follow: at() throws for a label that is absent.
    ASSERT_EQ(serials.size(), 2u);
    const std::string one = serials.at("Vendor One");
    const std::string two = serials.at("Vendor; Two");
    const std::string lib = ZORV_IC_PKCS11_DIR;
    // A folder with no library in it, used as the search path of the first case.
    zorv_test::TempDir empty;

    struct Case {
        const char* name;
        std::string library;
        std::string serial;
        std::string pin;
        std::string keyId;
        std::vector<std::string> knobs;
        bool preinit;
        int code;
        // Tells how far a refused call got. 0 means it was refused before the signer ran, 1 that
        // the length query failed, 2 that the signer had been called twice. "C_Finalize fails"
        // expects 2 together with code 3: a late failure still withholds the finished signature.
        size_t signerCalls;
        const char* signer;  // the certificate's common name, for code 0
    };
    // The serial cases belong together: a four-character prefix is refused with code 5 unless the
    // token itself reports short serials, whereas extra characters after a full match are ignored.
    const Case cases[] = {
        {"no library", empty.path(), one, "4711", "c401", {}, false, 1, 0, nullptr},
        {"no extended entry point", lib + "/noext", one, "4711", "c401", {}, false, 2, 0, nullptr},
        {"wrong PIN", lib, one, "4712", "c401", {}, false, 3, 0, nullptr},
        {"failing signer", lib, one, "4711", "c401", {"IC_PKCS11_SIGNER=fail"}, false, 3, 1, nullptr},
        {"second signing call fails", lib, one, "4711", "c401", {"IC_PKCS11_SIGNER=fail-second"},
         false, 3, 2, nullptr},
        {"C_Finalize fails", lib, one, "4711", "c401", {"IC_PKCS11_FINALIZE=fail"}, false, 3, 2,
         nullptr},
        {"module initialised before", lib, one, "4711", "c401", {}, true, 3, 2, nullptr},
        {"no token present", lib, one, "4711", "c401", {"IC_PKCS11_NO_TOKENS=1"}, false, 5, 0,
         nullptr},
        {"no such serial", lib, "0000111122223333", "4711", "c401", {}, false, 5, 0, nullptr},
        {"four characters of a full serial", lib, one.substr(0, 4), "4711", "c401", {}, false, 5, 0,
         nullptr},
        {"unknown key id", lib, one, "4711", "c4ff", {}, false, 7, 0, nullptr},
        {"key id of a certificate only", lib, one, "4711", "c40f", {}, false, 7, 0, nullptr},
        {"signed", lib, one, "4711", "c401", {}, false, 0, 2, "CN=Vendor One User"},
        {"PIN with ';', key id with a zero byte", lib, two, "p;n 2", "00c4", {}, false, 0, 2,
         "CN=Vendor Two User"},
        {"four-character serials", lib, one.substr(0, 4), "4711", "c401",
         {"IC_PKCS11_SHORT_SERIALS=1"}, false, 0, 2, "CN=Vendor One User"},
        {"20 characters whose first 16 match", lib, one + "XTRA", "4711", "c401", {}, false, 0, 2,
         "CN=Vendor One User"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Signing s = SignInChild(c.library, c.serial, c.pin, c.keyId, c.knobs, c.preinit);
        EXPECT_EQ(s.status, 0) << s.err;
        // A refused call must hand back a null output and a zero length, whatever the reason. The
        // signer's calls are just counted here, not compared.
        if (c.code != 0) {
            EXPECT_EQ(s.printed, "code=" + std::to_string(c.code) + " output=null length=0");
            EXPECT_EQ(s.trace.size(), c.signerCalls);
            continue;
        }
        // The reported length must equal the size of the file the child wrote. An ASSERT ends the
        // whole test, so the later cases do not run after a mismatch here.
        ASSERT_EQ(s.printed, "code=0 output=set length=" + std::to_string(s.cms.size())) << s.err;
        // The length query first, then the buffer of that length; both
        // with the data's length and the key of the id.
        const std::string head = "sign length=" + std::to_string(kVendorData.size());
        // For key c401 the first line reads "sign length=14 output=null capacity=0 id=c401 rv=0".
        // The second must offer exactly the final length as capacity, which ties the length query
        // to the result.
        EXPECT_EQ(s.trace, (std::vector<std::string>{
                               head + " output=null capacity=0 id=" + c.keyId + " rv=0",
                               head + " output=buffer capacity=" + std::to_string(s.length) +
                                   " id=" + c.keyId + " rv=0"}));
        const auto [status, print] = Verify(s.cms);
        EXPECT_EQ(status, 0);
        // The common name shows that the certificate of the requested token went into the
        // signature, and <ABSENT> that the signature is detached.
        EXPECT_NE(print.find(c.signer), std::string::npos) << print;
        EXPECT_NE(print.find("eContent: <ABSENT>"), std::string::npos) << print;
    }
}

}  // namespace
