// Helper of the legacy crash tests, started with a per-user folder:
//   save <folder>     saves the two sample lists in turn until it is killed;
//   convert <folder>  loads the legacy cfg.ini, converts it and saves the
//                     profile store once (names resolve through the fake
//                     resolver).
// It writes one byte to its standard output when the work starts.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/profileConfig.h"
#include "common/profileConvert.h"
#include "common/profileList.h"
#include "common/zorv_globals.h"
#include "fake_resolver.h"
#include "legacy_samples.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    // installDir stays empty and the log is never named: nothing is logged.
    std::snprintf(settingsDir, sizeof settingsDir, "%s", argv[2]);
    zorv_test::set_resolvable_names(zorv_test::crash_resolvable_names());
    const bool save = std::strcmp(argv[1], "save") == 0;
    if (!save && std::strcmp(argv[1], "convert") != 0)
        return 2;
    if (::write(STDOUT_FILENO, "r", 1) != 1)
        return 3;

    if (save) {
        for (unsigned round = 0;; ++round) {
            zorv_test::build_crash_list(int(round % 2));
            if (PC_List_SaveCfg(0, nullptr, nullptr, 0) != 0)
                return 1;
        }
    }
    if (PC_List_ReadCfg(nullptr, 0) != 0)
        return 4;
    ConvertConfig_v1_To_v2();
    return SaveConfig(false) == 0 ? 0 : 1;
}
