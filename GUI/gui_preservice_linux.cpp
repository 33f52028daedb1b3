/*
 * Sends the service its tunnel and network settings requests from short detached threads, and
 * prepares the files the client needs at start. The two threads meet at g_preConnectFinished: one
 * sets it under the mutex, the other waits for it with a time limit, and a failed send is logged
 * without stopping the sequence. InitFiles works in a fixed order, since settingsDir has to be
 * known before the log and cfg.ini are placed, and the module paths it finds go into the OpenSSL
 * configuration. A step that fails with a code ends it, so the later steps are then not done.
 */
#include "gui_preservice_linux.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "common/fd_io.h"
#include "common/filesystem.h"
#include "common/zorv_error_interpreter.h"
#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "gui_common.h"
#include "gui_context.h"
#include "utils/utl_ipc_af_client.h"

std::mutex g_preConnectMutex;
std::condition_variable g_preConnectDone;
bool g_preConnectFinished = false;

namespace {

#define PRE_LOG(...) GetLog()->LOG_WriteToLog(__FILE__, __LINE__, __func__, __VA_ARGS__)

std::atomic<int64_t> preConnectWaitMs{30000};

// A fresh record that carries only the code; the reply is not looked at.
bool SendCode(uint32_t code) {
    ServiceMessageBuffer msg(code);
    return IPC_SendToService(msg.get());
}

void PreConnectThread() {
    if (!SendCode(Request_TunnelSetSettings))
        PRE_LOG("Request_TunnelSetSettings error");
    {
        // Reached after a failed send too, or the waiting thread would sit out its whole time
        // limit. Holding the mutex keeps the change from falling between the waiter's test of the
        // flag and its going to sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(g_preConnectMutex);
        g_preConnectFinished = true;
    }
    g_preConnectDone.notify_all();
}

void TunnelSettingsThread() {
    if (g_GuiContext.needCompliance.load() != 0) {
        std::unique_lock<std::mutex> lock(g_preConnectMutex);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(preConnectWaitMs.load());
        // The predicate lets the wait end at once when the flag is already set and resumes it
        // after a spurious wake-up. A timeout is only logged; the network settings are still sent
        // below.
        if (!g_preConnectDone.wait_until(lock, deadline, [] { return g_preConnectFinished; }))
            PRE_LOG("Timeout waiting for PreConnectSettings");
    } else if (!SendCode(Request_TunnelSetSettings)) {
        PRE_LOG("Request_TunnelSetSettings error");
    }
    if (!SendCode(Request_UpdateNetwokSettings))
        PRE_LOG("Request_UpdateNetwokSettings error");
}

void StartDetached(void (*body)(), const char* name) {
    // std::thread throws when the system cannot start one. If that happens to the pre-connect
    // thread, its flag is not set and a waiting tunnel-settings thread runs into its timeout.
    try {
        std::thread(body).detach();
    } catch (const std::system_error& e) {
        PRE_LOG("Cannot start the %s thread: %s", name, e.what());
    }
}

}  // namespace

void StartPreConnectThread() { StartDetached(&PreConnectThread, "pre-connect"); }

void StartTunnelSettingsThread() { StartDetached(&TunnelSettingsThread, "tunnel-settings"); }

std::chrono::milliseconds SetPreConnectWait(std::chrono::milliseconds wait) {
    // A wait already in progress keeps the deadline it computed.
    return std::chrono::milliseconds(preConnectWaitMs.exchange(wait.count()));
}

// --- Per-user files -------------------------------------------------------------

