// The NSS tool library's input readers: DER and PEM files, standard input
// through a pipe, and certificates by nickname, e-mail address or file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include <cert.h>
#include <nss.h>
#include <prio.h>
#include <secitem.h>
#include <secport.h>

#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

using pki_test::Fixture;
using pki_test::Hex;

// ReadDERFromFile of a fixture: the DER in hex, or "failed".
std::string ReadDer(const std::string& name, bool ascii, bool warn) {
    PRFileDesc* fd = PR_Open(Fixture(name).c_str(), PR_RDONLY, 0);
    // This text differs from "failed", so a missing fixture can't pass for a reader that rightly
    // refused its input.
    if (fd == nullptr)
        return "cannot open";
    // The item starts empty, so freeing it below is valid even when the reader failed without
    // allocating. PR_FALSE there frees only the data, as the item itself lives on the stack.
    SECItem der = {siBuffer, nullptr, 0};
    const SECStatus rv =
        SECU_ReadDERFromFile(&der, fd, ascii ? PR_TRUE : PR_FALSE, warn ? PR_TRUE : PR_FALSE);
    PR_Close(fd);
    std::string text = rv == SECSuccess ? Hex(der.data, der.len) : "failed";
    SECITEM_FreeItem(&der, PR_FALSE);
    return text;
}

