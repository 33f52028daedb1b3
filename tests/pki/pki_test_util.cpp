/*
 * Builds fixture paths, converts hex and shell text, and runs code or programs in child processes
 * whose output is collected for the tests. Captured is the base of the child helpers: RunChild
 * hands it an execve, InChild a function whose text is printed last, and WithNssDb wraps InChild
 * with NSS opened and shut down around the body. As NSS is opened after the fork, that state ends
 * with the child and does not reach the test process. Output travels back through two files, which
 * the parent reads after waiting for the child.
 */
#include "pki_test_util.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <regex>

#include <gtest/gtest.h>

#include <nss.h>

#include "nss/zorv_nss/nss/nss_lock.h"
#include "test_support.h"

namespace pki_test {

std::string Fixture(const std::string& name) {
    return std::string(ZORV_CERTS_DIR) + "/" + name;
}

std::vector<std::string> CutRawDump(std::string* text) {
    std::vector<std::string> bytes;
    static const std::regex raw_line("(^|\n)( *)Raw:");
    std::smatch m;
    if (!std::regex_search(*text, m, raw_line))
        return bytes;
    // The match may begin with the newline before the line; adding the length of group 1 (0 or 1)
    // leaves that newline in the text.
    const size_t at = m.position(0) + m.length(1);
    // One space more than the "Raw:" line's own indentation marks a line as part of the dump; a
    // line at the same depth, or a blank one, ends it.
    const std::string deeper = m.str(2) + " ";
    size_t end = text->find('\n', at);
    end = end == std::string::npos ? text->size() : end + 1;
    while (end < text->size() && text->compare(end, deeper.size(), deeper) == 0) {
        const size_t next = text->find('\n', end);
        end = next == std::string::npos ? text->size() : next + 1;
    }
    const std::string block = text->substr(at, end - at);
    text->erase(at, end - at);
    static const std::regex byte("[0-9a-f]{2}(?=:|\n|$)");
    for (auto it = std::sregex_iterator(block.begin(), block.end(), byte); it != std::sregex_iterator();
         ++it)
        bytes.push_back(it->str());
    return bytes;
}

std::string Hex(const uint8_t* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // A last odd digit is ignored: "2a03f" gives 2a 03. A pair that does not start with a hex
    // digit makes std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // The shell knows no escape inside single quotes, so the quoting is closed, an escaped
        // quote added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

nlohmann::json PythonJson(const std::string& script, const std::string& args) {
    int status = -1;
    const std::string out = zorv_test::command_output(
        std::string(ZORV_PYTHON) + " " + Quote(std::string(ZORV_PKI_TEST_DIR) + "/" + script) +
            " " + args,
        &status);
    EXPECT_EQ(status, 0) << script << " " << args;
    if (status != 0)
        return nlohmann::json();
    return nlohmann::json::parse(out);
}

namespace {

// Forks; the child leaves the controlling terminal, reads /dev/null, writes
// to two files and runs `child`, which must not return.
ChildResult Captured(const std::function<void()>& child) {
    zorv_test::TempDir dir;
    const std::string out_path = dir.file("out"), err_path = dir.file("err");
    // Text still buffered here would be copied by the fork and could be written a second time,
    // into the child's captured output.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Should `child` return after all, the process ends with 126 instead of running on as a
        // second copy of the tests.
        child();
        ::_exit(126);
    }
    ChildResult result;
    int status = 0;
    // A child killed by a signal, or a failed fork, leaves the status at -1.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.out = zorv_test::read_file(out_path);
    result.err = zorv_test::read_file(err_path);
    return result;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv_text = {ZORV_PKI_CHILD};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into argv_text, which must not grow or move from here until execve.
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const std::string& change : env) {
            // Both "HOME=/x" and "-HOME" yield the name HOME. Comparing with "HOME=" keeps an
            // entry such as HOMEPATH, and dropping the inherited entry first leaves one value for
            // a name that is set.
            const std::string name = change[0] == '-' ? change.substr(1) : change.substr(0, change.find('='));
            dropped = dropped || entry.rfind(name + "=", 0) == 0;
        }
        if (!dropped)
            env_text.push_back(entry);
    }
    for (const std::string& change : env) {
        if (change[0] != '-')
            env_text.push_back(change);
    }
    std::vector<char*> envp;
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    return Captured([&] {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    });
}

ChildResult InChild(const std::function<std::string()>& body) {
    return Captured([&] {
        const std::string text = body();
        fflush(stdout);
        fflush(stderr);
        fputs(text.c_str(), stdout);
        // _exit does not flush stdio buffers, so without this the text would be lost.
        fflush(stdout);
        ::_exit(0);
    });
}

CommandResult RunQuietly(const std::string& command) {
    CommandResult run;
    run.out = zorv_test::command_output(command + " 2>/dev/null", &run.status);
    return run;
}

ChildResult WithNssDb(const std::string& db, const std::function<std::string()>& body) {
    return InChild([&] {
        std::lock_guard<std::mutex> lock(NssProcessMutex());
        NssInitNsprOnce();
        if (NSS_Initialize(("sql:" + db).c_str(), "", "", "", NSS_INIT_READONLY) != SECSuccess)
            return std::string("no NSS");
        std::string text = body();
        // NSS_Shutdown fails while objects such as certificates are still referenced, so a leak in
        // `body` shows up in the returned text.
        if (NSS_Shutdown() != SECSuccess)
            text += "shutdown failed";
        return text;
    });
}

}  // namespace pki_test
