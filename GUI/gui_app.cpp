#include "gui_app.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "app_controller.h"
#include "certificate_module.h"
#include "common/CmdLineFunc.h"
#include "common/zorv_error_interpreter.h"
#include "common/zorv_globals.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "connection_session.h"
#include "gui_clock.h"
#include "gui_common.h"
#include "gui_connect.h"
#include "gui_context.h"
#include "gui_distro.h"
#include "gui_error_ids.h"
#include "gui_housekeeping.h"
#include "gui_instance_guard.h"
#include "gui_main.h"
#include "gui_preservice_linux.h"
#include "gui_service.h"
#include "gui_settings.h"
#include "gui_translation.h"
#include "tray_icon_presenter.h"
#include "trayicon/trayicon_linux.h"
#include "utils/utl_ipc_af_client.h"

namespace {

#define APP_LOG(...) GetLog()->LOG_WriteToLog(__FILE__, __LINE__, __func__, __VA_ARGS__)
// Run is the body of main and logs under that name.
#define MAIN_LOG(...) GetLog()->LOG_WriteToLog(__FILE__, __LINE__, "main", __VA_ARGS__)

constexpr const char* kProductName = "Зорвлинк";
constexpr unsigned kLauncherKind = 2;
// How long the end of the process waits for a log line under way.
constexpr std::chrono::milliseconds kLogSettle{1000};

// One line of the launcher's progress on the standard error stream.
void LauncherLine(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

// The reply to the activation request says that no running instance has
// registered with the service yet.
bool NoInstanceRegisteredYet(const ServicePipeMessage_t& reply) {
    return reply.Ret1 == 1 && reply.Ret2 <= 0;
}

}  // namespace

// --- Start-up failures and the tray icon ----------------------------------------------

void reportStartupFailure(const char* text, int code) {
    const std::string message =
        std::string(text != nullptr ? text : "") + Zorv::tr(" (код ", "") + std::to_string(code) + ")";
    std::fprintf(stderr, "%s: %s\n", kProductName, message.c_str());
    std::fflush(stderr);
    APP_LOG("%s", message.c_str());
    std::string title = g_errorInterpreter->getTitle(Zorv::ErrorIds::kConfigurationUnreadable);
    if (title.empty())
        title = Zorv::tr("Ошибка чтения файла конфигурации", "");
    const std::string body = title + "\n" + message;
    trayicon_notify(kProductName, body.c_str(), TrayNotifyError, 10000);
}

namespace {

// The disconnected icon and its tooltip; without an icon the main window
// opens at start. Logged under the caller's name.
int SetDisconnectedTrayIcon(const char* function) {
    if (Zorv::TrayIconPresenter::ShowStartIcon() != 0) {
        GetLog()->LOG_WriteToLog(__FILE__, __LINE__, function, "Error creating tray icons: 1");
        g_GuiContext.visibleArg = true;
        return 1;
    }
    return 0;
}

}  // namespace

int createTrayIcons() {
    return SetDisconnectedTrayIcon(__func__);
}

// --- Frontend and backend ------------------------------------------------------------

int intiFrontend() {
    const int tray = trayicon_init();
    if (tray != 0) {
        APP_LOG("Tray backend unavailable: %d", tray);
        g_GuiContext.visibleArg = true;
    }
    SetDisconnectedTrayIcon(__func__);

    const int files = InitFiles();
    if (files != 0) {
        std::printf("Error initing user files: %i\n", files);
        std::fflush(stdout);
        reportStartupFailure(Zorv::tr("Не удалось инициализировать файлы пользователя", "").c_str(), files);
        return 1;
    }

    LoadConfigUI();

    int certificates = -1;
    try {
        certificates = GetAllCertificatesForClient();
    } catch (const std::exception& e) {
        APP_LOG("Listing the certificates failed: %s", e.what());
        certificates = -1;
    } catch (...) {
        certificates = -1;
    }
    if (certificates != 0) {
        const std::string text =
            "Can't get certificates from store or cfg.ini is corrupted. Error #" + std::to_string(certificates);
        APP_LOG("%s", text.c_str());
        reportStartupFailure(text.c_str(), certificates);
        return 1;
    }

    getDistributiveType();
    return 0;
}

void initBackend() {
    MakeVersionString();
    startLinuxWakeWatch();
    // Lost-service results (-3, -5, -6) are retried inside, a second apart.
    const int result = InitializeWithServiceRetry();
    if (result == 0) {
        Zorv::ConnectionSession::instance().serviceRegistered();
        if (g_GuiContext.connectArg)
            Connect(false, Zorv::AttemptTicket::Fresh());
        return;
    }
    APP_LOG("Backend initialization failed: %d", result);
    Zorv::ConnectionSession::instance().serviceUnreachable();
}

namespace Zorv::App {

void ParseArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        if (std::strcmp(argv[i], "visible") == 0)
            g_GuiContext.visibleArg = true;
        else if (std::strcmp(argv[i], "connect") == 0)
            g_GuiContext.connectArg = true;
    }
}

