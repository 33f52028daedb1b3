/*
 * Builds the world a tray-link test runs in and gives each test body a process of its own.
 * RunIsolated forks, and the child constructs a Scene, runs the body on it, destroys it and
 * reports through its exit status whether new test failures appeared. Constructing the Scene
 * points the process-wide link settings, log, controller and UI loop at its own folder and
 * recording objects, so it has to come before the link is set up. The log readers parse the client
 * log file afresh on each call, so they see what has been written up to then.
 */
#include "connection_calls.h"
#include "tray_scenario.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/zorv_log.h"
#include "gui_main.h"
#include "trayicon/trayicon_linux.h"
#include "trayicon/trayicon_linux_link.h"

namespace zorv_test::tray_link {

Scene::Scene() : tool(dir.path()) {
    Zorv::DBUS::LinkSettings& settings = Zorv::DBUS::Settings();
    settings.extension_uuid = "zorvlink-tray@zorvane.ru";
    settings.extensions_dir = dir.file("extensions") + "/";
    settings.runtime_dir = dir.file("run-user") + "/";
    ::mkdir(dir.file("run-user").c_str(), 0755);
    ::mkdir(userRuntimeDir().c_str(), 0700);
    GetLog()->CreateLogFileInDir(dir.path().c_str(), "ClientLog.csv");
    loop = std::make_shared<windows::TestUiLoop>();
    journal = std::make_shared<windows::WindowJournal>();
    // As the composition root does: the tray frontends reach the controller it registers.
    Zorv::RegisterController(GuiMain::instance());
    GuiMain::instance()->setConnectionCalls(zorv_test::ConnectionCalls());
    GuiMain::instance()->setUiLoop(loop);
    windows = windows::FakeWindowFactory::install(*GuiMain::instance(), journal);
    tray_fallback::Reset();
}

// This body runs before the members are destroyed, so the link shuts down while the loop, journal
// and folder still exist. Dropping the queue comes second to cover closures posted during the
// shutdown too.
Scene::~Scene() {
    trayicon_shutdown();
    loop->dropAll();
}

tray_extension::TrayExtension& Scene::startExtension(const std::string& parameters) {
    extension = std::make_unique<tray_extension::TrayExtension>(dir.file("extension-calls.log"), parameters);
    EXPECT_TRUE(extension->started());
    return *extension;
}

void Scene::installMetadata() {
    const std::string folder = dir.file("extensions");
    ::mkdir(folder.c_str(), 0755);
    ::mkdir((folder + "/zorvlink-tray@zorvane.ru").c_str(), 0755);
    EXPECT_TRUE(write_file(folder + "/zorvlink-tray@zorvane.ru/metadata.json", R"({"uuid": "zorvlink-tray@zorvane.ru"})"));
}

std::string Scene::userRuntimeDir() const {
    return dir.file("run-user") + "/" + std::to_string(::getuid());
}

std::vector<std::pair<std::string, std::string>> Scene::logRows() const {
    // date; time; file:line; function; p<pid>; message
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream in(read_file(dir.file("ClientLog.csv")));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        size_t start = 0;
        // Only the first five separators split the line, so a message may itself contain "; ". For
        // "d; t; a.cpp:7; init; p42; x; y" the row is ("init", "x; y"). Lines with fewer fields,
        // or whose fifth does not begin with p, are skipped.
        for (int i = 0; i < 5; ++i) {
            const size_t end = line.find("; ", start);
            if (end == std::string::npos)
                break;
            fields.push_back(line.substr(start, end - start));
            start = end + 2;
        }
        if (fields.size() == 5 && fields[4].rfind('p', 0) == 0)
            rows.emplace_back(fields[3], line.substr(start));
    }
    return rows;
}

bool Scene::logged(const std::string& function, const std::string& message) const {
    return countLogged(function, message) > 0;
}

size_t Scene::countLogged(const std::string& function, const std::string& message) const {
    size_t count = 0;
    for (const auto& row : logRows())
        count += row.first == function && row.second == message ? 1 : 0;
    return count;
}

std::string Scene::loggedStartingWith(const std::string& function, const std::string& prefix) const {
    for (const auto& row : logRows())
        if (row.first == function && row.second.rfind(prefix, 0) == 0)
            return row.second;
    return "";
}

bool Scene::awaitPosted(size_t count, int timeoutMs) const {
    return Eventually([&] { return loop->pending() >= count; }, timeoutMs);
}

int ThreadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

namespace {

// Failed parts of the running test so far.
int Failures() {
    // Valid only while a test is running, since current_test_info() is null otherwise.
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        failed += result->GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
}

}  // namespace

bool RunIsolated(const std::function<void(Scene&)>& body, const std::function<void()>& before) {
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The parent's earlier failures come along; only new ones count.
        const int inherited = Failures();
        if (before)
            before();
        {
            // The inner scope ends the Scene before failures are counted, so those raised during
            // its teardown count as well; _exit would not run its destructor.
            Scene scene;
            body(scene);
        }
        // _exit does not flush stdio, so the child's failure messages could be lost without this.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(Failures() > inherited ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal, such as a crash, counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zorv_test::tray_link
