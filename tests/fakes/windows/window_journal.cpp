/*
 * Turns each call into one line of text, keeps the lines in memory in call order, and mirrors them
 * to a file when one is configured. The queries search the copy that entries() makes under the
 * lock, so comparing does not hold up record(). They must not lock the mutex themselves before
 * that call, because std::mutex is not recursive.
 */
#include "window_journal.h"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace zorv_test::windows {

WindowJournal::WindowJournal() {
    if (const char* file = std::getenv("ZORV_WINDOW_JOURNAL"))
        file_ = file;
}

void WindowJournal::record(const std::string& window, const std::string& call, std::vector<std::string> args) {
    std::string text = window + "." + call;
    if (!args.empty()) {
        text += "(";
        for (size_t i = 0; i < args.size(); ++i)
            text += (i != 0 ? ", " : "") + args[i];
        text += ")";
    }
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(text);
    // clear() leaves seq_ alone, so numbers in the file keep rising after it and need not match
    // positions in entries_.
    ++seq_;
    if (!file_.empty()) {
        const nlohmann::json line = {{"seq", seq_}, {"window", window}, {"call", call}, {"args", args}};
        std::ofstream out(file_, std::ios::app);
        out << line.dump() << "\n";
    }
}

std::vector<std::string> WindowJournal::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::string> WindowJournal::startingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& entry : entries())
        if (entry.compare(0, prefix.size(), prefix) == 0)
            out.push_back(entry);
    return out;
}

int WindowJournal::count(const std::string& entry) const {
    int n = 0;
    for (const std::string& e : entries())
        n += e == entry ? 1 : 0;
    return n;
}

int WindowJournal::find(const std::string& entry, int from) const {
    const std::vector<std::string> all = entries();
    // A negative `from` counts as 0; one past the end skips the loop and gives -1.
    for (size_t i = size_t(from < 0 ? 0 : from); i < all.size(); ++i)
        if (all[i] == entry)
            return int(i);
    return -1;
}

void WindowJournal::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

}  // namespace zorv_test::windows