// Gives a fixture's raw bytes in the same hex form as ReadDer, so that a PEM reading can be
// compared directly with the DER file.
std::string FileHex(const std::string& name) {
    const std::string bytes = zorv_test::read_file(Fixture(name));
    return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(InputFiles, DerAndPemAsOpensslWritesThem) {
    struct Case {
        const char* file;
        bool ascii, warn;
        std::string expected;  // hex, or "failed"
        std::string err;
    };
    const std::string rsa = FileHex("rsa.der");
    // An empty expected text means that the reading must succeed with whatever bytes it yields;
    // this serves the private key, where the warning is the point. The CR LF case checks that the
    // line ends don't alter the decoded DER.
    const std::vector<Case> cases = {
        {"rsa.der", false, false, rsa, ""},
        {"rsa.pem", true, false, rsa, ""},
        {"rsa_crlf.pem", true, true, rsa, ""},
        {"notrailer.pem", true, false, "failed", "input has header but no trailer\n"},
        {"empty.txt", true, false, "failed", "unable to read data from input file\n"},
        {"rsa.key", true, true, "", "Warning: ignoring private key. Consider to use pk12util.\n"},
    };
    for (const Case& c : cases) {
        // Each case runs in a child of its own, so the messages in r.err stem from that one
        // reading.
        const pki_test::ChildResult r = pki_test::InChild([&] { return ReadDer(c.file, c.ascii, c.warn); });
        if (!c.expected.empty())
            EXPECT_EQ(r.out, c.expected) << c.file;
        else
            EXPECT_NE(r.out, "failed") << c.file;
        // The message must match exactly, so the cases with an empty text also prove that a
        // successful reading prints nothing.
        EXPECT_EQ(r.err, c.err) << c.file;
    }
}

TEST(InputFiles, StandardInputArrivingInPieces) {
    const pki_test::ChildResult r = pki_test::InChild([] {
        int fds[2];
        if (pipe(fds) != 0)
            return std::string("no pipe");
        std::string sent;
        // Multiplying by 7 runs through all 256 byte values before it repeats, zero bytes and line
        // feeds included, so a reader that stops at one of them or treats input as text would be
        // caught.
        for (int i = 0; i < 5000; ++i)
            sent += static_cast<char>(i * 7);
        std::thread writer([&] {
            // 5000 bytes in steps of 777 make seven writes, the last of 338 bytes. As 777 is no
            // multiple of the 256-byte pattern, a lost or repeated piece shifts what follows and
            // shows in the comparison.
            for (size_t at = 0; at < sent.size(); at += 777) {
                const size_t n = std::min<size_t>(777, sent.size() - at);
                if (write(fds[1], sent.data() + at, n) != static_cast<ssize_t>(n))
                    break;
                // The pause lets the reader empty the pipe between writes, so that it meets short
                // reads and has to go on until the end of input.
                usleep(2000);
            }
            // Closing the write end is what gives the reader its end of input; without it
            // SECU_FileToItem would wait forever and the join would never be reached.
            close(fds[1]);
        });
        // This replaces descriptor 0, which PR_STDIN reads from. It happens in the child, so the
        // test program keeps its own standard input.
        dup2(fds[0], 0);
        close(fds[0]);
        SECItem item = {siBuffer, nullptr, 0};
        const SECStatus rv = SECU_FileToItem(&item, PR_STDIN);
        // The writer uses sent and fds by reference, so it must have ended before this function
        // returns and they go away.
        writer.join();
        const bool same = rv == SECSuccess && item.len == sent.size() &&
                          memcmp(item.data, sent.data(), sent.size()) == 0;
        SECITEM_FreeItem(&item, PR_FALSE);
        return std::string(same ? "same" : "different");
    });
    EXPECT_EQ(r.out, "same");
}

TEST(InputFiles, TextFileLosesOneFinalLineEnd) {
    zorv_test::TempDir dir;
    struct Case {
        std::string content, expected;
    };
    // Just one line feed goes: "abc\n\n" keeps its first one and becomes "abc\n". Text without a
    // final line feed and an empty file stay as they are.
    for (const Case& c : std::vector<Case>{{"abc\n", "abc"}, {"abc\n\n", "abc\n"}, {"abc", "abc"}, {"", ""}}) {
        const std::string path = dir.file("text");
        ASSERT_TRUE(zorv_test::write_file(path, c.content));
        PRFileDesc* fd = PR_Open(path.c_str(), PR_RDONLY, 0);
        ASSERT_NE(fd, nullptr);
        SECItem item = {siBuffer, nullptr, 0};
        ASSERT_EQ(SECU_TextFileToItem(&item, fd), SECSuccess);
        PR_Close(fd);
        // The text is built from pointer and length, since the item's length decides where it
        // ends, not a terminating zero.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(item.data), item.len), c.expected);
        SECITEM_FreeItem(&item, PR_FALSE);
    }
}

TEST(InputFiles, CertificateByNicknameEmailOrFile) {
    const pki_test::ChildResult r = pki_test::InChild([] {
        // NSS state belongs to the whole process, so the lock is held from before the
        // initialisation until after the shutdown.
        std::lock_guard<std::mutex> lock(NssProcessMutex());
        NssInitNsprOnce();
        if (NSS_Initialize(("sql:" + Fixture("db")).c_str(), "", "", "", NSS_INIT_READONLY) !=
            SECSuccess)
            return std::string("no NSS");
        std::string text;
        struct Lookup {
            std::string name;
            bool ascii;
        };
        // The first four names reach the same certificate by nickname, by e-mail address, and as a
        // DER and a PEM file, where ascii selects the PEM reading. The last is neither a nickname
        // nor a file and has to give a null pointer.
        for (const Lookup& l : std::vector<Lookup>{{"rsa", false},
                                                   {"ivan@example.org", false},
                                                   {Fixture("rsa.der"), false},
                                                   {Fixture("rsa.pem"), true},
                                                   {"no such nickname", false}}) {
            CERTCertificate* cert = SECU_FindCertByNicknameOrFilename(CERT_GetDefaultCertDB(),
                                                                      l.name.c_str(), l.ascii
                                                                          ? PR_TRUE
                                                                          : PR_FALSE,
                                                                      nullptr);
            text += cert != nullptr ? Hex(cert->derCert.data, cert->derCert.len) : "none";
            text += "\n";
            // Each certificate found carries a reference that the caller must give back. One left
            // over would make NSS_Shutdown fail because NSS is still in use.
            if (cert != nullptr)
                CERT_DestroyCertificate(cert);
        }
        NSS_Shutdown();
        return text;
    });
    const std::string rsa = FileHex("rsa.der");
    EXPECT_EQ(r.out, rsa + "\n" + rsa + "\n" + rsa + "\n" + rsa + "\nnone\n");
}

}  // namespace
