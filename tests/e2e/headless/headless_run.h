// zorvlink_headless run from outside, as a user would start it: a temporary
// tree with an install folder (a copy of the program named "zorvlink" with its
// files), a home that the user database (nss_wrapper) and HOME both name, the
// fixture NSS database in home/.pki/nssdb, a runtime folder for the lock, and
// journals of the window and tray calls.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace zorv_test::headless {

class Tree {
public:
    // Everything in place; `ok()` says whether it could be made.
    Tree();
    bool ok() const { return ok_; }

    const TempDir& dir() const { return dir_; }
    std::string install() const { return dir_.file("install"); }
    std::string home() const { return dir_.file("home"); }
    std::string settings() const { return home() + "/.zorvlink"; }
    std::string file(const std::string& name) const { return dir_.file(name); }

    // The client log, whole and as rows (python's csv reader): each row a
    // list of the fields.
    std::string log() const;
    nlohmann::json logRows() const;
    // The JSON lines of the tray and window journals.
    std::vector<nlohmann::json> trayCalls() const;
    std::vector<nlohmann::json> windowCalls() const;

    // The environment of every run; tests change it before starting.
    std::map<std::string, std::optional<std::string>> env;

private:
    TempDir dir_;
    bool ok_ = false;
};

// One start of the program in a tree.
class Process {
public:
    Process(const Tree& tree, const std::vector<std::string>& args);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // A line on the program's standard input.
    bool send(const std::string& line);
    // The wait status, or nullopt when the program has not ended within the
    // time (it is then killed).
    std::optional<int> wait(int timeout_ms = 30000);
    // Exit status when it exited by itself, else -1000 - the wait status.
    std::optional<int> exitCode(int timeout_ms = 30000);
    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::string out_, err_;
};

// Waits until `ready` holds (polled every 20 ms); false after the timeout.
bool Eventually(const std::function<bool()>& ready, int timeout_ms = 20000);

// Counts the non-overlapping occurrences of `needle` in `text`.
size_t Count(const std::string& text, const std::string& needle);

}  // namespace zorv_test::headless
