// The session notice: once per shell instance that has not loaded the freshly
// installed extension, recorded by an empty marker file in the user's runtime
// folder. The program watches the marker's open flags through an open() of
// its own that forwards to the system call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "gui_main.h"
#include "trayicon/trayicon_linux.h"
#include "trayicon/trayicon_linux_link.h"
#include "tray_scenario.h"

namespace {
std::atomic<int> markerFlags{-1};
}

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    if (std::strstr(path, "zorvlink-gnome-tray-notice.") != nullptr)
        markerFlags = flags;
    return int(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace {

using Zorv::DBUS::Connection;
using zorv_test::tray_extension::ShellExtensions;
using zorv_test::tray_link::Scene;

// A shell that has not loaded the extension: the enable command fails, the
// metadata is installed and the shell answers an empty dictionary. Returns
// the marker's path.
std::string SetUpUnloadedShell(Scene& scene, std::unique_ptr<ShellExtensions>& shell) {
    scene.tool.setExit(1);
    scene.installMetadata();
    shell = std::make_unique<ShellExtensions>(scene.dir.file("shell-calls.log"), R"({"info": {}})");
    EXPECT_TRUE(shell->started());
    return scene.userRuntimeDir() + "/zorvlink-gnome-tray-notice." + shell->uniqueName();
}

TEST(TrayNotice, OncePerShellInstanceWithAMarkerOnlyTheUserMayTouch) {
    const struct Row {
        const char* name;
        std::function<void(Scene&, const std::string& marker)> prepare;
        std::vector<bool> answers;  // of the starts, one after another
        bool markerAfter;
    } rows[] = {
        {"first start: a notice, then never again", [](Scene&, const std::string&) {}, {true, false}, true},
        {"marker present: no notice",
         [](Scene&, const std::string& marker) { ASSERT_TRUE(zorv_test::write_file(marker, "")); },
         {false},
         true},
        {"no runtime folder: a notice at every start",
         [](Scene& scene, const std::string&) { ASSERT_EQ(::rmdir(scene.userRuntimeDir().c_str()), 0); },
         {true, true},
         false},
        {"a marker that is a link to elsewhere is not followed",
         [](Scene& scene, const std::string& marker) {
             ASSERT_EQ(::symlink(scene.dir.file("elsewhere").c_str(), marker.c_str()), 0);
         },
         {false},
         false},
        {"the extension holding the icon: no notice",
         [](Scene& scene, const std::string&) { scene.startExtension(); },
         {false},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TRAY_SCENARIO([&](Scene& scene) {
            std::unique_ptr<ShellExtensions> shell;
            const std::string marker = SetUpUnloadedShell(scene, shell);
            row.prepare(scene, marker);
            ASSERT_EQ(trayicon_init(), 0);
            EXPECT_FALSE(Connection::unregistered_shell_owner_.empty());
            std::vector<bool> answers;
            for (size_t start = 0; start < row.answers.size(); ++start)
                answers.push_back(take_tray_extension_session_notice());
            EXPECT_EQ(answers, row.answers);
            struct stat info {};
            const bool present = ::lstat(marker.c_str(), &info) == 0 && S_ISREG(info.st_mode);
            EXPECT_EQ(present, row.markerAfter);
            if (row.markerAfter && row.answers.front()) {
                EXPECT_EQ(info.st_mode & 07777, 0600u);
                EXPECT_EQ(info.st_size, 0);
            }
            EXPECT_FALSE(zorv_test::exists(scene.dir.file("elsewhere")));
            // Every row but the one with the extension holding the icon
            // reaches the marker.
            EXPECT_EQ(markerFlags.load() != -1, std::string(row.name).find("holding") == std::string::npos);
            if (markerFlags.load() != -1) {
                EXPECT_EQ(markerFlags.load() & O_ACCMODE, O_WRONLY);
                for (const int flag : {O_CREAT, O_EXCL, O_NOFOLLOW, O_CLOEXEC})
                    EXPECT_NE(markerFlags.load() & flag, 0) << flag;
            }
        });
    }
}

// An owner name outside the unique-name characters never reaches a path.
TEST(TrayNotice, AnOwnerNameThatIsNoUniqueNameCreatesNothing) {
    TRAY_SCENARIO([](Scene& scene) {
        ASSERT_EQ(trayicon_init(), 0);
        ASSERT_EQ(::mkdir(scene.dir.file("run-user/x").c_str(), 0700), 0);
        for (const char* owner : {":1.5/../../x/escaped", "../x/escaped", ":1.5\n"}) {
            SCOPED_TRACE(owner);
            {
                std::lock_guard<std::mutex> lock(Connection::shell_owner_mutex_);
                Connection::unregistered_shell_owner_ = owner;
            }
            EXPECT_FALSE(take_tray_extension_session_notice());
        }
        EXPECT_EQ(markerFlags.load(), -1);
        EXPECT_EQ(zorv_test::command_output("find '" + scene.dir.path() + "/run-user' -type f | wc -l"), "0\n");
    });
}

// Start-up shows the notice in the main window, worded by whether a watcher
// can show the fallback icon meanwhile.
TEST(TrayNotice, StartUpShowsTheNoticeInTheMainWindow) {
    for (const bool watcher : {true, false}) {
        SCOPED_TRACE(watcher);
        TRAY_SCENARIO([&](Scene& scene) {
            std::unique_ptr<ShellExtensions> shell;
            SetUpUnloadedShell(scene, shell);
            if (watcher) {
                ASSERT_TRUE(scene.peer.own("org.kde.StatusNotifierWatcher"));
            }
            ASSERT_EQ(trayicon_init(), 0);
            GuiMain::instance()->setTrayFrontend({&start_linux_tray_frontend, &take_tray_extension_session_notice,
                                                  &linux_tray_fallback_available, &shutdown_linux_tray_fallback});
            ASSERT_EQ(GuiMain::instance()->init(), 0);
            scene.loop->drain();
            const std::string text =
                watcher ? "До нового входа в сеанс GNOME используется системное меню значка Зорвлинка. После нового "
                          "входа будет доступно меню приложения."
                        : "Значок Зорвлинка появится после нового входа в сеанс GNOME. До этого используйте главное "
                          "окно приложения.";
            EXPECT_EQ(scene.journal->count("main.showMessage(" + text + ")"), 1);
            GuiMain::instance()->shutdown();
        });
    }
}

}  // namespace
