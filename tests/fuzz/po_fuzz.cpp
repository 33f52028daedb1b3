// The PO reader: any text either fills the dictionary with entries that the
// look-ups then find, or fails with a located message and adds nothing.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "common/po_dictionary.h"
#include "fuzz_support.h"

// Each input gets its own dictionary, so nothing carries over between runs, and the parse result
// decides which of two sets of checks applies.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    tinygettext::Dictionary dict;
    // Seeded before parsing so that a failed parse has something to be measured against: a size of
    // 1 and the same text afterwards show that nothing was added or overwritten.
    dict.add_translation("kept", "already there");
    std::string error;
    if (!tinygettext::POParser::parse("fuzz.po", in, dict, &error)) {
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the file name passed to the parser as a prefix.
        FUZZ_CHECK(error.rfind("fuzz.po:", 0) == 0);
        FUZZ_CHECK(dict.size() == 1);
        FUZZ_CHECK(dict.translate("kept") == "already there");
        return 0;
    }

    const tinygettext::PluralForms& rule = dict.get_plural_forms();
    FUZZ_CHECK(rule.get_nplural() >= 1);
    dict.for_each([&](const std::string* context, const std::string& msgid,
                      const std::vector<std::string>& forms, bool plural) {
        // Must hold before the singular branch reads forms[0].
        FUZZ_CHECK(!forms.empty());
        if (!plural) {
            const std::string found =
                context ? dict.translate_ctxt(*context, msgid) : dict.translate(msgid);
            FUZZ_CHECK(found == forms[0]);
            return;
        }
        // Every count picks one of the entry's forms.
        for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{5}, uint64_t{11},
                           uint64_t{1} << 31, ~uint64_t{0}}) {
            // "p" stands in for the plural msgid; if the look-up answers with it, the check passes
            // only when one of the entry's forms has that same text.
            const std::string found = context
                                          ? dict.translate_ctxt_plural(*context, msgid, "p", n)
                                          : dict.translate_plural(msgid, "p", n);
            bool known = false;
            for (const std::string& form : forms)
                known = known || form == found;
            FUZZ_CHECK(known);
        }
    });
    return 0;
}
