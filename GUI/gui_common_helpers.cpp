/*
 * Describes the system, opens a folder or the feedback page through xdg-open, splits text and
 * picks a profile's display name. The functions share no state. Both openers start the same
 * desktop program, but only the one for folders checks its argument and reports the outcome.
 */
#include "gui_common_helpers.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <filesystem>
#include <system_error>

#include "common/profile.h"
#include "gui_process.h"

#ifndef ZORV_FEEDBACK_URL
#error "ZORV_FEEDBACK_URL (the feedback page) is a build setting"
#endif

std::string get_os_version() {
    utsname name{};
    if (::uname(&name) != 0)
        return "__";
    return std::string(name.sysname) + "_" + name.release + "_" + name.machine;
}

bool openDirectory(const std::string& path) {
    std::error_code error;
    // Made absolute, so that a folder named "-x" reaches xdg-open as a path and not as an option.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return false;
    struct stat st {};
    if (::stat(absolute.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const int pid = Zorv::Process::Spawn({"xdg-open", absolute.string()}, -1, -1);
    if (pid < 0)
        return false;
    const int status = Zorv::Process::WaitFor(pid);
    // The exit status means something only after a normal exit; a failed wait or death by a signal
    // counts as failure.
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void feedback() {
    startProcess({"xdg-open", ZORV_FEEDBACK_URL});
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            // "a,,b" gives "a", "" and "b"; an empty text gives one empty piece.
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<std::string> split_command(const std::string& text, char separator) {
    const size_t at = text.find(separator);
    if (at == std::string::npos)
        return {text};
    const std::string rest = text.substr(at + 1);
    return {text.substr(0, at), rest, rest};
}

const std::string& GetProfileName(const Profile& profile) {
    return profile.humanReadName.empty() ? profile.certificate.cn : profile.humanReadName;
}
