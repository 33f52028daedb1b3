#include "tiny_translator.h"

#include <QCoreApplication>

#include "gui_translation.h"

namespace {

std::string_view view(const char* text) {
    return text != nullptr ? text : std::string_view();
}

QString to_qstring(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

QString TinyTranslator::translate(const char* context, const char* sourceText,
                                  const char* /*disambiguation*/, int n) const {
    if (sourceText == nullptr)
        return {};
    if (n >= 0)
        return ntranslate(uint64_t(n), view(sourceText), view(sourceText), view(context));
    return to_qstring(Zorv::tr(view(sourceText), view(context)));
}

QString TinyTranslator::ntranslate(uint64_t n, std::string_view singular, std::string_view plural,
                                   std::string_view context) const {
    return to_qstring(Zorv::trPlural(n, singular, plural, context));
}

void InitUITranslator() {
    auto* translator = new TinyTranslator(QCoreApplication::instance());
    if (!QCoreApplication::installTranslator(translator))
        delete translator;
}
