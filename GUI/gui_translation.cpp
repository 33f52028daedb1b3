#include "gui_translation.h"

#include <sstream>

#include "common/zorv_lng.h"
#include "common/zorv_log.h"

// The catalogue's bytes, compiled in from translations/zorvlink.po.
extern const unsigned char zorvlink_po[];
extern const std::size_t zorvlink_po_size;

namespace {

constexpr int32_t kEnglish = 1;
constexpr uint64_t kMaxCount = 2147483647;

}  // namespace

std::string_view englishCatalogueText() {
    return {reinterpret_cast<const char*>(zorvlink_po), zorvlink_po_size};
}

const tinygettext::Dictionary& englishDictionary() {
    // Built once, never destroyed: worker threads may translate during exit.
    static const tinygettext::Dictionary* const dictionary = [] {
        auto* built = new tinygettext::Dictionary("UTF-8");
        std::istringstream in{std::string(englishCatalogueText())};
        std::string error;
        if (!tinygettext::POParser::parse("zorvlink.po", in, *built, &error)) {
            GetLog()->WriteToLogFL(__FILE__, __LINE__, "englishDictionary", error.c_str());
        }
        return built;
    }();
    return *dictionary;
}

namespace Zorv {

std::string tr(std::string_view msgid, std::string_view context) {
    if (GetLanguageID() != kEnglish)
        return std::string(msgid);
    const auto& dictionary = englishDictionary();
    return context.empty() ? dictionary.translate(msgid)
                           : dictionary.translate_ctxt(context, msgid);
}

std::string trPlural(uint64_t n, std::string_view singular, std::string_view plural,
                     std::string_view context) {
    if (GetLanguageID() != kEnglish)
        return std::string(n == 1 ? singular : plural);
    const uint64_t count = n > kMaxCount ? kMaxCount : n;
    const auto& dictionary = englishDictionary();
    return context.empty() ? dictionary.translate_plural(singular, plural, count)
                           : dictionary.translate_ctxt_plural(context, singular, plural, count);
}

}  // namespace Zorv
