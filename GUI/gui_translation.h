// UI text translator: the English dictionary carried inside the program and
// the look-up that texts composed in code and the toolkit's translator share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/po_dictionary.h"

// The English dictionary, read from the embedded catalogue on first use.
const tinygettext::Dictionary& englishDictionary();

// The embedded catalogue as it is carried (PO text, UTF-8).
std::string_view englishCatalogueText();

namespace Zorv {

// With UI language 1 (English) the translation of the Russian source text
// under `context` (no context when it is empty), else msgid unchanged; a text
// without a translation comes back unchanged. Namespaced because the toolkit's
// objects have a tr member of their own.
std::string tr(std::string_view msgid, std::string_view context);

// The form of a counted text: with language 1 the catalogue's form for n (n
// limited to 2^31 - 1) of a plural entry of `singular`; otherwise, and without
// such an entry, singular for n = 1 and plural for any other n.
std::string trPlural(uint64_t n, std::string_view singular, std::string_view plural,
                     std::string_view context);

}  // namespace Zorv
