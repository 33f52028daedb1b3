#pragma once

#include <cstddef>
#include <list>
#include <regex>
#include <string>
#include <unordered_map>

// The compiled regular expressions of the windows' input-validation patterns. A pattern is
// compiled once and kept while it stays among the 50 most recently used ones.
//
// Used on the event-loop thread only; there is no lock.
class RegexCache {
public:
    static constexpr std::size_t kCapacity = 50;

    struct CachedRegex {
        std::regex regex;
        std::list<std::string>::iterator position;  // the pattern's place in the use order
    };

    // The one process-wide cache, created on first use.
    static RegexCache& instance();

    // The compiled expression for `pattern` (ECMAScript, no sub-match capture). A hit moves the
    // pattern to the most recently used place; a miss compiles and inserts it. Throws
    // std::regex_error when the pattern does not compile; nothing is cached then. The reference
    // stays valid until the entry is dropped or the cache is cleared.
    const std::regex& get(const std::string& pattern);

    // Compiles and inserts `pattern` as the most recently used entry, dropping the least recently
    // used one beyond the capacity.
    const std::regex& create(const std::string& pattern);

    CachedRegex* find(const std::string& pattern);
    void touch(CachedRegex& entry);
    void evictIfNeeded();
    void clear();

    std::size_t size() const { return entries_.size(); }

private:
    std::unordered_map<std::string, CachedRegex> entries_;
    std::list<std::string> order_;  // most recently used first
};