namespace {

// The 14 fixed lines of default_lines plus the 4 built from the paths.
constexpr size_t kConfLines = 18;
constexpr char kProviderModuleName[] = "pkcs11.so";

std::mutex softTokenMutex;
std::string softTokenModule = "libsoftokn3.so";

std::string SoftTokenModuleName() {
    std::lock_guard<std::mutex> lock(softTokenMutex);
    return softTokenModule;
}

// Lines 1 to 14 of openssl-nss.cnf.
const std::array<std::string, 14>& default_lines() {
    static const std::array<std::string, 14> lines = {
        "openssl_conf = openssl_init",
        "",
        "[openssl_init]",
        "providers = providers_sect",
        "",
        "[providers_sect]",
        "default = default_sect",
        "pkcs11  = pkcs11_sect",
        "",
        "[default_sect]",
        "activate = 1",
        "",
        "[pkcs11_sect]",
        "activate = 1",
    };
    return lines;
}

bool HoldsConfigControl(const std::string& value) {
    // The explicit length 3 is needed because the string would otherwise end before the NUL. A
    // line break inside a path would start a new line of the configuration.
    return value.find_first_of(std::string("\n\r\0", 3)) != std::string::npos;
}

// The file's lines split at LF only, at most `limit` of them; a last line
// without LF counts. False when the file cannot be opened.
bool ReadConfLines(const std::string& path, size_t limit, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    std::string line;
    // A CR stays part of its line: "activate = 1" followed by CR differs from the required text,
    // so a file with CRLF endings is rewritten.
    while (lines.size() < limit && std::getline(in, line, '\n'))
        lines.push_back(line);
    return true;
}

bool WriteConf(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = write_all(fd, text.data(), text.size());
    // The descriptor is closed on both outcomes, and a failing close counts as a failed write
    // because some file systems report the error only there.
    return (::close(fd) == 0) && written;
}

// A folder of mode 0770 (before the umask); an existing one is fine, and a
// failure shows up later.
void MakeUserFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0770);
}

bool FileSize(const std::string& path, off_t& size) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    size = st.st_size;
    return true;
}

void SetText(char (&dest)[2048], const std::string& text) {
    // Leaves room for the terminator: a text of 2048 bytes or more is cut to 2047.
    const size_t length = std::min(text.size(), sizeof dest - 1);
    std::memcpy(dest, text.data(), length);
    dest[length] = '\0';
}

}  // namespace

std::string SetSoftTokenModuleName(std::string name) {
    std::lock_guard<std::mutex> lock(softTokenMutex);
    std::swap(softTokenModule, name);
    return name;
}

std::string FindDynamicLib(const std::string& name) {
    void* handle = ::dlopen(name.c_str(), RTLD_NOW);
    if (handle == nullptr)
        return {};
    std::string path;
    // The loader owns the link map and its name, so the path is copied out before dlclose may
    // unload the library.
    struct link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr)
        path = map->l_name;
    ::dlclose(handle);
    return path;
}

std::string OpenSSLProviderModulePath() {
    std::string folder;
    const char* env = std::getenv("OPENSSL_MODULES");
    if (env != nullptr && env[0] != '\0') {
        folder = env;
    } else {
        const char* builtIn = OPENSSL_info(OPENSSL_INFO_MODULES_DIR);
        if (builtIn != nullptr && builtIn[0] != '\0')
            folder = builtIn;
    }
    // Without a slash in the name, dlopen goes through its own search paths.
    if (folder.empty())
        return kProviderModuleName;
    return folder + "/" + kProviderModuleName;
}

bool ValidateAndFixOpenSSLProviderConf(const std::string& confPath, const std::string& providerModule,
                                       const std::string& softToken, const std::string& nssDb) {
    if (HoldsConfigControl(providerModule) || HoldsConfigControl(softToken) || HoldsConfigControl(nssDb)) {
        PRE_LOG("OpenSSL provider paths contain a config control character");
        return false;
    }
    // One line more than needed tells a file that runs on.
    std::vector<std::string> lines;
    if (!ReadConfLines(confPath, kConfLines + 1, lines))
        PRE_LOG("Cannot read conf: %s", confPath.c_str());
    // Judged before resize, which hides the difference: of 19 lines read the extra one is dropped,
    // but changed is already true. An unreadable file gives 18 empty lines, filled in below.
    bool changed = lines.size() != kConfLines;
    lines.resize(kConfLines);

    std::vector<std::string> required(default_lines().begin(), default_lines().end());
    // These keys belong to [pkcs11_sect], the last section of default_lines, so they have to
    // follow it directly.
    required.push_back("module = " + providerModule);
    required.push_back("");
    required.push_back("pkcs11-module-path = " + softToken);
    required.push_back("pkcs11-module-init-args = configDir=sql:" + nssDb);
    for (size_t i = 0; i < kConfLines; ++i) {
        if (lines[i] != required[i]) {
            lines[i] = required[i];
            changed = true;
        }
    }
    if (!changed)
        return true;

    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    // Placed in the same folder so that the rename stays within one file system and swaps the file
    // in one step: a reader sees the old content or the new, not a half-written file.
    const std::string temporary = confPath + ".tmp";
    if (!WriteConf(temporary, text)) {
        PRE_LOG("Unable to write %s", confPath.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), confPath.c_str()) != 0) {
        ::unlink(temporary.c_str());
        PRE_LOG("Unable to write %s", confPath.c_str());
        return false;
    }
    return true;
}

