/*
 * Keeps a process-wide table of error texts, filled from a JSON file and queried by error id. A
 * load parses and checks the file into a separate map, then swaps it in; the lookups go through
 * one private search and pick the Russian or English text. The current language is atomic, but the
 * map has no lock, so loading and clearing must not overlap with lookups on other threads.
 */
#include "common/zorv_error_interpreter.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/fd_io.h"

// Null until this initialiser has run; code in other static initialisers should call
// getInstance(), which creates the object on first use.
ZorvErrorInterpreter* g_errorInterpreter = ZorvErrorInterpreter::getInstance();

namespace {

using json = nlohmann::json;

// Two decimal digits, "-", four digits, "-", one digit.
bool is_valid_error_id(const std::string& id) {
    // The size test comes first, so the fixed positions 2 and 7 exist when they are read.
    if (id.size() != 9 || id[2] != '-' || id[7] != '-')
        return false;
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 2 || i == 7)
            continue;
        if (id[i] < '0' || id[i] > '9')
            return false;
    }
    return true;
}

// The one place that decides the fallback: a stored value that is neither language counts as
// Russian.
bool is_english(int32_t language) {
    return language == ZorvErrorInterpreter::English;
}

// Takes "title" and "description" of one language object. False when either
// is present but not a string.
bool read_texts(const json& texts, std::string& title, std::string& description) {
    // A language entry that is not an object is tolerated and leaves both texts empty.
    if (!texts.is_object())
        return true;
    for (auto [name, target] :
         {std::pair{"title", &title}, std::pair{"description", &description}}) {
        auto it = texts.find(name);
        if (it == texts.end())
            continue;
        // A wrong type here makes loadFromJson reject the whole file, whereas a missing key just
        // leaves its text empty.
        if (!it->is_string())
            return false;
        *target = it->get<std::string>();
    }
    return true;
}

}  // namespace

ZorvErrorInterpreter* ZorvErrorInterpreter::getInstance() {
    // Never destroyed: other threads may still look up errors at exit.
    static ZorvErrorInterpreter* const instance = new ZorvErrorInterpreter;
    return instance;
}

bool ZorvErrorInterpreter::loadFromJson(const std::string& path) {
    std::string text;
    // Read without streams: their read errors may throw.
    if (!read_whole_file(path, text))
        return false;
    // With exceptions off, a syntax error comes back as a discarded value, tested on the next
    // line.
    const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object())
        return false;

    // Built aside and swapped in only when the whole file is a valid catalogue.
    std::unordered_map<std::string, ErrorInfo> loaded;
    for (const auto& [id, value] : document.items()) {
        // Other top-level keys are skipped without looking at their values, so they cannot make
        // the load fail.
        if (!is_valid_error_id(id))
            continue;
        // An id whose value is not an object is still stored, with empty texts: hasError is then
        // true and hasTranslation false.
        ErrorInfo info{id, {}, {}, {}, {}};
        if (value.is_object()) {
            if (auto ru = value.find("ru");
                ru != value.end() && !read_texts(*ru, info.titleRu, info.descriptionRu)) {
                return false;
            }
            if (auto en = value.find("en");
                en != value.end() && !read_texts(*en, info.titleEn, info.descriptionEn)) {
                return false;
            }
        }
        loaded[id] = std::move(info);
    }
    if (loaded.empty())
        return false;
    // The old entries end up in the local map and die on return, which invalidates pointers
    // obtained from find.
    errors.swap(loaded);
    return true;
}

void ZorvErrorInterpreter::setLanguage(Language value) {
    // Relaxed order is enough because the language is a single value that publishes no other data.
    language.store(value, std::memory_order_relaxed);
}

void ZorvErrorInterpreter::setLanguage(int id) {
    setLanguage(intToLanguage(id));
}

ZorvErrorInterpreter::Language ZorvErrorInterpreter::getCurrentLanguage() const {
    return Language(language.load(std::memory_order_relaxed));
}

size_t ZorvErrorInterpreter::getErrorCount() const {
    return errors.size();
}

// The pointer refers into the map and holds only until the next successful load or clear; null
// means an unknown id.
const ZorvErrorInterpreter::ErrorInfo* ZorvErrorInterpreter::find(const std::string& id) const {
    auto it = errors.find(id);
    return it == errors.end() ? nullptr : &it->second;
}

std::string ZorvErrorInterpreter::getTitle(const std::string& id) const {
    return getTitle(id, getCurrentLanguage());
}

std::string ZorvErrorInterpreter::getDescription(const std::string& id) const {
    return getDescription(id, getCurrentLanguage());
}

std::string ZorvErrorInterpreter::getTitle(const std::string& id, Language lang) const {
    const ErrorInfo* info = find(id);
    if (info == nullptr)
        return {};
    return is_english(lang) ? info->titleEn : info->titleRu;
}

std::string ZorvErrorInterpreter::getDescription(const std::string& id, Language lang) const {
    const ErrorInfo* info = find(id);
    if (info == nullptr)
        return {};
    return is_english(lang) ? info->descriptionEn : info->descriptionRu;
}

bool ZorvErrorInterpreter::getErrorInfo(const std::string& id, std::string& title,
                                        std::string& description, Language lang) const {
    const ErrorInfo* info = find(id);
    if (info == nullptr)
        return false;
    // Reached only for a known id, so a failed lookup leaves the caller's strings as they were.
    title = is_english(lang) ? info->titleEn : info->titleRu;
    description = is_english(lang) ? info->descriptionEn : info->descriptionRu;
    return true;
}

bool ZorvErrorInterpreter::hasError(const std::string& id) const {
    return find(id) != nullptr;
}

bool ZorvErrorInterpreter::hasTranslation(const std::string& id, Language lang) const {
    const ErrorInfo* info = find(id);
    if (info == nullptr)
        return false;
    // Texts missing from the JSON are stored as empty strings, so emptiness is the test for a
    // missing translation.
    return is_english(lang) ? !info->titleEn.empty() && !info->descriptionEn.empty()
                            : !info->titleRu.empty() && !info->descriptionRu.empty();
}

std::string ZorvErrorInterpreter::getFullError(const std::string& id) const {
    std::string text = "[" + id + "]";
    // For a known id without a title in the current language, the result still ends with the line
    // feed.
    if (hasError(id))
        text += "\n" + getTitle(id);
    return text;
}

std::vector<std::string> ZorvErrorInterpreter::getAllErrorIds() const {
    std::vector<std::string> ids;
    ids.reserve(errors.size());
    for (const auto& entry : errors)
        ids.push_back(entry.first);
    // The hash map has no defined order; sorting makes the result repeatable.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void ZorvErrorInterpreter::clear() {
    // The chosen language survives, so a later load is shown in it.
    errors.clear();
}

ZorvErrorInterpreter::Language ZorvErrorInterpreter::intToLanguage(int id) {
    return id == 1 ? English : Russian;
}

int ZorvErrorInterpreter::languageToInt(Language lang) {
    return is_english(lang) ? 1 : 0;
}
