// The connect button: its states, geometry, shapes (against an independent generator), glows,
// pixels, pointer, keys and accessibility.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>

#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/app_globals.h"
#include "views/connect_button_paths.h"
#include "views/connect_glow.h"
#include "views/theme.h"

using ui_test::theme;

namespace {

TEST(ConnectButtonPaths, EqualAnIndependentGeneratorByteForByte) {
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(ZORV_CONNECT_PATHS_SCRIPT)});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList lines =
        QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    const struct {
        const QString& path;
        int length;
        const char* begins;
    } cases[] = {
        {Zorv::UI::disc_circle_path(), 4711,
         "M 192.0048 96 L 191.9759 93.6439 L 191.8892 91.2893"},
        {Zorv::UI::inner_circle_path(), 4675,
         "M 152.0038 76 L 151.9809 74.1348 L 151.9123 72.2707"},
        {Zorv::UI::connected_ring_path(), 9421,
         "M 192.0048 96 L 191.9759 93.6439 L 191.8892 91.2893"},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cases[i].path, lines[i]) << i;
        EXPECT_EQ(cases[i].path.size(), cases[i].length) << i;
        EXPECT_TRUE(cases[i].path.startsWith(QLatin1String(cases[i].begins))) << i;
        EXPECT_TRUE(cases[i].path.endsWith(QLatin1String(" Z"))) << i;
    }
    EXPECT_TRUE(Zorv::UI::connected_ring_path().startsWith(Zorv::UI::disc_circle_path() +
                                                          " M 188.0046 96 L 187.9769 98.2579 L "
                                                          "187.8938 100.5145"));
    // The polygon reaches just outside the view box.
    EXPECT_TRUE(Zorv::UI::disc_circle_path().contains(" L -0.0048 96 "));
    EXPECT_TRUE(Zorv::UI::disc_circle_path().contains(" L 96 -0.0048 "));
}

TEST(ConnectButtonPaths, ArcCommands) {
    const struct {
        double progress;
        double side;
        bool large;
    } cases[] = {{0.2, 192, false}, {0.5, 192, false}, {0.7, 192, true},
                 {0.2, 384, false}, {0.5, 384, false}, {0.7, 384, true}};
    for (const auto& c : cases) {
        const QStringList parts = Zorv::UI::progress_arc_path(c.progress, c.side).split(' ');
        const double r = 94 * c.side / 192;
        const double theta = 2 * std::numbers::pi * c.progress;
        const QString s = Zorv::UI::path_number(c.side);
        const QString h = Zorv::UI::path_number(c.side / 2);
        const QStringList expected = {
            "M", "0", "0", "L", "0", "0", "M", s, s, "L", s, s, "M", h,
            Zorv::UI::path_number(c.side / 2 - r), "A", Zorv::UI::path_number(r),
            Zorv::UI::path_number(r), "0", c.large ? "1" : "0", "1",
            Zorv::UI::path_number(c.side / 2 + r * std::sin(theta)),
            Zorv::UI::path_number(c.side / 2 - r * std::cos(theta))};
        EXPECT_EQ(parts, expected) << c.progress << " " << c.side;
    }
    // At 0.5 the arc ends at the bottom of the circle; 0.2 on the right above the centre, 0.7 on
    // the left below it.
    EXPECT_TRUE(Zorv::UI::progress_arc_path(0.5, 192).endsWith(" A 94 94 0 0 1 96 190"));
    EXPECT_TRUE(Zorv::UI::progress_arc_path(0.2, 192).endsWith(" A 94 94 0 0 1 185.3993 66.9524"));
    EXPECT_TRUE(Zorv::UI::progress_arc_path(0.5, 384).startsWith("M 0 0 L 0 0 M 384 384 L 384 384 "
                                                                 "M 192 4 A 188 188 0 0 1 192 380"));
    EXPECT_TRUE(Zorv::UI::progress_arc_path(0.7, 192).contains(" 0 1 1 "));
}

}  // namespace
