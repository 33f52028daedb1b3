// The profile store reader: cfg.ini as ReadConfig takes it (JSON_Read, then
// the steps after it). A damaged file is moved aside and leaves the initial
// store; a file that is read gives a store that writes and reads back to the
// same text.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/profileConfig.h"
#include "common/utl_base64.h"
#include "common/zorv_globals.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = zorv_fuzz::scratch_dir();
    snprintf(settingsDir, sizeof settingsDir, "%s", dir.c_str());
    snprintf(installDir, sizeof installDir, "%s", dir.c_str());
    const std::string path = zorv_fuzz::write_scratch(
        "cfg.ini", std::string_view(reinterpret_cast<const char*>(data), size));
    ::unlink((path + ".bad").c_str());

    FUZZ_CHECK(ReadConfig() == 0);
    ProfileConfig& store = *g_ProfileConfigPtr;
    if (::access(path.c_str(), F_OK) != 0) {
        // Unreadable: moved aside, the store back at its initial values.
        FUZZ_CHECK(::access((path + ".bad").c_str(), F_OK) == 0);
        FUZZ_CHECK(store.profiles.empty() && store.size == 0 && store.in_use == -1 &&
                   store.autoconnect_profile == -1);
        return 0;
    }
    for (const Profile& p : store.profiles) {
        const int64_t groups = static_cast<int64_t>(p.tunnelGroups.size());
        FUZZ_CHECK(p.usingTunnelGroup >= -1 && p.usingTunnelGroup < groups);
        if (p.type == 0 && !p.certificate.strUniqId.empty())
            FUZZ_CHECK(p.certificate.uniqId == b64decode(p.certificate.strUniqId));
    }

    // What was read writes (unless a text is not UTF-8) and reads back as the
    // same store.
    const std::string first = dir + "/first.ini";
    if (JSON_Write(first, store) != 0)
        return 0;
    ProfileConfig again;
    FUZZ_CHECK(JSON_Read(first, &again) == 0);
    const std::string second = dir + "/second.ini";
    FUZZ_CHECK(JSON_Write(second, again) == 0);
    FUZZ_CHECK(zorv_fuzz::read_all(first) == zorv_fuzz::read_all(second));
    return 0;
}
