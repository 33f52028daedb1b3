// Keying-material exporters end to end: a TLS client over NSS on loopback
// exports with parseExporters' records and prints with
// exportKeyingMaterials; the material equals what openssl s_server exports
// on the same connection, and the block has the layout tstclnt -x prints.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include <nss.h>
#include <prio.h>
#include <prnetdb.h>
#include <ssl.h>

#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

using pki_test::Fixture;
using pki_test::Quote;

// Waits up to 15 s for `needle` in the file; the file's text.
std::string WaitFor(const std::string& path, const std::string& needle) {
    // The deadline uses the steady clock, so a change of the system time can't stretch or cut the
    // wait. Running out of time is no error here: the caller gets the last text read and has to
    // look for the needle itself.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::string text;
    while (std::chrono::steady_clock::now() < end) {
        text = zorv_test::read_file(path);
        if (text.find(needle) != std::string::npos)
            break;
        // Another process is still writing the file, so the text is read anew from the start on
        // each round instead of being continued from the last position.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
}

// Starts openssl s_server on a free loopback port for one connection with
// the gateway fixture's certificate (its standard input held open by a
// sleep, all of it ended by timeout, none of it holding the test's output
// open); its port, or 0.
int StartSServer(const std::string& out_path, const std::string& options) {
    // Port 0 lets the kernel choose a free port, which s_server then reports in its ACCEPT line.
    // The ampersand puts the whole pipeline in the background so that system() returns at once.
    const std::string command =
        "(sleep 30 | timeout 30 openssl s_server -accept 127.0.0.1:0 -naccept 1 -cert " +
        Quote(Fixture("gw.pem")) + " -key " + Quote(Fixture("gw.key")) + " " + options + " > " +
        Quote(out_path) + " 2>&1) < /dev/null > /dev/null 2>&1 &";
    // A zero status says only that the shell started the background job. Whether the server really
    // listens shows in its output, which is polled next.
    if (system(command.c_str()) != 0)
        return 0;
    const std::string text = WaitFor(out_path, "ACCEPT 127.0.0.1:");
    std::smatch m;
    static const std::regex accept(R"(ACCEPT 127\.0\.0\.1:(\d+))");
    return std::regex_search(text, m, accept) ? std::stoi(m[1]) : 0;
}

// A TLS client over NSS: connects to the loopback port, completes the
// handshake (any server certificate is taken), exports and prints `spec`.
pki_test::ChildResult ExportFrom(int port, const std::string& spec) {
    return pki_test::InChild([&] {
        NssInitNsprOnce();
        // NSS starts without a database, so it has no certificates of its own to judge the server
        // by. The hook below therefore has to accept the server's certificate, or the handshake
        // would fail.
        if (NSS_NoDB_Init(nullptr) != SECSuccess || NSS_SetDomesticPolicy() != SECSuccess)
            return std::string("no NSS");
        std::string result = "ok";
        PRFileDesc* ssl = SSL_ImportFD(nullptr, PR_OpenTCPSocket(PR_AF_INET));
        PRNetAddr addr;
        PR_InitializeNetAddr(PR_IpAddrLoopback, static_cast<PRUint16>(port), &addr);
        const secuExporter* exporters = nullptr;
        unsigned int count = 0;
        // The order matters: the client role, the certificate hook and the server name are set
        // before the connection, and only a connected socket can be reset to the start of a
        // handshake and driven through it. The chain stops at its first failure. Export comes
        // after SSL_ForceHandshake because the material is derived from the secrets of a finished
        // handshake.
        if (ssl == nullptr || SSL_OptionSet(ssl, SSL_HANDSHAKE_AS_CLIENT, PR_TRUE) != SECSuccess ||
            SSL_AuthCertificateHook(
                ssl, [](void*, PRFileDesc*, PRBool, PRBool) { return SECSuccess; }, nullptr) !=
                SECSuccess ||
            SSL_SetURL(ssl, "gateway.example.org") != SECSuccess ||
            PR_Connect(ssl, &addr, PR_SecondsToInterval(10)) != PR_SUCCESS ||
            SSL_ResetHandshake(ssl, PR_FALSE) != SECSuccess || SSL_ForceHandshake(ssl) != SECSuccess)
            result = "no handshake";
        else if (parseExporters(spec.c_str(), &exporters, &count) != SECSuccess)
            result = "bad exporters";
        else if (exportKeyingMaterials(ssl, exporters, count) != SECSuccess)
            result = "export failed";
        // The printed block must leave stdio's buffer before the result text follows it, since the
        // tests cut the output at "\nok" and take what stands before that as the block.
        fflush(stdout);
        // The label and context bytes of each record belong to the caller and are freed one by one
        // before the array that holds them. When the handshake failed, parseExporters never ran,
        // count is still 0 and the loop does nothing.
        for (unsigned int i = 0; i < count; ++i) {
            PORT_Free(exporters[i].label.data);
            PORT_Free(exporters[i].context.data);
        }
        PORT_Free(const_cast<secuExporter*>(exporters));
        // The socket is closed before NSS_Shutdown, because an open connection keeps references to
        // NSS objects and the shutdown would then report that NSS is busy.
        if (ssl != nullptr)
            PR_Close(ssl);
        NSS_Shutdown();
        // The block ends in a line feed of its own, and this adds a second one as part of the
        // marker. Cutting at "\nok" thus leaves the block with its final line feed intact.
        return "\n" + result;
    });
}

// The hex digits of a dump, without separators and line breaks.
std::string DumpedHex(const std::string& text, const std::string& after) {
    const size_t at = text.find(after);
    if (at == std::string::npos)
        return "";
    std::string hex;
    // Separators are skipped and the first other character ends the dump, so "AB:0c\n" gives
    // "ab0c". After the last block the result line follows, and the "o" of "ok" stops the loop
    // because it is no hex digit.
    for (size_t i = at + after.size(); i < text.size(); ++i) {
        const char c = text[i];
        if (isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(tolower(c));
        else if (c != ':' && c != ' ' && c != '\n')
            break;
    }
    return hex;
}

// Two connections never share their material, so only the layout can be compared: "ab:0f\n"
// becomes "xx:xx\n". The pattern also hits "Length: 40\n", which turns into "Length: xx\n", so the
// length needs a check of its own.
std::string MaskHex(const std::string& text) {
    return std::regex_replace(text, std::regex("[0-9a-f]{2}(:|\n)"), "xx$1");
}

TEST(Exporters, MaterialEqualsOpensslServersAndPrintsLikeTstclnt) {
    zorv_test::TempDir dir;
    const std::string label = "EXPERIMENTAL-zorv";
    const int port = StartSServer(dir.file("server.out"),
                                  "-keymatexport " + label + " -keymatexportlen 40");
    ASSERT_NE(port, 0) << zorv_test::read_file(dir.file("server.out"));
    // The client asks for the same label and the same 40 bytes as the server's options name; a
    // difference in either would give other material.
    const pki_test::ChildResult ours = ExportFrom(port, label + ":40");
    ASSERT_NE(ours.out.find("\nok"), std::string::npos) << ours.out << ours.err;
    const std::string server = WaitFor(dir.file("server.out"), "Keying material: ");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(server, m, std::regex("Keying material: ([0-9A-F]+)\n"))) << server;
    std::string expected = m[1];
    for (char& c : expected)
        c = static_cast<char>(tolower(c));
    // 40 bytes make 80 hex digits. Checking this first keeps a short line of the server from being
    // taken for a fault in the client's export.
    ASSERT_EQ(expected.size(), 80u) << server;
    EXPECT_EQ(DumpedHex(ours.out, "    Keying Material:\n"), expected) << ours.out;

    // tstclnt against a second server prints the same layout.
    const int second = StartSServer(dir.file("second.out"), "");
    ASSERT_NE(second, 0);
    // The sleep holds tstclnt's standard input open for two seconds, so it doesn't meet the end of
    // input before the handshake is done and the block is printed.
    const std::string theirs = zorv_test::command_output(
        "(sleep 2) | timeout 20 tstclnt -h 127.0.0.1 -p " + std::to_string(second) +
        " -D -o -Q -x " + label + ":40 2>/dev/null");
    const std::string block = ours.out.substr(0, ours.out.find("\nok"));
    EXPECT_EQ(MaskHex(block), MaskHex(theirs));
    // Searching backwards from position 0 can match only at the very start, so 0 means that the
    // block begins with this text. It also fixes the label and the length, which the masked
    // comparison leaves open.
    EXPECT_EQ(block.rfind("Exported Keying Material:\n    Label: \"" + label + "\"\n    Length: 40\n", 0),
              0u)
        << block;
}

// A loopback port that was free a moment ago.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    // Binding to port 0 makes the kernel pick a port, and getsockname reads back which one it was.
    // If either call fails the port stays 0, which the caller treats as failure.
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(s);
    return port;
}

