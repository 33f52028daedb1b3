// The UI toolkit's translator: every translatable text of the markup (the
// Russian source text, with the declaring component's name as context) goes
// through the same look-up as Zorv::tr.
#pragma once

#include <QTranslator>

#include <cstdint>
#include <string_view>

class TinyTranslator : public QTranslator {
public:
    explicit TinyTranslator(QObject* parent = nullptr) : QTranslator(parent) {}

    // The toolkit's hook; n >= 0 marks a counted text.
    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }

    // The form of a counted text for count n.
    QString ntranslate(uint64_t n, std::string_view singular, std::string_view plural,
                       std::string_view context) const;
};

// Creates the translator and installs it for the whole application, which
// then owns it; when the installation is refused the translator is deleted.
void InitUITranslator();
