// Plural-Forms rules: any text is either refused, leaving the rule as it was,
// or compiled into a rule that every count can be run through.
#include <cstdint>
#include <string_view>

#include "common/po_dictionary.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tinygettext::PluralForms forms;  // nplurals=2; plural=(n != 1)
    if (!tinygettext::PluralForms::from_string(text, forms)) {
        FUZZ_CHECK(forms.get_nplural() == 2);
        FUZZ_CHECK(forms.get_plural(1) == 0);
        FUZZ_CHECK(forms.get_plural(7) == 1);
        return 0;
    }
    FUZZ_CHECK(forms.get_nplural() >= 1);
    const tinygettext::PluralForms copy = forms;
    for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{11},
                       uint64_t{21}, uint64_t{111}, uint64_t{1} << 31, uint64_t{1} << 32,
                       ~uint64_t{0}}) {
        FUZZ_CHECK(copy.get_plural(n) == forms.get_plural(n));
    }
    return 0;
}
