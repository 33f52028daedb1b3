// Verification logs against vfychain -v on the same database and chains:
// a missing issuer, an untrusted issuer, an expired issuer, inadequate key
// usage and certificate type; explanations on standard error.
#include <gtest/gtest.h>

#include <string>

#include "pki_test_util.h"
#include "test_support.h"

namespace {

using pki_test::Fixture;
using pki_test::Quote;

std::string Run(const std::string& command, int* status = nullptr) {
    return zorv_test::command_output(command, status);
}

std::string Vfychain(const std::string& file, int usage) {
    // vfychain writes the log to standard error after its verdict line.
    return Run("vfychain -v -d " + Quote("sql:" + Fixture("cadb")) + " -u " + std::to_string(usage) +
               " " + Quote(Fixture(file)) + " 2>&1 >/dev/null | grep -v '^Chain is '");
}

std::string Ours(const std::string& file, int usage, const std::string& redirect) {
    int status = -1;
    const std::string out = Run(std::string(ZORV_NSS_PRINT) + " verify " + Quote(Fixture("cadb")) + " " +
                                    Quote(Fixture(file)) + " " + std::to_string(usage) + " -v " + redirect,
                                &status);
    EXPECT_EQ(status, 0) << file;
    return out;
}

TEST(VerifyLog, ChainProblemsAsVfychainShowsThem) {
    struct Chain {
        const char* file;
        int usage;  // vfychain's numbering
        const char* error;
        const char* explanation;  // on standard error
    };
    const Chain chains[] = {
        {"inter2.der", 0, "ERROR -8179:", "    CN=Zorv Intermediate Elsewhere,O=Zorv Test\n"},
        {"ec.der", 0, "ERROR -8172:", "    CN=Zorv Test Root,O=Zorv Test\n"},
        {"underexpired.der", 0, "ERROR -8162:", "    CN=Zorv Expired CA,O=Zorv Test\n"},
        {"rsa.der", 3, "ERROR -8102:", "    Cert cannot sign other certs.\n"},
        {"print/ext2.der", 0, "ERROR -8102:", "    Cert cannot sign.\n"},
        {"rsa.der", 4, "ERROR -8101:", "    Cert cannot be used for SMIME.\n"},
        {"print/gw.der", 0, "ERROR -8101:", "    Cert cannot be used for SSL.\n"},
    };
    for (const Chain& c : chains) {
        SCOPED_TRACE(std::string(c.file) + " -u " + std::to_string(c.usage));
        const std::string theirs = Vfychain(c.file, c.usage);
        ASSERT_NE(theirs.find(c.error), std::string::npos) << theirs;
        EXPECT_EQ(Ours(c.file, c.usage, "2>&1"), theirs);
        // The log on the stream, the explanation only on standard error.
        const std::string stream = Ours(c.file, c.usage, "2>/dev/null");
        EXPECT_EQ(stream.rfind("PROBLEM WITH THE CERT CHAIN:\n", 0), 0u) << stream;
        EXPECT_NE(stream.find(c.error), std::string::npos) << stream;
        EXPECT_EQ(stream.find(c.explanation), std::string::npos) << stream;
        EXPECT_NE(Ours(c.file, c.usage, "2>&1 >/dev/null").find(c.explanation), std::string::npos);
    }
    // A good chain prints nothing.
    EXPECT_EQ(Ours("print/gw.der", 1, "2>&1"), "");
}

}  // namespace
