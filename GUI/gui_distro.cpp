#include "gui_distro.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <locale>
#include <mutex>
#include <sstream>

#include "common/zorv_globals.h"
#include "gui_context.h"

int LINUX_TYPE = 0;

namespace Zorv::Distro {

namespace {

std::mutex pathMutex;
std::string& Path() {
    static std::string path = "/etc/os-release";
    return path;
}

}  // namespace

void SetOsReleasePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(pathMutex);
    Path() = path;
}

std::string OsReleasePath() {
    std::lock_guard<std::mutex> lock(pathMutex);
    return Path();
}

}  // namespace Zorv::Distro

void MakeVersionString() {
    CLIENT_VERSION += "1.30.3011";
}

int detectLinux() {
    std::ifstream file(Zorv::Distro::OsReleasePath());
    if (!file.is_open())
        return 0;
    std::string line;
    while (std::getline(file, line))
        if (line.find("Astra Linux") != std::string::npos)
            return 2;
    return 1;
}

void getDistributiveType() {
    std::ifstream file(Zorv::Distro::OsReleasePath());
    if (!file.is_open())
        return;
    std::string line;
    while (std::getline(file, line)) {
        // VERSION_ID= and the like hold "ID=" further in.
        if (line.compare(0, 3, "ID=") == 0) {
            g_GuiContext.distroId = line.substr(3);
            return;
        }
    }
}

std::string convertToRussianDate(const std::string& text) {
    std::tm parsed{};
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::get_time(&parsed, "%b %d %Y %H:%M:%S");
    if (in.fail()) {
        std::cout << "Error convert product DATE" << std::flush;
        return {};
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&parsed, "%d %B %Y %H:%M:%S");
    std::string date = out.str();
    // "DD Month YYYY ...": the month word starts at the fourth character.
    const size_t start = 3;
    const size_t end = date.find(' ', start);
    if (end == std::string::npos)
        return date;
    const std::string month = date.substr(start, end - start);
    const auto found = std::find(eng_months.begin(), eng_months.end(), month);
    if (found != eng_months.end())
        date.replace(start, end - start, rus_months[static_cast<size_t>(found - eng_months.begin())]);
    return date;
}
