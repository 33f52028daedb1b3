// An X server of the test's own: Xvfb on a display number it picks itself
// (-displayfd), with the test's arguments, and openbox managing its windows
// when asked. DISPLAY names it while the fixture lives; the fixture ends both
// programs.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace zorv_test {

class XServer {
public:
    // `arguments` go to Xvfb as they are (e.g. "-screen", "0", "3840x1200x24",
    // "-nolisten", "tcp", "-noreset"). With windowManager, openbox runs too and
    // is managing the screen before the constructor returns.
    explicit XServer(std::vector<std::string> arguments, bool windowManager = false);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Whether the server (and the window manager, when asked for) came up.
    bool running() const { return running_; }
    // ":<number>".
    const std::string& display() const { return display_; }

private:
    void stop(pid_t& pid);

    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    bool running_ = false;
    std::string display_;
    std::unique_ptr<ScopedEnv> displayVariable_;
};

}  // namespace zorv_test
