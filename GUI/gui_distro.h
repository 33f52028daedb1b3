// Start-up texts of the client: its version, the Linux distribution as read
// from the os-release file, and a build date in Russian.
#pragma once

#include <string>

// The result of detectLinux, stored at start; nothing reads it.
extern int LINUX_TYPE;

// Appends "1.30.3011" to CLIENT_VERSION.
void MakeVersionString();

// 0 when the os-release file cannot be opened, 2 when a line of it contains
// "Astra Linux", else 1.
int detectLinux();

// The rest of the first os-release line that starts with "ID=", verbatim,
// into g_GuiContext.distroId; unchanged ("other") without such a line or
// file.
void getDistributiveType();

// "Mar 05 2024 10:11:12" becomes "05 Март 2024 10:11:12". A text that does
// not parse prints "Error convert product DATE" to the standard output and
// gives "".
std::string convertToRussianDate(const std::string& text);

namespace Zorv::Distro {

// The os-release file read by detectLinux and getDistributiveType;
// "/etc/os-release" unless set.
void SetOsReleasePath(const std::string& path);
std::string OsReleasePath();

}  // namespace Zorv::Distro
