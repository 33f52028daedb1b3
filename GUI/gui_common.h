// Shared functions of the desktop client: the UI preferences (language and
// appearance) and their two signals.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/zorv_signal.h"

namespace Zorv {

// The new appearance (GuiContext::lightTheme) after every change.
extern signal<int> uiThemeChanged;
// The new language id (0 Russian, 1 English) after every change.
extern signal<int> uiLanguageChanged;

// Re-translates every text of every window after a language switch. The UI
// layer installs it; without one (headless) a switch re-translates nothing.
using UIRetranslateHook = void (*)();
UIRetranslateHook SetUIRetranslateHook(UIRetranslateHook hook);

}  // namespace Zorv

// Applies a language id (outside 0..1 becomes 0) to the message table, the
// error catalogue and the windows' texts, then emits uiLanguageChanged. Does
// not save.
void SetUILanguage(int id);
// Light appearance for index 1, dark for anything else; emits uiThemeChanged
// with the new GuiContext::lightTheme. Does not save.
void SetUITheme(int index);
// Stores the current language and appearance in settingsDir/inteface.conf:
// 0 when the file holds them, -1 (logged) when the old file stays as it was.
int SaveConfigUI();
// Reads settingsDir/inteface.conf (Russian and dark when it cannot be read)
// and applies both preferences, emitting both signals.
void LoadConfigUI();
// settingsDir + "/inteface.conf".
std::string UIConfigPath();

// The user's home folder: HOME when it is set (even empty), else the home
// folder of the user database's entry for the real user id, else "".
std::string getHomeDirectory();
// The home folder of the user database's entry for the real user id; false
// when there is no entry or its home folder is empty.
bool userDatabaseHome(std::string& home);

// --- Log bundle ------------------------------------------------------------

// Where the log bundle looks for the files of the endpoint-security agent
// that may be installed beside the client, and how it finds the home folder
// that holds the agent's session log.
struct EndpointAgentPaths {
    // The agent's folder, ending in "/": its start log, its start file and
    // the sub-folder of its own log lie in it.
    std::string agentDir = "/opt/it-expertise/sakura3/agent/";
    std::function<std::string()> homeDirectory = getHomeDirectory;
};

// The agent's own log: the agent folder + the first line of its start file
// (without line feed, carriage return and blanks at either end) +
// "/sakura3_agent.log". A missing or empty start file gives the log directly
// in the agent folder. "" when the line would lead elsewhere (it holds "/",
// ".." or a NUL byte): the start file does not choose what is read.
std::string agentLogPath(const EndpointAgentPaths& agent = {});

// Appends those of the agent's start log, session log and own log that can be
// opened for reading to `sources`, their entry names ("sakura/...") to
// `names`, in that order. Never fails; removes nothing.
void addSakuraFiles(std::vector<std::string>& sources, std::vector<std::string>& names,
                    const EndpointAgentPaths& agent = {});

// Bundles the client log, the user's cfg.ini, the service log and the agent's
// files into settingsDir/<local time %Y_%m_%d_%H_%M_%S>/Zorvlink_<OS>.zip
// (deflate, best compression). Returns the folder and true on success.
// Otherwise false with `error` set to the error id "01-0127-0" (a log is
// unreadable, or the folder or archive cannot be made; the folder is
// settingsDir when nothing was made) or to the message table's "Error
// creating archive" text (a file could not be added, or the archive not
// finalised). `error` is cleared at entry.
std::pair<std::string, bool> create_logs(std::string& error, const EndpointAgentPaths& agent = {});