int LauncherHandOver() {
    LauncherLine("Try to register launcher in service...");
    for (int tries = 1; !RegisterInService(kLauncherKind); ++tries) {
        Zorv::Clock::SleepMs(kLauncherRegisterPauseMs);
        if (tries == kLauncherRegisterTries) {
            LauncherLine("Unable to connecto the service!");
            return kExitOk;
        }
    }
    LauncherLine("OK! Launcher succesfully registered!");

    // Never reset: at most kLauncherCounterLimit - 1 waits in all.
    int counter = 0;
    for (;;) {
        ServiceMessageBuffer request(Request_LauncherActivate);
        const bool sent = IPC_SendToService(request.get());
        UnRegisterInService(kLauncherKind);
        if (!sent) {
            LauncherLine("Can't connect to Service!");
            return kExitNoSettingsOrNoSend;
        }
        if (!NoInstanceRegisteredYet(*request))
            return kExitOk;
        for (;;) {
            if (++counter >= kLauncherCounterLimit) {
                LauncherLine("Running instance did not register in service");
                return kExitOk;
            }
            Zorv::Clock::SleepMs(kLauncherPollMs);
            if (RegisterInService(kLauncherKind))
                break;
        }
    }
}

int Run(int argc, char** argv) {
    ParseArguments(argc, argv);
    if (IsAlwaysStarted() != 0)
        return LauncherHandOver();

    LINUX_TYPE = detectLinux();
    ReadExecutionDir(argc, argv);
    if (::chdir(installDir) != 0) {
        const std::string text = std::string("Error change dir. ") + std::strerror(errno);
        ::syslog(LOG_INFO, "%s (%s())", text.c_str(), "main");
    }

    try {
        g_GuiContext.settings = Zorv::AppSettings::load(std::string(installDir) + "/zorv.settings.conf");
    } catch (const std::exception& e) {
        MAIN_LOG("Cannot load zorv.settings.conf: %s", e.what());
        return kExitNoSettingsOrNoSend;
    }

    // The one controller, registered before the tray frontends start: they,
    // the service link and the connection session reach it through it.
    GuiMain* gui = GuiMain::instance();
    Zorv::RegisterController(gui);
    // The tray icon follows the connection session from here on.
    Zorv::TrayIconPresenter::Start();

    // From here on every return ends the tray first: the process ends by
    // _exit, so no destructor does it. The end does not wait for icons the
    // presenter has not handed over yet: the frontend shows an icon from the
    // event loop, which does not run before loop->run() nor after it has
    // returned, and its shutdown takes the icon away.
    const int frontend = intiFrontend();
    if (frontend != 0) {
        trayicon_shutdown();
        return frontend;
    }

    std::shared_ptr<Zorv::UiLoop> loop = MakeUiLoop(argc, argv);
    gui->setUiLoop(loop);
    gui->setWindowFactory(MakeWindowFactory(*gui));
    gui->setTrayFrontend({&start_linux_tray_frontend, &take_tray_extension_session_notice,
                          &linux_tray_fallback_available, &shutdown_linux_tray_fallback});
    gui->setConnectionCalls({&Connect, &Disconnect});
    const int controller = gui->init();
    if (controller != 0) {
        reportStartupFailure(Zorv::tr("Не удалось инициализировать интерфейс", "").c_str(), controller);
        gui->shutdown();
        trayicon_shutdown();
        return controller;
    }

    std::thread(initBackend).detach();
    std::thread(timerCallback).detach();

    if (loop)
        loop->run();

    gui->shutdown();
    Shutdown();
    trayicon_shutdown();
    MAIN_LOG("Client's app close! Bye!");
    return kExitOk;
}

void EndProcess(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    GetLog()->HoldForExit(kLogSettle);
    ::_exit(code);
}

}  // namespace Zorv::App
