#pragma once

#include <QObject>

class QQmlEngine;

namespace Zorv::UI {

class CodeInputUtils;
class InputValidatorUtils;
class Theme;
class WindowGlyphs;

// The UI globals that every window of one QML engine shares: Theme, WindowGlyphs and the host
// callbacks of CodeInputUtils and InputValidatorUtils. Created with the engine's first use of one
// of them and owned by the engine; the markup's singletons and the window facades reach the same
// instances through it. Each window's own TooltipState lives in its SharedGlobals.
class AppGlobals : public QObject {
    Q_OBJECT

public:
    static AppGlobals& of(QQmlEngine& engine);

    Theme& theme() const { return *theme_; }
    WindowGlyphs& glyphs() const { return *glyphs_; }
    CodeInputUtils& code_input() const { return *code_input_; }
    InputValidatorUtils& input_validator() const { return *input_validator_; }

private:
    explicit AppGlobals(QQmlEngine& engine);

    CodeInputUtils* code_input_;
    InputValidatorUtils* input_validator_;
    Theme* theme_;
    WindowGlyphs* glyphs_;
};

}  // namespace Zorv::UI
