// What zorvlink_headless links beside the client's start-up: the UI loop (the
// toolkit's, offscreen, where the UI is built; else the headless loop) and the
// recording windows of tests/fakes, set up from the environment before main
// runs:
//   ZORV_TEST_SOCKET_DIR      the service's socket folder (default: the link's)
//   ZORV_TEST_SERVICE_UID     the user id the service must run as
//   ZORV_TEST_TRAY_INIT       the answer of trayicon_init (0)
//   ZORV_TEST_TRAY_ICON       the answer of set_tray_icon (0)
//   ZORV_TEST_SECOND_FACTOR   "accept": prompts are answered with
//                             ZORV_TEST_LOGIN and ZORV_TEST_SECRET;
//                             "controller": the same, by a user of the
//                             client's prompt controller on the recording
//                             host view
//   ZORV_WINDOW_JOURNAL, ZORV_TRAY_JOURNAL   JSON-lines journals of the
//                             window and tray calls
// A line "quit" on standard input ends the event loop, as the tray menu's exit
// does in the client.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "fake_tray.h"
#include "fake_windows.h"
#include "gui_app.h"
#include "utils/utl_ipc_af_client.h"

#ifdef ZORV_HEADLESS_QT
#include <QGuiApplication>

#include "zorv_windows/qt_ui_loop.h"
#endif

namespace {

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

struct Environment {
    Environment() {
        if (const char* dir = Env("ZORV_TEST_SOCKET_DIR"))
            IPC_SetSocketDir(dir);
        if (const char* uid = Env("ZORV_TEST_SERVICE_UID"))
            IPC_SetServiceUid(static_cast<uid_t>(std::strtoul(uid, nullptr, 10)));
        if (const char* answer = Env("ZORV_TEST_TRAY_INIT"))
            zorv_test::tray::SetInitAnswer(std::atoi(answer));
        if (const char* answer = Env("ZORV_TEST_TRAY_ICON"))
            zorv_test::tray::SetIconAnswer(std::atoi(answer));
    }
};
const Environment environment;

}  // namespace

namespace Zorv::App {

std::shared_ptr<Zorv::UiLoop> MakeUiLoop(int& argc, char** argv) {
#ifdef ZORV_HEADLESS_QT
    // Lives as long as the process.
    new QGuiApplication(argc, argv);
    std::shared_ptr<Zorv::UiLoop> loop = std::make_shared<Zorv::UI::QtUiLoop>();
#else
    (void)argc;
    (void)argv;
    std::shared_ptr<Zorv::UiLoop> loop = std::make_shared<Zorv::HeadlessUiLoop>();
#endif
    std::thread([loop] {
        for (std::string line; std::getline(std::cin, line);)
            if (line == "quit")
                loop->quit();
    }).detach();
    return loop;
}

std::unique_ptr<Zorv::WindowFactory> MakeWindowFactory(GuiMain& owner) {
    auto factory = std::make_unique<zorv_test::windows::FakeWindowFactory>(
        owner, std::make_shared<zorv_test::windows::WindowJournal>());
    const char* mode = Env("ZORV_TEST_SECOND_FACTOR");
    if (mode != nullptr && (std::string(mode) == "accept" || std::string(mode) == "controller")) {
        factory->state()->hostController = std::string(mode) == "controller";
        auto answer = factory->state()->answer;
        answer->mode = zorv_test::windows::SecondFactorAnswer::Accept;
        if (const char* login = Env("ZORV_TEST_LOGIN"))
            answer->login = login;
        if (const char* secret = Env("ZORV_TEST_SECRET"))
            answer->secret = secret;
    }
    return factory;
}

}  // namespace Zorv::App
