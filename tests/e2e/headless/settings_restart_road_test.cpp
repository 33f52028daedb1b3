// The settings window as a user meets it across a restart: zorvlink_headless started "visible"
// with the real main and settings windows on an X server of the test's own under openbox, the
// fake service behind, a temporary home. The settings window opens from the main window's
// settings button; the language, the appearance and a new server address are set there by
// pointer and keys; after the client quits and starts again, the main window and the settings
// window come back with them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "x_road.h"

namespace {

using namespace zorv_test::headless;

class SettingsRestartRoad : public XRoad {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startOn("main,settings", 1));
        ASSERT_EQ(::mkdir(tree.settings().c_str(), 0700) == 0 || errno == EEXIST, true);
        ASSERT_TRUE(zorv_test::write_file(tree.settings() + "/inteface.conf", "{\"currentSchema\": 0, \"langID\": 0}"));
    }
    // The colour the screen shows at (x, y) of the window `id`: popups are windows of their own.
    std::string screenPixel(const std::string& id, int x, int y) const {
        const std::string path = tree.file("screen.png");
        Shell("import -window root '" + path + "'");
        return Pixel(path, Geometry(id, "Absolute upper-left X:") + x, Geometry(id, "Absolute upper-left Y:") + y);
    }
    // Clicks (x, y) of `id`, then waits until the screen at (wx, wy) of it has changed: the popup
    // the click opens is up.
    void clickAndWait(const std::string& id, int x, int y, int wx, int wy) {
        const std::string before = screenPixel(id, wx, wy);
        clickAt(id, x, y);
        EXPECT_TRUE(Eventually([&] { return screenPixel(id, wx, wy) != before; }, 10000)) << "no popup at " << wx
                                                                                            << "," << wy;
    }
};

TEST_F(SettingsRestartRoad, ASettingChangedInTheWindowSurvivesARestart) {
    std::string settings;
    {
        Process client(tree, {"visible"});
        std::string main;
        ASSERT_TRUE(Eventually([&] { return !(main = mainWindow()).empty() && Viewable(main); }, 30000))
            << client.err();
        // The main window's settings button.
        clickAt(main, 400, 68);
        ASSERT_TRUE(Eventually([&] { return !(settings = XWindow("find 'Настройки'")).empty() && Viewable(settings); },
                               30000))
            << client.err();
        const std::string dark = Pixel(picture(settings, "restart-before"), 10, 300);

        // A server address typed into the address select's add row: the popup opens under the
        // box, its add field under the one row and the separator.
        clickAndWait(settings, 512, 204, 390, 316);
        clickAt(settings, 450, 316);
        Shell("xdotool type --delay 40 10.1.2.3");
        Shell("xdotool key Return");
        ASSERT_TRUE(Eventually([&] { return zorv_test::read_file(tree.settings() + "/cfg.ini").find("167838211") !=
                                            std::string::npos; }, 10000))
            << zorv_test::read_file(tree.settings() + "/cfg.ini");
        Shell("xdotool key Escape");
        // The light appearance, then English from the language select's second row.
        clickAt(settings, 20, 600);
        clickAt(settings, 446, 433);
        ASSERT_TRUE(Eventually([&] { return Pixel(picture(settings, "restart-light"), 10, 300) != dark; }, 10000));
        const std::string light = Pixel(picture(settings, "restart-light"), 10, 300);
        clickAndWait(settings, 512, 352, 390, 444);
        clickAt(settings, 450, 444);
        ASSERT_TRUE(Eventually([&] { return !XWindow("find 'Settings'").empty(); }, 10000)) << client.err();
        client.send("quit");
        EXPECT_EQ(client.exitCode(), 0) << client.err();

        // Started again: English and light from the first window on, the address still chosen.
        Process again(tree, {"visible"});
        ASSERT_TRUE(Eventually([&] { return !(main = mainWindow()).empty() && Viewable(main); }, 30000))
            << again.err();
        clickAt(main, 400, 68);
        ASSERT_TRUE(Eventually([&] { return !(settings = XWindow("find 'Settings'")).empty() && Viewable(settings); },
                               30000))
            << again.err();
        EXPECT_TRUE(Eventually([&] { return Pixel(picture(settings, "restart-after"), 10, 300) == light; }, 10000));
        const std::string stored = zorv_test::read_file(tree.settings() + "/cfg.ini");
        EXPECT_NE(stored.find("167838211"), std::string::npos) << stored;
        const std::string ui = zorv_test::read_file(tree.settings() + "/inteface.conf");
        EXPECT_NE(ui.find("\"langID\": 1"), std::string::npos) << ui;
        again.send("quit");
        EXPECT_EQ(again.exitCode(), 0) << again.err();
    }
}

}  // namespace
