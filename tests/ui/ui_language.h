#pragma once

#include <QCoreApplication>

#include "common/zorv_lng.h"
#include "tiny_translator.h"

namespace ui_test {

// The client's UI translator installed for as long as it lives, the language Russian at the
// start and again at the end.
class ScopedUiTranslator {
public:
    ScopedUiTranslator() {
        SetLanguageID(0);
        QCoreApplication::installTranslator(&translator_);
    }
    ~ScopedUiTranslator() {
        QCoreApplication::removeTranslator(&translator_);
        SetLanguageID(0);
    }
    ScopedUiTranslator(const ScopedUiTranslator&) = delete;
    ScopedUiTranslator& operator=(const ScopedUiTranslator&) = delete;

private:
    TinyTranslator translator_;
};

}  // namespace ui_test
