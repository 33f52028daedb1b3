#include "gui_regex_cache.h"

#include <utility>

RegexCache& RegexCache::instance() {
    static RegexCache cache;
    return cache;
}

const std::regex& RegexCache::get(const std::string& pattern) {
    if (CachedRegex* entry = find(pattern)) {
        touch(*entry);
        return entry->regex;
    }
    return create(pattern);
}

const std::regex& RegexCache::create(const std::string& pattern) {
    if (CachedRegex* entry = find(pattern)) {
        touch(*entry);
        return entry->regex;
    }
    // Compile first: an invalid pattern leaves the cache as it was.
    std::regex compiled(pattern, std::regex::ECMAScript | std::regex::nosubs);
    order_.push_front(pattern);
    CachedRegex* inserted;
    try {
        inserted = &entries_.try_emplace(pattern, CachedRegex{std::move(compiled), order_.begin()})
                        .first->second;
    } catch (...) {
        order_.pop_front();
        throw;
    }
    evictIfNeeded();
    return inserted->regex;
}

RegexCache::CachedRegex* RegexCache::find(const std::string& pattern) {
    auto it = entries_.find(pattern);
    return it == entries_.end() ? nullptr : &it->second;
}

void RegexCache::touch(CachedRegex& entry) {
    order_.splice(order_.begin(), order_, entry.position);
}

void RegexCache::evictIfNeeded() {
    while (entries_.size() > kCapacity) {
        entries_.erase(order_.back());
        order_.pop_back();
    }
}

void RegexCache::clear() {
    entries_.clear();
    order_.clear();
}