TEST(Exporters, WithContextsAsSelfservExportsThemOnTheSameConnection) {
    zorv_test::TempDir dir;
    // The three records cover the forms of a specification: a length with a context in hex, a bare
    // label without length or context, and a length with a context given as text.
    const std::string spec = "EXPERIMENTAL-ctx:24:0x00ff,plain-label,lab:7:context text";
    const int port = FreePort();
    ASSERT_NE(port, 0);
    const std::string out = dir.file("selfserv.out"), pid_file = dir.file("selfserv.pid");
    // Output that goes to a file is normally held back in large chunks. With stdbuf -o0 the
    // server's block reaches the file while the server is still running, which WaitFor depends on.
    const std::string command = "(timeout 60 stdbuf -o0 selfserv -d sql:" + Quote(Fixture("tlsdb")) +
                                " -n gw -p " + std::to_string(port) + " -i " + Quote(pid_file) +
                                " -x " + Quote(spec) + " > " + Quote(out) +
                                " 2>&1) < /dev/null > /dev/null 2>&1 &";
    ASSERT_EQ(system(command.c_str()), 0);
    pki_test::ChildResult ours;
    // The server may not have opened its port yet, and an early client then ends with "no
    // handshake". Each attempt is a whole new client; 50 pauses of 200 ms allow about 10 s for the
    // start.
    for (int attempt = 0; attempt < 50; ++attempt) {
        ours = ExportFrom(port, spec);
        if (ours.out.find("\nok") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_NE(ours.out.find("\nok"), std::string::npos) << ours.out << ours.err;
    const std::string block = ours.out.substr(0, ours.out.find("\nok"));
    // The search starts at size - 2 to step over the final line feed: in "a\nbc\n" it starts at 3,
    // finds the line feed at 1 and yields "bc\n". Once the server has written this last line, its
    // whole block is in the file.
    const std::string last_line = block.substr(block.rfind('\n', block.size() - 2) + 1);
    const std::string theirs = WaitFor(out, last_line);
    const std::string pid = zorv_test::read_file(pid_file);
    if (!pid.empty())
        kill(std::stoi(pid), SIGTERM);
    // The server's text is compared from the heading to its end, so anything written after the
    // last record would fail the test too.
    EXPECT_EQ(theirs.substr(theirs.find("Exported Keying Material:")), block);
    EXPECT_NE(block.find("    Label: \"lab\"\n    Context:\n        context text\n    Length: 7\n"),
              std::string::npos)
        << block;
}

}  // namespace