bool CheckUserFile(const std::string& name) {
    const std::string userPath = std::string(settingsDir) + "/" + name;
    const std::string defaultPath = std::string(installDir) + "/" + name;
    off_t size = 0;
    // The size counts only when stat succeeds; a missing file goes on to the copy below.
    if (FileSize(userPath, size) && size == 0) {
        PRE_LOG("%s is empty, restoring it from the install directory", userPath.c_str());
        ::unlink(userPath.c_str());
    }
    if (file_exists(userPath))
        return true;
    if (!copy_file(defaultPath, userPath)) {
        PRE_LOG("%s does not exist. Unable to find the default file in the install directory",
                userPath.c_str());
        return false;
    }
    if (FileSize(userPath, size) && size == 0) {
        PRE_LOG("%s was copied empty, removing it: the default file in the install directory is missing "
                "or truncated",
                userPath.c_str());
        ::unlink(userPath.c_str());
    }
    return true;
}

int InitFiles() {
    settingsDir[0] = '\0';
    // The folder is named whole or not at all: a home too long for
    // settingsDir is handled like a missing one.
    std::string userHome;
    const bool haveHome = userDatabaseHome(userHome);
    const std::string userFolder = userHome + "/.zorvlink";
    // The terminator needs a byte too: with 2048 bytes a path of 2047 still fits, while one of
    // 2048 falls back to installDir.
    if (!haveHome || userFolder.size() >= sizeof settingsDir) {
        // Goes to stderr because the log file is created only further down.
        std::fputs("Failed to get use home dir!\n", stderr);
        std::fflush(stderr);
        SetText(settingsDir, installDir);
    } else {
        SetText(settingsDir, userFolder);
        MakeUserFolder(userFolder);
    }

    const std::string logFolder = std::string(settingsDir) + "/log";
    MakeUserFolder(logFolder);
    // A log path the log cannot hold whole is not cut to another file.
    const std::string logPath = logFolder + "/ClientLog.csv";
    if (logPath.size() < Log::kPathCapacity)
        GetLog()->CreateLogFile(logPath.c_str());

    if (!CheckUserFile("cfg.ini"))
        return -2;

    ZorvErrorInterpreter* catalogue = ZorvErrorInterpreter::getInstance();
    const std::string cataloguePath = std::string(installDir) + "/zorv_errors.json";
    if (!catalogue->loadFromJson(cataloguePath)) {
        PRE_LOG("ОШИБКА: Не удалось загрузить файл %s", cataloguePath.c_str());
        return -1;
    }
    catalogue->setLanguage(ZorvErrorInterpreter::Russian);
    PRE_LOG("Система ошибок инициализирована. Загружено %zu ошибок.", catalogue->getErrorCount());

    // Looked up separately from userHome, so the fallback to installDir does not decide where
    // certs and .pki go.
    const std::string home = getHomeDirectory();
    const std::string certs = home + "/certs";
    if (!dir_exists(certs) && !make_dir(certs)) {
        PRE_LOG("Error creating ~/certs directory");
        return -100;
    }
    // The resolved full path is kept for the configuration, which then names the very library
    // found here.
    const std::string softToken = FindDynamicLib(SoftTokenModuleName());
    if (softToken.empty()) {
        PRE_LOG("Unable to find libsoftokn3.so");
        return -101;
    }
    const std::string providerModule = OpenSSLProviderModulePath();
    // Only tests that the module loads; the configuration gets providerModule itself, not the path
    // resolved here.
    if (FindDynamicLib(providerModule).empty()) {
        PRE_LOG("Unable to find pkcs11.so");
        return -102;
    }
    const std::string pki = home + "/.pki";
    // Has to exist before the configuration step, since WriteConf creates a file but no folder.
    if (!dir_exists(pki) && !make_dir(pki)) {
        PRE_LOG("Error creating ~/.pki directory");
        return -103;
    }
    if (!ValidateAndFixOpenSSLProviderConf(pki + "/openssl-nss.cnf", providerModule, softToken, pki + "/nssdb")) {
        PRE_LOG("Unable to fix openssl config");
        return -104;
    }
    PRE_LOG("Zorvlink Client started!");
    return 0;
}
