/*
 * Applies, stores and loads the language and appearance preferences. The setters change the shared
 * state first and emit their signal last, so a slot that reads the state back finds the new value.
 * Loading applies the language through the same path as a switch, and saving writes what is
 * applied at that moment.
 */
#include "gui_common.h"

#include <atomic>

#include "common/zorv_error_interpreter.h"
#include "common/zorv_globals.h"
#include "common/zorv_lng.h"
#include "gui_context.h"
#include "gui_ui_config.h"

namespace Zorv {

signal<int> uiThemeChanged;
signal<int> uiLanguageChanged;

namespace {
std::atomic<UIRetranslateHook> retranslateHook{nullptr};
}  // namespace

UIRetranslateHook SetUIRetranslateHook(UIRetranslateHook hook) {
    return retranslateHook.exchange(hook);
}

}  // namespace Zorv

std::string UIConfigPath() {
    return std::string(settingsDir) + "/inteface.conf";
}

void SetUILanguage(int id) {
    if (id != kLanguageRussian && id != kLanguageEnglish)
        id = kLanguageRussian;
    SetLanguageID(id);
    ZorvErrorInterpreter::getInstance()->setLanguage(id);
    // The hook is loaded once, so the pointer that is tested is also the one called, even if
    // another thread swaps it.
    if (Zorv::UIRetranslateHook hook = Zorv::retranslateHook.load())
        hook();
    Zorv::uiLanguageChanged(id);
}

void SetUITheme(int index) {
    g_GuiContext.lightTheme = index == kSchemaLight ? 1 : 0;
    Zorv::uiThemeChanged(g_GuiContext.lightTheme);
}

int SaveConfigUI() {
    UIConfig config;
    config.langID = GetLanguageID();
    config.currentSchema = g_GuiContext.lightTheme;
    return JSON_Write(UIConfigPath(), config);
}

void LoadConfigUI() {
    UIConfig config;
    JSON_Read(UIConfigPath(), config);
    SetUILanguage(config.langID);
    g_GuiContext.lightTheme = config.currentSchema == kSchemaLight ? 1 : 0;
    Zorv::uiThemeChanged(g_GuiContext.lightTheme);
}
