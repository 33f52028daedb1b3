/*
 * Reads the os-release file at a replaceable path to classify the distribution and keep its ID,
 * and builds the version and date texts. Both readers take a copy of the path under its mutex and
 * open the file after the lock is released.
 */
#include "gui_distro.h"

#include <locale.h>
#include <time.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>

#include "common/zorv_globals.h"
#include "gui_context.h"

int LINUX_TYPE = 0;

namespace Zorv::Distro {

namespace {

std::mutex pathMutex;
// A function-local static is built on first use, whatever the static initialisation order. Callers
// hold pathMutex while they use the reference.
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
    // Appends rather than assigns, so a second call would repeat the number.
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
            // Quotes in the file stay in the value: ID="x" is stored with both quotes.
            g_GuiContext.distroId = line.substr(3);
            return;
        }
    }
}

std::string convertToRussianDate(const std::string& text) {
    // Month names in English whatever the process's locale is.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    std::tm parsed{};
    if (cLocale == nullptr || ::strptime_l(text.c_str(), "%b %d %Y %H:%M:%S", &parsed, cLocale) == nullptr) {
        std::cout << "Error convert product DATE" << std::flush;
        return {};
    }
    char formatted[128];
    const size_t length = ::strftime_l(formatted, sizeof formatted, "%d %B %Y %H:%M:%S", &parsed, cLocale);
    std::string date(formatted, length);
    // "DD Month YYYY ...": the month word starts at the fourth character.
    const size_t start = 3;
    const size_t end = date.find(' ', start);
    if (end == std::string::npos)
        return date;
    const std::string month = date.substr(start, end - start);
    const auto found = std::find(eng_months.begin(), eng_months.end(), month);
    // Both month lists share one index order: in "05 March 2024 10:11:12" end is 8, "March" has
    // index 2 and becomes "Март". Replacing by range allows for the different byte lengths.
    if (found != eng_months.end())
        date.replace(start, end - start, rus_months[static_cast<size_t>(found - eng_months.begin())]);
    return date;
}
