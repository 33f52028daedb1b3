// Small functions of the desktop client that several parts share: the system
// description, showing a folder or the feedback page on the desktop,
// splitting text, the display name of a profile and the request that sends
// the active profile's filter rules to the service. Running a program is in
// gui_process.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Profile;

// uname's system name, release and machine, joined by "_".
std::string get_os_version();

// Hands the folder (relative paths count from the current directory) to the
// desktop with xdg-open and waits for it: true only when it is an existing
// folder and xdg-open exited with status 0.
bool openDirectory(const std::string& path);

// Opens the feedback page (ZORV_FEEDBACK_URL, a build setting) with xdg-open
// and waits for it.
void feedback();

// The pieces between the separators, empty ones included: n separators give
// n + 1 pieces.
std::vector<std::string> split(const std::string& text, char separator);

// Splits at the first separator only: the whole text without one; else the
// part before it, the part after it, and the part after it once more.
std::vector<std::string> split_command(const std::string& text, char separator);

// The profile's humanReadName, or its certificate's cn when that is empty.
const std::string& GetProfileName(const Profile& profile);

// Sends the active profile's rule flags to the service as request 16 with
// fresh RULES and ATABLE images: the reply's result word, or -1 when the
// exchange failed.
int32_t UpdateFilterRules();
