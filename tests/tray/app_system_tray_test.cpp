// The tray icon component of the main markup unit: the tile each state and
// size selects, the tiles themselves, and its tooltip and visibility.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QImage>
#include <QUrl>

#include "app_system_tray.h"
#include "fallback_bus.h"
#include "sni_tray_icon.h"

namespace zorv_test::tray_fallback_bus {
namespace {

using Zorv::UI::AppSystemTray;

// The file name after the last slash of the icon's URL, so the checks do not depend on the folder
// the tiles lie in.
std::string Icon(const AppSystemTray& tray) {
    const QString url = tray.root()->property("icon").toUrl().toString();
    return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1).toStdString();
}

TEST(AppSystemTrayTest, EachStateAndSizeSelectsItsTile) {
    auto tray = AppSystemTray::create();
    EXPECT_EQ(tray->get_icon_size(), 32);
    EXPECT_EQ(tray->get_state(), 0);
    EXPECT_EQ(Icon(*tray), "tile-white-32.png");
    // The tile's colour and frame by state; the size is filled in (16 and 24 as they are, any
    // other size 32).
    const struct {
        int state;
        const char* tile;
    } states[] = {
        {0, "white"},         {1, "black"},         {2, "blue"},          {3, "purple"},       {4, "red"},
        {5, "black"},         {6, "black"},         {10, "white-frame0"}, {12, "white-frame2"}, {14, "white-frame4"},
        {15, "black"},        {20, "black-frame0"}, {22, "black-frame2"}, {25, "black"},
    };
    // 20 stands for the sizes without tiles of their own, which take the 32-pixel image. One tray
    // goes through all the rows, so each selection also has to replace the one before it.
    for (int size : {16, 20, 24, 32}) {
        for (const auto& row : states) {
            SCOPED_TRACE(testing::Message() << "size " << size << " state " << row.state);
            tray->set_icon_size(size);
            tray->set_state(Zorv::UI::TrayIconId::Value(row.state));
            int pixels = size == 16 || size == 24 ? size : 32;
            if (row.state == 2 && pixels == 24)
                pixels = 32;  // the blue tile has no 24-pixel image
            EXPECT_EQ(Icon(*tray), std::string("tile-") + row.tile + "-" + std::to_string(pixels) + ".png");
        }
    }
    tray.reset();
    // The name may leave the bus a little after the tray is destroyed, so the loop is pumped until
    // it has. This also leaves the bus empty for the next test.
    EXPECT_TRUE(PumpUntil([] { return ItemNames().empty(); }));
}

TEST(AppSystemTrayTest, FrameZeroIsTheTileAtThirtyPercentAndTheFramesFillUpward) {
    for (int size : {16, 24, 32}) {
        SCOPED_TRACE(size);
        const QString base = QStringLiteral(":/zorv/tiles/tile-%1-frame%2-%3.png");
        // The column lies near the left edge, away from the mark in the middle. The rows lie an
        // eighth of the size in from the top and bottom: 2 and 13 for 16 pixels, 3 and 20 for 24,
        // 4 and 27 for 32.
        const int x = 1, top = size / 8, bottom = size - size / 8 - 1;
        for (const char* colour : {"white", "black"}) {
            const QImage frame0(base.arg(QLatin1String(colour)).arg(0).arg(size));
            ASSERT_FALSE(frame0.isNull());
            // Thirty percent of the full alpha 255 is 76.5, stored as 76.
            EXPECT_EQ(qAlpha(frame0.pixel(x, size / 2)), 76);
            const QImage frame2(base.arg(QLatin1String(colour)).arg(2).arg(size));
            // Frame 2 is partly filled: its top row still has the faint alpha of frame 0, while
            // its bottom row is already opaque.
            EXPECT_EQ(qAlpha(frame2.pixel(x, top)), 76);
            EXPECT_EQ(qAlpha(frame2.pixel(x, bottom)), 255);
            const QImage frame4(base.arg(QLatin1String(colour)).arg(4).arg(size));
            // In frame 4 the fill has reached the top row as well.
            EXPECT_EQ(qAlpha(frame4.pixel(x, top)), 255);
            // The mark is cut out of the tile.
            EXPECT_EQ(qAlpha(frame4.pixel(size / 2, size / 2)), 0);
        }
    }
}

TEST(AppSystemTrayTest, TooltipAndVisibility) {
    auto tray = AppSystemTray::create();
    auto* icon = qobject_cast<Zorv::UI::SniTrayIcon*>(tray->root());
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->visible()) << "it starts visible";
    // The component brings a menu of its own, but with no rows in it.
    EXPECT_TRUE(icon->menu() && icon->menu()->rowList().isEmpty());
    tray->set_tooltip_text("Zorvlink");
    EXPECT_EQ(icon->tooltip(), "Zorvlink");
    tray->hide();
    EXPECT_FALSE(icon->visible());
    // Hiding takes the name off the bus before the call returns, so nothing is pumped here.
    EXPECT_TRUE(ItemNames().empty());
    tray->show();
    EXPECT_TRUE(icon->visible());
    tray.reset();
    EXPECT_TRUE(PumpUntil([] { return ItemNames().empty(); }));
}

}  // namespace
}  // namespace zorv_test::tray_fallback_bus
