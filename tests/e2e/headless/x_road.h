// What the roads with real windows of zorvlink_headless on an X server of the
// test's own read and do from outside: shell commands, the X requests of
// x_window.py, xwininfo's report of a window, clicks, pictures and their
// colours, and the fake service's records of the client's requests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fake_service.h"
#include "headless_run.h"
#include "test_support.h"
#include "x_server.h"

namespace zorv_test::headless {

inline std::string Shell(const std::string& command) {
    return zorv_test::command_output(command + " 2>/dev/null");
}

// x_window.py with `arguments`, its answer without the trailing blanks.
inline std::string XWindow(const std::string& arguments) {
    std::string out = Shell(std::string(ZORV_PYTHON) + " " + ZORV_X_WINDOW_SCRIPT + " " + arguments);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The number after `label` in xwininfo's report of the window, or -1.
inline int Geometry(const std::string& id, const std::string& label) {
    const std::string info = Shell("xwininfo -id " + id);
    const size_t at = info.find(label);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
}

inline bool Viewable(const std::string& id) {
    return Shell("xwininfo -id " + id).find("IsViewable") != std::string::npos;
}

// "#rrggbb" within `tolerance` of (r, g, b) in each channel.
inline bool Near(const std::string& colour, int r, int g, int b, int tolerance) {
    if (colour.size() != 7)
        return false;
    const long value = std::strtol(colour.c_str() + 1, nullptr, 16);
    return std::abs(int(value >> 16 & 0xFF) - r) <= tolerance && std::abs(int(value >> 8 & 0xFF) - g) <= tolerance &&
           std::abs(int(value & 0xFF) - b) <= tolerance;
}

// The colours of a picture's pixels in a rectangle (physical pixels), as "#rrggbb" each, read from
// ImageMagick's text form of the picture.
inline std::vector<std::string> Pixels(const std::string& picture, int x, int y, int width, int height) {
    const std::string text = Shell("convert '" + picture + "' -crop " + std::to_string(width) + "x" +
                                   std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                   " +repage txt:-");
    // One line a pixel ("x,y: (r,g,b)  #RRGGBB  srgb(...)") after a header line that starts with '#'.
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find('#');
        if (at != std::string::npos && at > 0)
            out.push_back(line.substr(at, 7));
    }
    return out;
}

// One pixel's colour of a picture, "" when it cannot be read.
inline std::string Pixel(const std::string& picture, int x, int y) {
    const std::vector<std::string> one = Pixels(picture, x, y, 1, 1);
    return one.empty() ? std::string() : one.front();
}

// The client's requests of `code` on its own sockets (not the service's link).
inline size_t Requests(const zorv_test::FakeService& service, int code) {
    size_t n = 0;
    for (const auto& r : service.records("in", ""))
        if (r["socket"] != "srv_cl" && r["decoded"]["code"] == code)
            ++n;
    return n;
}

// The reasons of the client's disconnect requests (6), in order.
inline std::vector<std::string> DisconnectReasons(const zorv_test::FakeService& service) {
    std::vector<std::string> out;
    for (const auto& r : service.records("in", ""))
        if (r["socket"] != "srv_cl" && r["decoded"]["code"] == 6)
            out.push_back(r["decoded"].value("reason", ""));
    return out;
}

// Every request the service received, as "<socket>:<code> ".
inline std::string Codes(const zorv_test::FakeService& service) {
    std::string out;
    for (const auto& r : service.records("in", ""))
        out += r["socket"].get<std::string>() + ":" + std::to_string(r["decoded"]["code"].get<int>()) + " ";
    return out;
}

// A road on an X server of its own (1280 x 1024) under openbox: the client's
// tree and the fake service, with the windows named in `windows` real.
class XRoad : public ::testing::Test {
protected:
    void startOn(const std::string& windows, int scale) {
        ASSERT_TRUE(server.running()) << "Xvfb or openbox did not start";
        ASSERT_TRUE(tree.ok()) << "libnss-wrapper is missing";
        ASSERT_TRUE(service.started());
        tree.env["ZORV_TEST_SOCKET_DIR"] = service.socketDir();
        tree.env["ZORV_TEST_REAL_WINDOWS"] = windows;
        tree.env["QT_QPA_PLATFORM"] = "xcb";
        tree.env["QT_QUICK_BACKEND"] = "software";
        tree.env["QT_SCALE_FACTOR"] = std::to_string(scale);
    }

    // The main window, by its title in either language; "" while there is none.
    std::string mainWindow() const {
        const std::string id = XWindow("find 'Зорвлинк'");
        return id.empty() ? XWindow("find 'Zorvlink'") : id;
    }
    // The screenshot folder, the tree's own folder without one.
    std::string shots() const {
        const char* dir = std::getenv("ZORV_SCREENSHOT_DIR");
        return dir ? dir : tree.dir().path();
    }
    // A picture of the window `id` kept in the screenshot folder as "<name>.png", made first in a
    // fresh tree; its path.
    std::string picture(const std::string& id, const std::string& name) const {
        std::filesystem::create_directories(shots());
        const std::string path = shots() + "/" + name + ".png";
        Shell("import -window " + id + " '" + path + "'");
        return path;
    }
    // A click through the X server at (x, y) of the window `id`.
    void clickAt(const std::string& id, int x, int y) {
        Shell("xdotool mousemove " + std::to_string(Geometry(id, "Absolute upper-left X:") + x) + " " +
              std::to_string(Geometry(id, "Absolute upper-left Y:") + y) + " click 1");
    }

    zorv_test::XServer server{{"-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"}, true};
    Tree tree;
    zorv_test::FakeService service;
};

}  // namespace zorv_test::headless
