// Fuzz target of the version-1 profile document and the legacy profile list:
// the input goes through PC_List_ReadCfg as a text and through
// JSON_Read<AC_Config> as a file; what loaded is saved in mode 1, and that
// text must load again and save to the same text.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/acConfig.h"
#include "common/profileList.h"
#include "common/zorv_globals.h"

namespace {

std::string saved_list(int* result) {
    std::vector<char> buffer(4u << 20);
    uint32_t size = uint32_t(buffer.size());
    *result = PC_List_SaveCfg(1, buffer.data(), &size, 0);
    return *result == 0 ? std::string(buffer.data(), size) : std::string();
}

const std::string& scratch_file() {
    static const std::string path = [] {
        char dir[] = "/tmp/legacy_profile_fuzz.XXXXXX";
        if (::mkdtemp(dir) == nullptr)
            std::abort();
        // The per-user folder of the list's file operations; nothing is logged.
        std::snprintf(settingsDir, sizeof settingsDir, "%s", dir);
        // The folder goes with the run, whatever the list's operations left in it.
        static const std::string folder = dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return std::string(dir) + "/input.json";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratch_file();
    std::string text(reinterpret_cast<const char*>(data), size);

    PC_List_Cleanup();
    int loaded = -100;
    try {
        loaded = PC_List_ReadCfg(text.data(), int32_t(text.size()));
    } catch (const nlohmann::json::exception&) {
        if (PROFILE_CFG_LIST.count != 0)
            std::abort();  // a raised error leaves the list as it was
    }

    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        AC_Config config;
        config.in_use = -7;
        const int read = JSON_Read<AC_Config>(path, config);
        if (read != 0 && config.in_use != -7)
            std::abort();  // a failed read leaves the record alone
    }

    if (loaded == 0 || loaded == -2) {
        // Whatever loaded is whole UTF-8 and saves; the saved text is stable.
        int saved = 0;
        std::string first = saved_list(&saved);
        if (saved == -4)
            return 0;
        if (saved != 0 || PC_List_ReadCfg(first.data(), int32_t(first.size())) != 0)
            std::abort();
        if (saved_list(&saved) != first)
            std::abort();
    }
    PC_List_Cleanup();
    return 0;
}
