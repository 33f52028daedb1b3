// Headless stand-in for the client's start: runs what the backend thread and
// the main thread's end run (the link's start, its stop) and the per-user
// files, in a process of its own, so that tests can send it signals, watch
// its exit status and give it a user database of their own (nss_wrapper).
//
//   backend_driver backend [--socket-dir D] [--uid N] [--log-dir D]
//                          [--register-wait MS] [--retry-wait MS] [--init]
//       Commands on standard input, one per line; answers on standard output:
//         init          the start with its retries on a thread of its own:
//                       "init <result> <filterState> <hex versionText> <hex installDir>"
//         send <code>   one request on a thread of its own: "sent <code> <0|1>"
//         shutdown      "shutdown" once unregistered
//         quit          ends with status 0
//       --init runs "init" at once. Without --socket-dir and --uid the
//       link's defaults hold.
//   backend_driver files <install dir> [soft-token module]
//       InitFiles: "files <result>" and "settings <hex settingsDir>".
//   backend_driver home
//       "home <hex getHomeDirectory()>".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "common/fd_io.h"
#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "gui_common.h"
#include "gui_preservice_linux.h"
#include "gui_service.h"
#include "test_support.h"
#include "utils/utl_ipc_af_client.h"

namespace {

std::mutex outputMutex;

void Say(const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    const std::string text = line + "\n";
    write_all(STDOUT_FILENO, text.data(), text.size());
}

// "-" stands for nothing, so that every field is one word.
std::string Hex(const std::string& bytes) { return bytes.empty() ? "-" : zorv_test::hex(bytes); }

void StartBackend() {
    std::thread([] {
        const int result = InitializeWithServiceRetry();
        Say("init " + std::to_string(result) + " " + std::to_string(filterState.load()) + " " +
            Hex(versionText) + " " + Hex(installDir));
    }).detach();
}

void SendRequest(uint32_t code) {
    std::thread([code] {
        ServiceMessageBuffer msg(code);
        const bool ok = IPC_SendToService(msg.get());
        Say("sent " + std::to_string(code) + (ok ? " 1" : " 0"));
    }).detach();
}

int Backend(int argc, char** argv) {
    bool initAtOnce = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--socket-dir") {
            IPC_SetSocketDir(value);
            ++i;
        } else if (arg == "--uid") {
            IPC_SetServiceUid(uid_t(std::strtoul(value, nullptr, 10)));
            ++i;
        } else if (arg == "--log-dir") {
            GetLog()->CreateLogFileInDir(value, "ClientLog.csv");
            ++i;
        } else if (arg == "--register-wait") {
            SetRegisterRetryWait(std::chrono::milliseconds(std::atoi(value)));
            ++i;
        } else if (arg == "--retry-wait") {
            SetInitializeRetryWait(std::chrono::milliseconds(std::atoi(value)));
            ++i;
        } else if (arg == "--init") {
            initAtOnce = true;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    Say("ready");
    if (initAtOnce)
        StartBackend();
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "init") {
            StartBackend();
        } else if (line.rfind("send ", 0) == 0) {
            SendRequest(uint32_t(std::strtoul(line.c_str() + 5, nullptr, 0)));
        } else if (line == "shutdown") {
            Shutdown();
            Say("shutdown");
        } else if (line == "quit") {
            break;
        }
    }
    // Threads of the link may still run: end without running destructors.
    ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "backend")
        return Backend(argc, argv);
    if (mode == "files" && argc >= 3) {
        std::snprintf(installDir, sizeof installDir, "%s", argv[2]);
        if (argc >= 4)
            SetSoftTokenModuleName(argv[3]);
        const int result = InitFiles();
        Say("files " + std::to_string(result));
        Say("settings " + Hex(settingsDir));
        return 0;
    }
    if (mode == "home") {
        Say("home " + Hex(getHomeDirectory()));
        return 0;
    }
    std::fprintf(stderr, "usage: backend_driver backend|files|home ...\n");
    return 2;
}
