// The error catalogue: error ids ("01-0100-0") with a title and a description
// in Russian and English, loaded once from zorv_errors.json in the install
// directory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/zorv_lng.h"

class ZorvErrorInterpreter {
public:
    // Every operation that takes a language treats 1 as English and any other
    // value as Russian.
    enum Language : int32_t { Russian = kLanguageRussian, English = kLanguageEnglish };

    struct ErrorInfo {
        std::string id;
        std::string titleRu;
        std::string descriptionRu;
        std::string titleEn;
        std::string descriptionEn;
    };

    // The one catalogue of the process, empty and Russian until loaded.
    static ZorvErrorInterpreter* getInstance();

    // Replaces the catalogue with the entries of the JSON file. False when the
    // file cannot be opened, is not a valid catalogue or holds no valid error
    // id; the previous entries then stay in place.
    bool loadFromJson(const std::string& path);

    void setLanguage(Language language);  // stored unchanged
    void setLanguage(int id);             // English for 1, Russian otherwise
    Language getCurrentLanguage() const;

    size_t getErrorCount() const;
    // Texts in the current language, or the given one; "" for an unknown id.
    std::string getTitle(const std::string& id) const;
    std::string getDescription(const std::string& id) const;
    std::string getTitle(const std::string& id, Language language) const;
    std::string getDescription(const std::string& id, Language language) const;
    // False for an unknown id (outputs untouched).
    bool getErrorInfo(const std::string& id, std::string& title, std::string& description,
                      Language language) const;
    bool hasError(const std::string& id) const;
    // Whether both title and description exist in that language.
    bool hasTranslation(const std::string& id, Language language) const;
    // "[" id "]", then LF and the title when the id is known.
    std::string getFullError(const std::string& id) const;
    // Every id, in ascending byte order.
    std::vector<std::string> getAllErrorIds() const;
    void clear();

    static Language intToLanguage(int id);
    static int languageToInt(Language language);

private:
    ZorvErrorInterpreter() = default;

    const ErrorInfo* find(const std::string& id) const;

    std::unordered_map<std::string, ErrorInfo> errors;
    std::atomic<int32_t> language{Russian};
};

// The process-wide catalogue, set during static initialisation.
extern ZorvErrorInterpreter* g_errorInterpreter;
