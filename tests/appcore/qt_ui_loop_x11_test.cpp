// Under an X server of its own (Xvfb), a window made after the UI loop named
// the application carries the class "zorvlink" in WM_CLASS, as xprop reads it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QWindow>

#include "zorv_windows/qt_ui_loop.h"

namespace {

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out;
}

}  // namespace

TEST(QtUiLoopX11, AWindowMadeAfterTheNamingHasTheClassZorvlink) {
    Zorv::UI::QtUiLoop loop;
    loop.setAppId("zorvlink");
    QWindow window;
    window.resize(120, 80);
    window.show();
    loop.post([&loop] { loop.quit(); });
    loop.run();
    const std::string property = Output("xprop -id " + std::to_string(window.winId()) + " WM_CLASS");
    // WM_CLASS(STRING) = "<instance>", "<class>"
    const size_t comma = property.rfind(", ");
    ASSERT_NE(comma, std::string::npos) << property;
    EXPECT_EQ(property.substr(comma + 2), "\"zorvlink\"\n") << property;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Xvfb picks a free display and writes its number to the pipe.
    int fds[2];
    if (pipe(fds) != 0)
        return 2;
    const pid_t server = fork();
    if (server == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(fds[0]);
    if (server < 0 || display.empty()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int result;
    {
        QGuiApplication application(argc, argv);
        QGuiApplication::setQuitOnLastWindowClosed(false);
        result = RUN_ALL_TESTS();
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return result;
}
