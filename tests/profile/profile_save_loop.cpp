// Helper of the crash test: saves two stores in turn into the per-user folder
// named on the command line until it is killed. It writes one byte to its
// standard output when the saving starts and one when the first save is done.
#include <unistd.h>

#include <cstdio>

#include "common/profileConfig.h"
#include "common/zorv_globals.h"
#include "profile_samples.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    // installDir stays empty and the log is never named: nothing is logged.
    std::snprintf(settingsDir, sizeof settingsDir, "%s", argv[1]);
    const ProfileConfig stores[2] = {zorv_test::crash_store(0), zorv_test::crash_store(1)};
    if (::write(STDOUT_FILENO, "r", 1) != 1)
        return 3;
    for (unsigned round = 0;; ++round) {
        *g_ProfileConfigPtr = stores[round % 2];
        if (SaveConfig(false) != 0)
            return 1;
        // The first save, with its one-time costs, is done: from here on
        // saves follow each other at their usual pace.
        if (round == 0 && ::write(STDOUT_FILENO, "s", 1) != 1)
            return 3;
    }
}
