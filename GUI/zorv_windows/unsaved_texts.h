// The messages that tell the user a change could not be saved: the change
// stands in memory until the client ends. Russian message ids, translated by
// Zorv::tr with an empty context.
#pragma once

namespace Zorv::UI {

// A change of the profile store (cfg.ini).
inline constexpr const char* kUnsavedProfileText =
    "Не удалось сохранить изменения профиля: после перезапуска программы их не будет.";
// A change of the UI language or appearance (inteface.conf).
inline constexpr const char* kUnsavedPreferencesText =
    "Не удалось сохранить язык и оформление: после перезапуска программы их не будет.";

}  // namespace Zorv::UI
