// Arbitrary bytes as the endpoint agent's start file. The agent's own log the
// bundle takes always lies in a folder directly inside the agent folder (or
// in the agent folder itself), whatever the file's first line holds; every
// file the bundle takes lies in the agent folder or the home folder.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gui_common.h"

namespace {

const std::string kAgentLog = "/sakura3_agent.log";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The path with "." and ".." resolved by their names alone.
std::string normal(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

struct Folders {
    Folders() {
        const std::string& root = zorv_fuzz::scratch_dir();
        agent.agentDir = root + "/agent/";
        const std::string home = root + "/home";
        agent.homeDirectory = [home] { return home; };
        for (const std::string& dir : {agent.agentDir, home, home + "/it-expertise", home + "/it-expertise/sakura3"})
            ::mkdir(dir.c_str(), 0755);
        // Logs in the agent folder and beside it: a line that leads out of the
        // folder finds one.
        zorv_fuzz::write_scratch("agent/sakura3_agent.log", "inside\n");
        zorv_fuzz::write_scratch("sakura3_agent.log", "outside\n");
        zorv_fuzz::write_scratch("agent/sakura3_starter.log", "starter\n");
        zorv_fuzz::write_scratch("home/it-expertise/sakura3/sakura3_session.log", "session\n");
    }
    EndpointAgentPaths agent;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Folders folders;
    const EndpointAgentPaths& agent = folders.agent;
    zorv_fuzz::write_scratch("agent/sakura3_starter.ini",
                             std::string_view(reinterpret_cast<const char*>(data), size));

    const std::string path = agentLogPath(agent);
    if (!path.empty()) {
        FUZZ_CHECK(startsWith(path, agent.agentDir));
        FUZZ_CHECK(path.size() >= agent.agentDir.size() + kAgentLog.size());
        FUZZ_CHECK(path.compare(path.size() - kAgentLog.size(), kAgentLog.size(), kAgentLog) == 0);
        const std::string folder = path.substr(agent.agentDir.size(), path.size() - agent.agentDir.size() - kAgentLog.size());
        FUZZ_CHECK(folder.find('/') == std::string::npos);
        FUZZ_CHECK(folder.find('\0') == std::string::npos);
        FUZZ_CHECK(folder != "..");
        FUZZ_CHECK(startsWith(normal(path), normal(agent.agentDir)));
    }

    std::vector<std::string> sources;
    std::vector<std::string> names;
    addSakuraFiles(sources, names, agent);
    FUZZ_CHECK(sources.size() == names.size());
    FUZZ_CHECK(sources.size() >= 2 && sources.size() <= 3);
    for (size_t i = 0; i < sources.size(); ++i) {
        FUZZ_CHECK(startsWith(names[i], "sakura/"));
        FUZZ_CHECK(sources[i].find('\0') == std::string::npos);
        FUZZ_CHECK(startsWith(normal(sources[i]), normal(agent.agentDir)) ||
                   sources[i] == agent.homeDirectory() + "/it-expertise/sakura3/sakura3_session.log");
    }
    if (sources.size() == 3)
        FUZZ_CHECK(sources[2] == path && zorv_fuzz::read_all(path) == "inside\n");
    return 0;
}
