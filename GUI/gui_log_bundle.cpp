// The log bundle of the settings window's log export: the client's and the
// service's diagnostic files, and the endpoint agent's where present, in one
// zip archive in a new folder of the per-user folder.
#include <chrono>
#include <ctime>
#include <fstream>

#include "common/filesystem.h"
#include "common/zorv_globals.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "gui_common.h"
#include "gui_common_helpers.h"
#include "gui_error_ids.h"
#include "gui_zip_writer.h"

namespace {

// Row of the message table: "Error creating archive".
constexpr int32_t kArchiveErrorRow = 75;

// The caller passes its own `__LINE__`, since the macro used in here would record this helper's
// line for every message.
void logLine(int line, const std::string& message) {
    GetLog()->WriteToLogFL(__FILE__, line, "create_logs", message.c_str());
}

// The local time of this second as "%Y_%m_%d_%H_%M_%S".
std::string timeStamp() {
    // Floored first because `to_time_t` may round or truncate; 12:00:05.9 thus gives second 05
    // everywhere.
    const std::time_t now = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    std::tm local{};
    char text[64] = {};
    // `strftime` returns 0 when the text does not fit; the 19 characters and terminator fit in 64.
    // The fallback keeps the same shape, so it still serves as a folder name.
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y_%m_%d_%H_%M_%S", &local) == 0)
        return "1970_01_01_00_00_00";
    return text;
}

// The start file's first line without the line end and the blanks around it.
std::string startFileLine(const std::string& path) {
    std::string line;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves `line` empty, which ends in the same empty result as a
    // blank first line.
    if (in)
        std::getline(in, line, '\n');
    const char* const trimmed = " \t\r\n";
    const size_t first = line.find_first_not_of(trimmed);
    if (first == std::string::npos)
        return {};
    // For " v12 \r", `first` is 1 and the last kept index 3, so 3 - 1 + 1 = 3 characters remain:
    // "v12".
    return line.substr(first, line.find_last_not_of(trimmed) - first + 1);
}

}  // namespace

// The start file's first line names the subfolder of `agentDir` that holds the agent's log. An
// empty result means the name was refused, and `addSakuraFiles` then skips the log.
std::string agentLogPath(const EndpointAgentPaths& agent) {
    // Joined without a separator, so `agentDir` must end in a slash.
    const std::string line = startFileLine(agent.agentDir + "sakura3_starter.ini");
    // The name must stay one level below `agentDir`: a slash or ".." could lead elsewhere, and a
    // NUL would cut the path short in C calls. The test is broad, so "a..b" is refused too.
    if (line.find('/') != std::string::npos || line.find("..") != std::string::npos ||
        line.find('\0') != std::string::npos)
        return {};
    return agent.agentDir + line + "/sakura3_agent.log";
}

void addSakuraFiles(std::vector<std::string>& sources, std::vector<std::string>& names,
                    const EndpointAgentPaths& agent) {
    const std::string startLog = agent.agentDir + "sakura3_starter.log";
    const std::string home = agent.homeDirectory ? agent.homeDirectory() : getHomeDirectory();
    const std::string sessionLog = home + "/it-expertise/sakura3/sakura3_session.log";
    const std::string agentLog = agentLogPath(agent);

    // Both vectors grow together, because `create_logs` pairs `sources[i]` with `names[i]`. An
    // absent agent file is skipped without an error.
    const auto addIfReadable = [&](const std::string& path, const char* name) {
        if (!path.empty() && file_exists(path)) {
            sources.push_back(path);
            names.push_back(name);
        }
    };
    addIfReadable(startLog, "sakura/sakura3_starter.log");
    addIfReadable(sessionLog, "sakura/sakura3_session.log");
    addIfReadable(agentLog, "sakura/sakura3_agent.log");
}

std::pair<std::string, bool> create_logs(std::string& error, const EndpointAgentPaths& agent) {
    error.clear();
    const std::string userDir = settingsDir;
    const std::string clientLog = userDir + "/log/ClientLog.csv";
    const std::string serviceLog = std::string(installDir) + "/log/SrvLog.csv";
    // Tested before the folder is made, so an export refused here leaves nothing behind.
    if (!file_exists(clientLog) || !file_exists(serviceLog)) {
        error = Zorv::ErrorIds::kLogExportFailed;
        return {userDir, false};
    }

    const std::string folder = userDir + "/" + timeStamp();
    if (!make_dir(folder)) {
        logLine(__LINE__, "Error creating log directory: " + folder);
        error = Zorv::ErrorIds::kLogExportFailed;
        return {folder, false};
    }

    const std::string archive = folder + "/Zorvlink_" + get_os_version() + ".zip";
    // miniz expects a zeroed structure before the writer is initialised.
    mz_zip_archive zip{};
    if (!mz_zip_writer_init_file(&zip, archive.c_str(), 0)) {
        error = Zorv::ErrorIds::kLogExportFailed;
        return {folder, false};
    }

    std::vector<std::string> sources{clientLog, userDir + "/cfg.ini", serviceLog};
    std::vector<std::string> names{"ClientLog.csv", "cfg.ini", "SrvLog.csv"};
    addSakuraFiles(sources, names, agent);

    // After a failed add the writer is ended, so every later add fails too
    // and is logged alike.
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!mz_zip_writer_add_file(&zip, names[i].c_str(), sources[i].c_str(), nullptr, 0,
                                    MZ_BEST_COMPRESSION)) {
            logLine(__LINE__, "Failed to add: " + sources[i]);
            mz_zip_writer_end(&zip);
        }
    }

    // A failed add surfaces here: finalizing an ended writer fails, so an incomplete archive is
    // not reported as a success.
    if (!mz_zip_writer_finalize_archive(&zip)) {
        logLine(__LINE__, "Archive finalize failed");
        error = LNGS(kArchiveErrorRow);
        mz_zip_writer_end(&zip);
        return {folder, false};
    }
    mz_zip_writer_end(&zip);
    return {folder, error.empty()};
}
