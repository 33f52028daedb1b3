#include "app_globals.h"

#include <QQmlEngine>

#include "host_callbacks.h"
#include "theme.h"
#include "window_glyphs.h"

namespace Zorv::UI {

namespace {

// The engine must never take these for its own: they belong to the holder.
template <class T>
T* owned_by(QObject* holder) {
    T* object = new T(holder);
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

}  // namespace

AppGlobals::AppGlobals(QQmlEngine& engine)
    : QObject(&engine),
      code_input_(owned_by<CodeInputUtils>(this)),
      input_validator_(owned_by<InputValidatorUtils>(this)),
      theme_(owned_by<Theme>(this)),
      glyphs_(owned_by<WindowGlyphs>(this)) {
    setObjectName(QStringLiteral("ZorvAppGlobals"));
}

AppGlobals& AppGlobals::of(QQmlEngine& engine) {
    if (auto* globals = engine.findChild<AppGlobals*>(QStringLiteral("ZorvAppGlobals"),
                                                      Qt::FindDirectChildrenOnly)) {
        return *globals;
    }
    return *new AppGlobals(engine);
}

// The QML engine takes each singleton from its factory: the engine's own
// AppGlobals member.
Theme* Theme::create(QQmlEngine* engine, QJSEngine*) {
    return &AppGlobals::of(*engine).theme();
}

WindowGlyphs* WindowGlyphs::create(QQmlEngine* engine, QJSEngine*) {
    return &AppGlobals::of(*engine).glyphs();
}

InputValidatorUtils* InputValidatorUtils::create(QQmlEngine* engine, QJSEngine*) {
    return &AppGlobals::of(*engine).input_validator();
}

CodeInputUtils* CodeInputUtils::create(QQmlEngine* engine, QJSEngine*) {
    return &AppGlobals::of(*engine).code_input();
}

}  // namespace Zorv::UI
