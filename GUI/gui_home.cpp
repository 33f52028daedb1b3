/*
 * Finds the user's home directory from HOME when that is set, even to an empty string, and
 * otherwise from the user database.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "gui_common.h"

bool userDatabaseHome(std::string& home) {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? size_t(hint) : 16384);
    for (;;) {
        struct passwd entry;
        struct passwd* found = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit, so the buffer doubles and the lookup repeats: 16384
        // bytes can grow to 1048576, where ERANGE counts as failure.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] == '\0')
            return false;
        home = entry.pw_dir;
        return true;
    }
}

std::string getHomeDirectory() {
    if (const char* env = std::getenv("HOME"))
        return env;
    std::string home;
    if (userDatabaseHome(home))
        return home;
    return {};
}
