/*
 * Runs the fake service as a child process and talks to it over two one-way channels: command
 * lines written to the child's input, and a journal file of JSON lines that it reads back.
 * command() numbers the lines it sends and waits for the acknowledgement carrying the same number.
 * The waiting methods poll through waitFor(), which reads the file through journal(). That method
 * keeps a file offset and the parsed lines in mutable members, so even const queries change shared
 * state and must not run on several threads at once. stop() ends and reaps the child, and the
 * destructor calls it.
 */
#include "fake_service.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <csignal>
#include <thread>

namespace zorv_test {

namespace {

constexpr size_t kReadyBytes = 6;  // "READY\n"

}  // namespace

// dir_ is declared before socketDir_ and journal_, so the temporary folder already exists when
// these initializers take paths from it. Keep that member order.
FakeService::FakeService(const std::string& scenario, const std::string& socketDir)
    : socketDir_(socketDir.empty() ? dir_.path() : socketDir), journal_(dir_.file("journal.jsonl")) {
    // Created empty before the child starts, so the journal can be opened before the first record
    // is written.
    write_file(journal_, "");
    std::vector<std::string> argv = {ZORV_FAKE_SERVICE_PYTHON, "-S", ZORV_FAKE_SERVICE_SCRIPT, "--dir", socketDir_,
                                     "--journal", journal_};
    if (!scenario.empty()) {
        argv.push_back("--scenario");
        argv.push_back(scenario);
    }
    pid_ = start_and_await(argv, kReadyBytes, &input_);
}

FakeService::~FakeService() { stop(); }

// A timeout still uses up the command's number, so the next command waits for its own
// acknowledgement and not for the late one.
bool FakeService::command(const std::string& line, int timeout_ms) {
    if (input_ < 0)
        return false;
    const std::string text = line + "\n";
    size_t done = 0;
    // write() may take only part of the line; the loop goes on from the first byte not yet
    // written.
    while (done < text.size()) {
        const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    // Counts only after the whole line is written. The first command waits for n = 1, so the
    // default 0 for a missing "n" never matches.
    const int n = ++commands_;
    return waitFor(
        [n](const std::vector<nlohmann::json>& lines) {
            for (const nlohmann::json& j : lines) {
                if (j.value("kind", "") == "ack" && j.value("n", 0) == n)
                    return true;
            }
            return false;
        },
        timeout_ms);
}

void FakeService::stop() {
    if (pid_ <= 0)
        return;
    if (input_ >= 0) {
        // The length passed is sizeof minus 1, which leaves out the terminating zero.
        static const char quit[] = "quit\n";
        (void)!::write(input_, quit, sizeof quit - 1);
        ::close(input_);
        input_ = -1;
    }
    // The child gets five seconds to exit, looked at every 10 ms; after SIGKILL the blocking
    // waitpid reaps it, so no zombie remains.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Makes a second stop() return at once and started() report false.
    pid_ = -1;
}

const std::vector<nlohmann::json>& FakeService::journal() const {
    // Parses only what was appended since the last call; a line still on its
    // way (no line break yet) waits for the next call.
    std::ifstream in(journal_, std::ios::binary);
    in.seekg(std::streamoff(journalRead_));
    std::string line;
    while (std::getline(in, line)) {
        // End of file here means the line had no line break. The offset stays before it: after
        // "{}\n" and a fragment it has moved by 3, and the next call reads the fragment again from
        // its start.
        if (in.eof())
            break;
        // The extra 1 is the line break that getline removes; binary mode keeps this count equal
        // to the bytes in the file.
        journalRead_ += line.size() + 1;
        // With exceptions off, a malformed line yields a discarded value; it is left out, but its
        // bytes stay counted and are not read again.
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded())
            journalLines_.push_back(std::move(j));
    }
    return journalLines_;
}

// The condition is tested before the deadline, so even a timeout of 0 checks the journal once.
bool FakeService::waitFor(const std::function<bool(const std::vector<nlohmann::json>&)>& ready,
                          int timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (ready(journal()))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<nlohmann::json> FakeService::records(const std::string& dir, const std::string& socket,
                                                 const std::string& kind) const {
    std::vector<nlohmann::json> out;
    for (const nlohmann::json& j : journal()) {
        if (j.value("kind", "") == kind && j.value("dir", "") == dir &&
            (socket.empty() || j.value("socket", "") == socket))
            out.push_back(j);
    }
    return out;
}

// Counts from the start of the journal, not from this call: to wait for a second message after one
// has been seen, pass 2.
bool FakeService::waitForRecords(const std::string& dir, const std::string& socket, size_t count,
                                 const std::string& kind, int timeout_ms) const {
    return waitFor(
        [&](const std::vector<nlohmann::json>& lines) {
            size_t n = 0;
            for (const nlohmann::json& j : lines) {
                if (j.value("kind", "") == kind && j.value("dir", "") == dir &&
                    (socket.empty() || j.value("socket", "") == socket))
                    ++n;
            }
            return n >= count;
        },
        timeout_ms);
}

std::vector<nlohmann::json> FakeService::events(const std::string& name) const {
    std::vector<nlohmann::json> out;
    for (const nlohmann::json& j : journal()) {
        if (j.value("kind", "") == "event" && j.value("event", "") == name)
            out.push_back(j);
    }
    return out;
}

// Takes two digits at a time, so "0aff" gives 10 and 255. A missing "hex" gives no bytes, and an
// odd last digit is ignored.
std::vector<unsigned char> FakeService::bytes(const nlohmann::json& record) {
    const std::string hex = record.value("hex", "");
    std::vector<unsigned char> out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace zorv_test
