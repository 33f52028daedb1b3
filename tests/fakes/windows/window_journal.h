// One journal of everything the window fakes are asked and do, in order:
// creations, calls, user actions and destructions, thread-safe. Each entry
// reads "<window>.<call>" or "<window>.<call>(<args>)", args joined by ", ".
// When the environment variable ZORV_WINDOW_JOURNAL names a file, every entry
// is also appended there as one JSON line:
//   {"seq": 3, "window": "main", "call": "showError", "args": ["01-0129-0"]}
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zorv_test::windows {

class WindowJournal {
public:
    WindowJournal();

    void record(const std::string& window, const std::string& call, std::vector<std::string> args = {});

    // Every entry so far.
    std::vector<std::string> entries() const;
    // The entries of one window, or whose text starts with `prefix`.
    std::vector<std::string> startingWith(const std::string& prefix) const;
    // How many entries equal `entry`.
    int count(const std::string& entry) const;
    // Position of the first entry equal to `entry` at or after `from`; -1 when none.
    int find(const std::string& entry, int from = 0) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    std::string file_;
    int seq_ = 0;
};

}  // namespace zorv_test::windows
