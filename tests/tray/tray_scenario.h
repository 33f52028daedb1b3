// A tray-link scenario: the link is made once per process and lives until the
// process ends, so each scenario (and each row of a table of them) runs in a
// child process of its own, on the session bus of the test program (which
// runs under dbus-run-session). The child has a fresh folder with the client
// log, link settings that point into it, the gnome-extensions stand-in first
// on PATH, and GuiMain::instance() on a UI loop the test runs by hand with
// the recording windows. Failures inside the child are reported there and
// fail the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_tray_fallback.h"
#include "fake_windows.h"
#include "test_support.h"
#include "test_ui_loop.h"
#include "tray_extension.h"
#include "window_journal.h"

namespace zorv_test::tray_link {

// What a scenario's body works with.
struct Scene {
    Scene();
    ~Scene();

    TempDir dir;
    std::shared_ptr<windows::TestUiLoop> loop;
    std::shared_ptr<windows::WindowJournal> journal;
    std::shared_ptr<windows::FakeWindowState> windows;
    tray_extension::ExtensionTool tool;
    tray_extension::BusPeer peer;

    // The tray extension's stand-in, started with those parameters (its
    // call log in the folder).
    tray_extension::TrayExtension& startExtension(const std::string& parameters = "{}");
    std::unique_ptr<tray_extension::TrayExtension> extension;
    // The installed extension's metadata file.
    void installMetadata();
    // The runtime folder of this user under the settings' runtime folder.
    std::string userRuntimeDir() const;

    // The client log's (function, message) pairs, in order.
    std::vector<std::pair<std::string, std::string>> logRows() const;
    bool logged(const std::string& function, const std::string& message) const;
    size_t countLogged(const std::string& function, const std::string& message) const;
    // A logged message of `function` that begins with `prefix` ("" when none).
    std::string loggedStartingWith(const std::string& function, const std::string& prefix) const;

    // Waits in real time until at least `count` closures are queued.
    bool awaitPosted(size_t count = 1, int timeoutMs = 10000) const;
};

// Runs `body` in a child process; true when it ended without failures. The
// child runs `before` first, before anything there uses the bus.
bool RunIsolated(const std::function<void(Scene&)>& body, const std::function<void()>& before = {});

using tray_extension::Eventually;

// The number of threads of this process.
int ThreadCount();

}  // namespace zorv_test::tray_link

// The body runs in a child process of its own.
#define TRAY_SCENARIO(...) EXPECT_TRUE(::zorv_test::tray_link::RunIsolated(__VA_ARGS__))
