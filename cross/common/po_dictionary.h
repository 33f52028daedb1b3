// A small reader of GNU gettext PO catalogues and the dictionary it fills,
// with the calling shape of the tinygettext library: Dictionary for the
// look-ups, POParser for the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tinygettext {

// The plural rule of a catalogue: the number of forms and the C expression of
// n that picks one ("nplurals=2; plural=(n != 1);").
class PluralForms {
public:
    // nplurals=2; plural=(n != 1)
    PluralForms();
    ~PluralForms();
    PluralForms(const PluralForms&);
    PluralForms& operator=(const PluralForms&);

    // Reads the value of a Plural-Forms header field. False when it is not a
    // valid rule; `out` is then unchanged.
    static bool from_string(std::string_view text, PluralForms& out);

    unsigned int get_nplural() const { return nplural_; }
    // The form for count n (may be at or above get_nplural() for a bad rule).
    unsigned int get_plural(uint64_t n) const;

    struct Node;

private:
    unsigned int nplural_;
    // The compiled expression; its root is the last node.
    std::shared_ptr<const std::vector<Node>> program_;
};

// Translations keyed by (context, msgid); entries without a context and
// entries with one never stand in for each other.
class Dictionary {
public:
    explicit Dictionary(const std::string& charset = "UTF-8");

    const std::string& get_charset() const { return charset_; }
    void set_plural_forms(const PluralForms& forms) { plural_forms_ = forms; }
    const PluralForms& get_plural_forms() const { return plural_forms_; }

    // The translation, or msgid itself when there is none.
    std::string translate(std::string_view msgid) const;
    std::string translate_ctxt(std::string_view msgctxt, std::string_view msgid) const;
    // The form for num of a plural entry of msgid (form 0 when the entry lacks
    // that form); without such an entry msgid for num 1, else msgid_plural.
    std::string translate_plural(std::string_view msgid, std::string_view msgid_plural,
                                 uint64_t num) const;
    std::string translate_ctxt_plural(std::string_view msgctxt, std::string_view msgid,
                                      std::string_view msgid_plural, uint64_t num) const;

    void add_translation(const std::string& msgid, const std::string& msgstr);
    void add_translation(const std::string& msgid, const std::string& msgid_plural,
                         const std::vector<std::string>& msgstrs);
    void add_translation(const std::string& msgctxt, const std::string& msgid,
                         const std::string& msgstr);
    void add_translation(const std::string& msgctxt, const std::string& msgid,
                         const std::string& msgid_plural, const std::vector<std::string>& msgstrs);

    // Number of entries, with and without context.
    size_t size() const;

    // Calls visit(context or nullptr, msgid, forms, plural) for every entry.
    template <typename Visit>
    void for_each(Visit visit) const {
        for (const auto& [msgid, entry] : entries_)
            visit(nullptr, msgid, entry.forms, entry.plural);
        for (const auto& [context, entries] : contexts_) {
            for (const auto& [msgid, entry] : entries)
                visit(&context, msgid, entry.forms, entry.plural);
        }
    }

private:
    struct Entry {
        std::vector<std::string> forms;
        bool plural = false;
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    using Entries = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;

    const Entry* find(const Entries* entries, std::string_view msgid) const;
    const Entries* context(std::string_view msgctxt) const;
    std::string plural_form(const Entry* entry, std::string_view msgid,
                            std::string_view msgid_plural, uint64_t num) const;

    std::string charset_;
    PluralForms plural_forms_;
    Entries entries_;
    std::unordered_map<std::string, Entries, Hash, std::equal_to<>> contexts_;
};

class POParser {
public:
    // Reads a PO catalogue (the name serves the diagnostics only) and adds its
    // translated entries to dict; the header's Plural-Forms becomes dict's
    // plural rule. Comments, obsolete and fuzzy entries are skipped, and an
    // entry with an empty msgstr counts as untranslated. On a syntax error
    // nothing is added, `error` (when given) receives "name:line: reason" and
    // the result is false.
    static bool parse(const std::string& filename, std::istream& in, Dictionary& dict,
                      std::string* error = nullptr);
};

}  // namespace tinygettext
