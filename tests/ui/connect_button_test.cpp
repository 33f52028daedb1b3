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

// The script prints one path per line, and the test compares whole strings, so a change in number
// formatting or spacing fails just as a wrong coordinate does. The lengths and opening points are
// also written out here, which catches a change made to both generators alike.
TEST(ConnectButtonPaths, EqualAnIndependentGeneratorByteForByte) {
    QProcess python;
    python.start(QStringLiteral(ZORV_PYTHON), {QStringLiteral(ZORV_CONNECT_PATHS_SCRIPT)});
    // A script that cannot start or runs longer than 30 seconds gives false here and ends the test
    // before its exit code is read.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Skipping empty parts drops the piece after the final newline, so three printed lines give
    // exactly three entries.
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
        // The same index picks the case and the output line, so the script must print disc circle,
        // inner circle and ring in the order of the table.
        EXPECT_EQ(cases[i].path, lines[i]) << i;
        EXPECT_EQ(cases[i].path.size(), cases[i].length) << i;
        EXPECT_TRUE(cases[i].path.startsWith(QLatin1String(cases[i].begins))) << i;
        EXPECT_TRUE(cases[i].path.endsWith(QLatin1String(" Z"))) << i;
    }
    // The ring is the disc's whole outline followed by a second closed outline that starts at
    // 188.0046, about 92 from the centre at 96. The band between the two is therefore about 4
    // wide, with its middle at radius 94.
    EXPECT_TRUE(Zorv::UI::connected_ring_path().startsWith(Zorv::UI::disc_circle_path() +
                                                          " M 188.0046 96 L 187.9769 98.2579 L "
                                                          "187.8938 100.5145"));
    // The polygon reaches just outside the view box.
    EXPECT_TRUE(Zorv::UI::disc_circle_path().contains(" L -0.0048 96 "));
    EXPECT_TRUE(Zorv::UI::disc_circle_path().contains(" L 96 -0.0048 "));
}

// Rebuilds the expected command list from the circle's formula and compares it token by token,
// then pins a few finished strings so that a mistake shared with path_number still shows.
TEST(ConnectButtonPaths, ArcCommands) {
    const struct {
        double progress;
        double side;
        bool large;
    } cases[] = {{0.2, 192, false}, {0.5, 192, false}, {0.7, 192, true},
                 {0.2, 384, false}, {0.5, 384, false}, {0.7, 384, true}};
    for (const auto& c : cases) {
        const QStringList parts = Zorv::UI::progress_arc_path(c.progress, c.side).split(' ');
        // The radius is 94 for a side of 192 and grows with the side: 384 gives 188.
        const double r = 94 * c.side / 192;
        // The angle runs clockwise from the top of the circle, which is why x below uses the sine
        // and y subtracts the cosine.
        const double theta = 2 * std::numbers::pi * c.progress;
        const QString s = Zorv::UI::path_number(c.side);
        const QString h = Zorv::UI::path_number(c.side / 2);
        // The path opens with zero-length lines at (0, 0) and (s, s), so its bounds cover the
        // whole square whatever the arc's length. The flag before the final "1" is the large-arc
        // flag: 0 up to and including half a turn, 1 beyond it. Without it, a progress of 0.7
        // would be drawn as the short way round.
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
    // A progress of 0.2 is 72 degrees: x = 96 + 94 x 0.9511 = 185.3993 and y = 96 - 94 x 0.3090 =
    // 66.9524.
    EXPECT_TRUE(Zorv::UI::progress_arc_path(0.2, 192).endsWith(" A 94 94 0 0 1 185.3993 66.9524"));
    EXPECT_TRUE(Zorv::UI::progress_arc_path(0.5, 384).startsWith("M 0 0 L 0 0 M 384 384 L 384 384 "
                                                                 "M 192 4 A 188 188 0 0 1 192 380"));
    EXPECT_TRUE(Zorv::UI::progress_arc_path(0.7, 192).contains(" 0 1 1 "));
}

// Expected alpha of a glow at `distance` logical pixels from its centre: linear between stops.
double glow_alpha(const Zorv::UI::GlowVariant& glow, double distance) {
    // The alpha table may be shorter than the number of stops; the stops past its end count as
    // transparent.
    auto alpha = [&](int stop) {
        return stop < int(glow.alphas.size()) ? double(glow.alphas[stop]) : 0.0;
    };
    // Stop 0 sits at the centre and stop k at stop_offset + k, so stops from 1 on are one pixel
    // apart. For the dark, unconnected outer glow the offset is 94.5, which puts stop 1 at 95.5
    // and stop 2 at 96.5.
    auto radius = [&](int stop) { return stop == 0 ? 0.0 : glow.stop_offset + stop; };
    // Radii grow with k, so the first one that reaches the distance closes the right segment and t
    // stays between 0 and 1. A distance exactly on a stop gives t = 1, which is that stop's own
    // alpha.
    for (int k = 1; k < glow.stops; ++k) {
        if (distance <= radius(k)) {
            const double t = (distance - radius(k - 1)) / (radius(k) - radius(k - 1));
            return alpha(k - 1) + t * (alpha(k) - alpha(k - 1));
        }
    }
    // Past the last stop the final alpha holds, as it does in a padded gradient.
    return alpha(glow.stops - 1);
}

// Whether a painted alpha matches the table at `distance`, within 2. Qt looks gradient colours up
// in a table of 1024 entries over the gradient's radius (256 px), so the distance it uses may be
// off by up to an eighth of a pixel: the table is read over a quarter pixel around it.
testing::AssertionResult alpha_matches(const Zorv::UI::GlowVariant& glow, double distance,
                                       int alpha) {
    // These start at the opposite ends of the range, so the first sample replaces both.
    double low = 255, high = 0;
    // Steps of a sixteenth take about five samples across the quarter pixel. Where the table is
    // steep, low and high move apart and the check loosens; on a flat stretch they are equal and
    // only the margin of 2 remains.
    for (double d = distance - 0.125; d <= distance + 0.125; d += 0.0625) {
        low = std::min(low, glow_alpha(glow, d));
        high = std::max(high, glow_alpha(glow, d));
    }
    // The margin widens both ends: a table range of 10 to 14 accepts painted alphas from 8 to 16.
    if (alpha >= low - 2 && alpha <= high + 2) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "alpha " << alpha << " at " << distance
                                       << ", table " << low << " to " << high;
}

// A glow of that variant at its design size, and what it paints alone on a transparent square.
struct PaintedGlow {
    // Held by reference, so the variant it names has to outlive the ConnectGlow, which is local to
    // paint_glow.
    const Zorv::UI::GlowVariant& variant;
    int side;
    QImage image;
};
// The three switches are set before design_size() is read, because the size depends on the variant
// they choose. The item then gets exactly that size, so one image pixel is one logical pixel and
// the table's radii can be used unscaled.
PaintedGlow paint_glow(bool outer, bool light, bool connected) {
    Zorv::UI::ConnectGlow glow;
    glow.set_outer(outer);
    glow.set_light(light);
    glow.set_connected(connected);
    const int side = glow.design_size();
    glow.setSize(QSizeF(side, side));
    QImage image(side, side, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; clearing it makes the alpha read back the glow's own.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    glow.paint(&painter);
    return {glow.variant(), side, image};
}

TEST(ConnectGlow, VariantsFollowAppearanceAndConnection) {
    using Zorv::UI::inner_glow;
    using Zorv::UI::outer_glow;
    // The arguments are light first, then connected. The eight rows cover both glows in each
    // combination of the two.
    const struct {
        const Zorv::UI::GlowVariant& glow;
        const char* colour;
        int stops;
        int size;
        int first_alpha;
    } cases[] = {
        {inner_glow(true, true), "#32097e", 61, 266, 80},
        {inner_glow(true, false), "#32097e", 50, 244, 83},
        {inner_glow(false, true), "#27272a", 61, 266, 79},
        {inner_glow(false, false), "#27272a", 50, 244, 80},
        {outer_glow(true, true), "#5d23ea", 48, 282, 68},
        {outer_glow(true, false), "#4b1cda", 68, 322, 54},
        {outer_glow(false, true), "#9c75fc", 47, 280, 58},
        {outer_glow(false, false), "#453d5f", 74, 334, 113},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.glow.color.name(), c.colour);
        EXPECT_EQ(c.glow.stops, c.stops) << c.colour;
        EXPECT_EQ(c.glow.design_size, c.size) << c.colour;
        // Zeros at stops 0 and 1 keep the glow clear from the centre out to stop 1. The first
        // alpha is reached at stop 2, one pixel further, so the inner edge is a short ramp.
        EXPECT_EQ(c.glow.alphas[0], 0);
        EXPECT_EQ(c.glow.alphas[1], 0);
        EXPECT_EQ(c.glow.alphas[2], c.first_alpha) << c.colour;
        // S = 2 x (half side), half a pixel inside the last stop.
        EXPECT_EQ(c.glow.stop_offset + (c.stops - 1), c.size / 2.0 + 0.5);
        // Fewer alphas than stops is allowed, since the missing ones read as 0; more would leave
        // entries with no stop.
        EXPECT_LE(int(c.glow.alphas.size()), c.stops);
    }
    // The spikes are kept: dark, connected inner glow has 16 at stop 50 (radius 123.5).
    EXPECT_EQ(inner_glow(false, true).alphas[50], 16);
    // Stop 54 of the same glow lies at 73.5 + 54 = 127.5.
    EXPECT_EQ(inner_glow(false, true).alphas[54], 10);
}

// Each glow painted alone on a transparent square: the alpha along a radius against the table,
// interpolated at each pixel centre's distance.
TEST(ConnectGlow, PaintedAlphaAlongARadius) {
    for (bool outer : {false, true}) {
        for (bool light : {true, false}) {
            for (bool connected : {true, false}) {
                SCOPED_TRACE(testing::Message() << "outer " << outer << " light " << light
                                                << " connected " << connected);
                const auto [variant, side, image] = paint_glow(outer, light, connected);
                // The sides are even, so the centre falls on a pixel corner and this row's pixel
                // centres lie half a pixel below it. That is the 0.5 given to hypot: the first
                // pixel is at a distance of 0.71, not 0.5.
                const int y = side / 2;
                for (int x = side / 2; x < side; ++x) {
                    const double distance = std::hypot(x + 0.5 - side / 2.0, 0.5);
                    const QColor pixel = image.pixelColor(x, y);
                    EXPECT_TRUE(alpha_matches(variant, distance, pixel.alpha()));
                    // A nearly transparent pixel keeps too few colour levels for a comparison
                    // within 2, so the colour is checked only above alpha 8.
                    if (pixel.alpha() > 8) {
                        EXPECT_TRUE(ui_test::near(pixel, variant.color, 2));
                    }
                }
                // Clear inside the first rise, and in the corners.
                const double clear = outer ? 95.5 : 74.5;
                // The condition uses the pixel's outer edge, not its centre, and leaves a quarter
                // pixel for Qt's lookup. For the inner glow the edge must stay below 74.25, so the
                // last column checked is 73 to the right of the middle.
                for (int x = side / 2; x + 1 - side / 2.0 < clear - 0.25; ++x) {
                    EXPECT_EQ(image.pixelColor(x, y).alpha(), 0) << x;
                }
                // The corner lies far past the last stop: in the 334 square it is about 235 from
                // the centre, against a last radius of 167.5.
                EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
            }
        }
    }
}

// Samples single radii where the table has a narrow feature, so a gradient that smoothed the stops
// or lost some of them would fail here with a readable radius.
TEST(ConnectGlow, SpikeAndClearRings) {
    auto alpha_at = [](bool outer, bool light, bool connected, double radius) {
        const PaintedGlow glow = paint_glow(outer, light, connected);
        // The pixel whose centre lies `radius` right of the centre (on the row below it).
        return glow.image.pixelColor(int(glow.side / 2.0 + radius - 0.5), glow.side / 2).alpha();
    };
    // The dark connected inner glow's thin ring at 123.5, transparent stops on both sides.
    EXPECT_GE(alpha_at(false, false, true, 123.5), 12);
    // Two stops either side of the spike, at stops 48 and 52, the table is back at 0.
    EXPECT_LE(alpha_at(false, false, true, 121.5), 0);
    EXPECT_LE(alpha_at(false, false, true, 125.5), 0);
    // Light connected inner glow: 1 at 127.5, clear beyond 128.5.
    EXPECT_LE(alpha_at(false, true, true, 127.5), 2);
    for (double r : {129.0, 131.5}) {
        EXPECT_EQ(alpha_at(false, true, true, r), 0) << r;
    }
    // Dark, not connected outer glow: 6 at 151.5, clear beyond 152.5.
    EXPECT_NEAR(alpha_at(true, false, false, 151.5), 6, 2);
    for (double r : {154.0, 160.5, 166.5}) {
        EXPECT_EQ(alpha_at(true, false, false, r), 0) << r;
    }
    // Radius 97 becomes column 237 of 282, with its centre at 96.5. That is stop 2 of the light,
    // connected outer glow, where the table holds 68.
    EXPECT_NEAR(alpha_at(true, true, true, 97), 68, 6);
}

// Mounts a new button for each test in the dark appearance. The 84 px margin leaves room for the
// outer glow, and the pixel helpers work in an item's own coordinates so that the tests need not
// add the margin themselves.
class ConnectButton : public ::testing::Test {
protected:
    // The appearance is set before mounting, so the button is built dark whatever an earlier test
    // left behind. A failed mount stops the test body from running, so the tests use el.root
    // without checking it again.
    void SetUp() override {
        theme().set_light(false);
        el = ui_test::mount(QStringLiteral(R"(
            ConnectButton { objectName: "cb"; x: 84; y: 84; width: 192; height: 192 })"),
                            QSize(360, 360));
        ASSERT_TRUE(el.root);
    }
    // The theme outlives the fixture and some tests switch it to light, so it is put back even
    // when a test stops early.
    void TearDown() override { theme().set_light(false); }

    QQuickItem* part(const char* name) const { return el.find(name); }
    // The arc and the ring sit in loaders, whose "item" is null while nothing is loaded. This
    // tells whether the part exists at all, not merely whether it is visible.
    bool loaded(const char* name) const {
        return part(name)->property("item").value<QQuickItem*>() != nullptr;
    }
    // Settles after the change, so that checks made right afterwards do not see a colour or part
    // still on its way.
    void set_status(int status) {
        el.root->setProperty("status", status);
        ui_test::SteppedClock::settle();
    }
    qreal scale() const { return el.window()->effectiveDevicePixelRatio(); }
    // Takes a fresh picture of the window on each call, so it shows the current state but is
    // costly in a loop. The point is in the item's logical coordinates and is scaled to device
    // pixels after mapping.
    QColor pixel(const QQuickItem* item, QPointF point) const {
        const QImage shot = ui_test::grab(el);
        return shot.pixelColor((item->mapToScene(point) * scale()).toPoint());
    }
    // Reads the property without rendering; StateTable also compares it with a drawn pixel.
    QColor inner_colour() const {
        return el.root->property("inner_color").value<QColor>();
    }
    // (76, 76) is the middle of the 152 px button, so this holds only while the root keeps its
    // mounted size of 192.
    QPoint button_centre() const { return el.at(part("connect_button"), QPointF(76, 76)); }

    ui_test::Mounted el;
};

// Status -1 and 0 to 7: caption, inner circle colour (also drawn), arc and ring, disc colour.
TEST_F(ConnectButton, StateTable) {
    TinyTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Colours are written out rather than taken from the theme, so a change to the theme's own
    // values is caught here. The inner colours are those of the dark appearance.
    const struct {
        int status;
        const char* ru;
        const char* en;
        QRgb inner;
        bool arc;
        bool ring;
    } cases[] = {
        {-1, "Подключить", "Connect", 0xFF5F26E8, false, false},
        {0, "Подключить", "Connect", 0xFF7752D2, false, false},
        {1, "Отключение...", "Disconnecting...", 0xFF5F26E8, false, false},
        {2, "Прервать", "Interrupt", 0xFF6D37F2, true, false},
        {3, "Прервать", "Interrupt", 0xFF6D37F2, true, false},
        {4, "Отключить", "Disconnect", 0xFF5F26E8, false, true},
        {5, "Прервать", "Interrupt", 0xFF6D37F2, true, false},
        {6, "Отключить", "Disconnect", 0xFF5F26E8, false, false},
        {7, "Подключить", "Connect", 0xFF5F26E8, false, false},
    };
    // Queried once, before the loop: the same interface has to report each new status and
    // language, which shows that the name is read live and not fixed at creation.
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(part("connect_accessible"));
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        set_status(c.status);
        // The row before ended in language 1, so each row starts by switching back to 0.
        SetLanguageID(0);
        Zorv::UI::RetranslateUI();
        EXPECT_EQ(el.root->property("caption").toString(), QString::fromUtf8(c.ru));
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.ru));
        EXPECT_EQ(part("connect_caption")->property("text").toString(), QString::fromUtf8(c.ru));
        SetLanguageID(1);
        Zorv::UI::RetranslateUI();
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.en));
        EXPECT_EQ(part("connect_caption")->property("text").toString(), QString::fromUtf8(c.en));

        EXPECT_EQ(inner_colour(), QColor::fromRgba(c.inner));
        // Drawn: low in the inner circle, clear of the icon and the caption.
        EXPECT_TRUE(ui_test::near(pixel(part("connect_button"), {76, 140}),
                                  QColor::fromRgba(c.inner), 2));
        // The arc belongs to statuses 2, 3 and 5 and the ring to 4 alone. Status 6 shares the
        // "Disconnect" caption with 4 but has no ring.
        EXPECT_EQ(loaded("progress_arc"), c.arc);
        EXPECT_EQ(loaded("connected_ring"), c.ring);
        for (bool light : {true, false}) {
            theme().set_light(light);
            const QColor disc = el.root->property("disc_color").value<QColor>();
            // Each appearance singles out a different status: light treats 0 apart from the rest,
            // dark treats 4 apart.
            const QColor expected = light ? (c.status == 0 ? QColor("#9A72FF") : QColor("#AF90FF"))
                                          : (c.status == 4 ? QColor("#8258ED") : QColor("#916EE9"));
            const int alpha = light ? (c.status == 0 ? 64 : 102) : (c.status == 4 ? 102 : 64);
            // rgb() leaves the alpha out, so the two are compared separately.
            EXPECT_EQ(disc.rgb(), expected.rgb());
            EXPECT_EQ(disc.alpha(), alpha);
        }
        // The next row's inner colours are dark ones, so the appearance goes back before the loop
        // continues.
        theme().set_light(false);
    }
    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    QCoreApplication::removeTranslator(&translator);
}

// Resizes one mounted button through three sizes: the design size, a wide one that shows the
// centring, and a double one that shows which parts scale.
TEST_F(ConnectButton, GeometryTable) {
    const struct {
        QSize size;
        QRectF button;  // in the root's coordinates
        QPointF icon;
        QPointF caption;
        qreal disc_x;
        qreal keys_x;
        qreal arc_stroke;
    } cases[] = {
        {{192, 192}, {20, 20, 152, 152}, {72, 58}, {20, 114}, 0, 96, 4},
        {{240, 192}, {44, 20, 152, 152}, {96, 58}, {44, 114}, 24, 120, 4},
        {{384, 384}, {40, 40, 304, 304}, {168, 154}, {40, 210}, 0, 192, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.width());
        el.root->setSize(c.size);
        // Status 2 is needed for the arc to be loaded, and it is not connected, which fixes the
        // glow sizes expected below.
        set_status(2);
        QQuickItem* button = part("connect_button");
        const QRectF button_rect = button->mapRectToItem(el.root, QRectF(0, 0, button->width(),
                                                                         button->height()));
        EXPECT_EQ(button_rect, c.button);
        // Icon and caption do not scale. They form a stack 48 + 8 + 20 = 76 high, centred on the
        // button: at a side of 384 it starts at 192 - 38 = 154 and the caption follows at 210.
        EXPECT_EQ(part("power_icon")->mapToItem(el.root, QPointF(0, 0)), c.icon);
        EXPECT_EQ(part("power_icon")->size(), QSizeF(48, 48));
        EXPECT_EQ(part("connect_caption")->mapToItem(el.root, QPointF(0, 0)), c.caption);
        EXPECT_EQ(part("connect_caption")->size(), QSizeF(c.button.width(), 20));
        // The disc is a centred square of the shorter side: at 240 x 192 it starts at (240 - 192)
        // / 2 = 24.
        EXPECT_EQ(part("connect_disc")->x(), c.disc_x);
        EXPECT_EQ(part("connect_keys")->x(), c.keys_x);
        // The key item has no width and sits on the horizontal centre, so it takes focus without
        // covering any of the button.
        EXPECT_EQ(part("connect_keys")->width(), 0);
        // A radius of half the width turns the focus rectangle into a circle. Its border stays 2
        // at each size.
        EXPECT_EQ(part("connect_focus")->property("radius").toReal(), c.button.width() / 2);
        EXPECT_EQ(part("connect_focus")->property("border").value<QObject*>()->property("width"),
                  2);
        // Everything that scales does so by the shorter side over the design side of 192.
        const qreal s = std::min(c.size.width(), c.size.height());
        QQuickItem* arc = part("progress_arc");
        // The arc's item overhangs the disc by 2 design pixels on each side: at 192 it starts at
        // -2 and is 196 wide, at 384 it starts at -4 and is 392 wide.
        EXPECT_EQ(arc->position(), QPointF(-2 * s / 192, -2 * s / 192));
        EXPECT_EQ(arc->width(), s + 4 * s / 192);
        QQuickItem* outer = part("outer_glow");
        EXPECT_EQ(outer->width(), 334 * s / 192);  // dark, not connected
        // The glow is centred on the root, not on its top left corner, so this also holds for the
        // size that is not square.
        EXPECT_EQ(outer->mapToItem(el.root, QPointF(outer->width() / 2, outer->height() / 2)),
                  QPointF(c.size.width() / 2.0, c.size.height() / 2.0));
        // 244 is the design size of the dark, unconnected inner glow; at a side of 384 the width
        // is 488.
        EXPECT_EQ(part("inner_glow")->width(), 244 * s / 192);
        (void)c.arc_stroke;
    }
}

TEST_F(ConnectButton, PixelsOfRingArcAndGlow) {
    QQuickItem* disc = part("connect_disc");
    const QColor active = theme().get_connect_active();
    const QColor progress = theme().get_connect_progress();
    // Degrees run clockwise from the top, like the progress arc: 90 at radius 94 gives (190, 96).
    // The centre of 96 assumes the disc's design size.
    auto on_circle = [](double degrees, double radius) {
        const double a = degrees * std::numbers::pi / 180;
        return QPointF(96 + radius * std::sin(a), 96 - radius * std::cos(a));
    };
    // Radius 94 is the middle of the ring's band, away from its smoothed edges, so the colour can
    // be held to within 3.
    set_status(4);
    for (double degrees : {0.0, 90.0, 200.0, 300.0}) {
        EXPECT_TRUE(ui_test::near(pixel(disc, on_circle(degrees, 94)), active, 3)) << degrees;
    }
    // One point lies inside the 72 degrees and one beyond them; the wide margin of 40 on the
    // second makes sure the arc has really ended there.
    set_status(2);  // 72 degrees
    EXPECT_TRUE(ui_test::near(pixel(disc, on_circle(30, 94)), progress, 3));
    EXPECT_FALSE(ui_test::near(pixel(disc, on_circle(100, 94)), progress, 40));
    set_status(5);  // 252 degrees
    EXPECT_TRUE(ui_test::near(pixel(disc, on_circle(240, 94)), progress, 3));
    EXPECT_FALSE(ui_test::near(pixel(disc, on_circle(270, 94)), progress, 40));
    // The outer glow tints the window just outside the disc.
    const QColor background = ui_test::grab(el).pixelColor(2, 2);
    // 100 from the centre is within the glow, which rises from 95.5. 175 is past its last stop at
    // 167.5 and still inside the window, at x = 355.
    EXPECT_FALSE(ui_test::near(pixel(disc, {96 + 100, 96}), background, 3));
    EXPECT_TRUE(ui_test::near(pixel(disc, {96 + 175, 96}), background, 1))
        << pixel(disc, {96 + 175, 96}).name().toStdString() << background.name().toStdString();
}

// Counts paints through the items' "paints" property, grabbing after each change so that a pending
// repaint would happen and be counted.
TEST_F(ConnectButton, GlowsRepaintOnlyWhenTheirVariantChanges) {
    auto paints = [&](const char* name) { return part(name)->property("paints").toInt(); };
    // The first paint happens no later than this grab, so it is part of the starting counts.
    ui_test::grab(el);
    const int outer = paints("outer_glow");
    const int inner = paints("inner_glow");
    // None of these statuses is the connected one, so the variant stays the same throughout;
    // ending on 0 leaves the button idle for the hover.
    for (int status : {2, 3, 5, 6, 0}) {
        set_status(status);
        ui_test::grab(el);
    }
    QTest::mouseMove(el.window(), button_centre());
    ui_test::grab(el);
    EXPECT_EQ(paints("outer_glow"), outer);
    EXPECT_EQ(paints("inner_glow"), inner);
    set_status(4);
    ui_test::grab(el);
    // Exactly one more: changing colour, stops and size together must not cost several paints.
    EXPECT_EQ(paints("outer_glow"), outer + 1);
    EXPECT_EQ(paints("inner_glow"), inner + 1);
    // The new variant brings its own design size, 280 for dark and connected, then 282 once the
    // appearance is light.
    EXPECT_EQ(part("outer_glow")->width(), 280);
    theme().set_light(true);
    ui_test::grab(el);
    EXPECT_EQ(paints("outer_glow"), outer + 2);
    EXPECT_EQ(part("outer_glow")->width(), 282);
    EXPECT_EQ(part("outer_glow")->property("color").value<QColor>(), QColor("#5D23EA"));
}

TEST_F(ConnectButton, HoverAndPressRevertAndACornerPressClicks) {
    // The signal is declared in QML and el.root is a plain QQuickItem here, so it has to be named
    // by string.
    QSignalSpy clicked(el.root, SIGNAL(clicked()));
    QQuickItem* button = part("connect_button");
    const QColor idle = theme().get_connect_idle();
    EXPECT_EQ(inner_colour(), idle);
    // No settling between the pointer events and the checks: hover and press colours must apply at
    // once.
    QTest::mouseMove(el.window(), button_centre());
    EXPECT_EQ(inner_colour(), theme().get_connect_hover());
    EXPECT_EQ(el.window()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mousePress(el.window(), Qt::LeftButton, Qt::NoModifier, button_centre());
    EXPECT_EQ(inner_colour(), theme().get_connect_pressed());
    // Dragged out and released outside: nothing fires, the colour reverts.
    QTest::mouseMove(el.window(), QPoint(10, 10));
    QTest::mouseRelease(el.window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(inner_colour(), idle);
    // A click in the square's corner, outside the circle, counts.
    QTest::mouseClick(el.window(), Qt::LeftButton, Qt::NoModifier, el.at(button, {3, 3}));
    EXPECT_EQ(clicked.count(), 1);
    // The click left the pointer over the corner, so it has to move away before the idle colour
    // can return.
    QTest::mouseMove(el.window(), QPoint(10, 12));
    EXPECT_EQ(inner_colour(), idle);
    // A click never moves the key focus to the button.
    EXPECT_FALSE(part("connect_keys")->hasActiveFocus());
}

// Tries each way of firing the button while it is disabled (pointer, keys, activate() and the
// accessible press action), then counts once at the end. Any one that got through would show in
// that count.
TEST_F(ConnectButton, DisabledDoesNothing) {
    QSignalSpy clicked(el.root, SIGNAL(clicked()));
    // Status 1 has the active colour, so the check below can tell a kept status colour from the
    // idle or hover one.
    set_status(1);
    part("connect_keys")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(el.root->property("focus_visible").toBool());
    EXPECT_TRUE(part("connect_focus")->isVisible());
    el.root->setProperty("enabled", false);
    EXPECT_FALSE(part("connect_focus")->isVisible());  // the ring goes even under focus
    QTest::mouseMove(el.window(), button_centre());
    EXPECT_EQ(el.window()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(inner_colour(), theme().get_connect_active());
    QTest::mouseClick(el.window(), Qt::LeftButton, Qt::NoModifier, button_centre());
    QTest::keyClick(el.window(), Qt::Key_Space);
    QTest::keyClick(el.window(), Qt::Key_Return);
    QMetaObject::invokeMethod(el.root, "activate");
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(part("connect_accessible"));
    EXPECT_TRUE(accessible->state().disabled);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 0);

    el.root->setProperty("enabled", true);
    EXPECT_FALSE(accessible->state().disabled);
    // The same action on the same interface now clicks, which shows that the zero above came from
    // the disabled state and not from an action that does nothing.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);
}

// Space and Return are taken by the button, while other keys are left unaccepted so that they can
// travel on to whatever else handles them.
TEST_F(ConnectButton, TabThenSpaceFiresOnceALetterPassesOn) {
    QSignalSpy clicked(el.root, SIGNAL(clicked()));
    QTest::keyClick(el.window(), Qt::Key_Tab);
    ASSERT_TRUE(part("connect_keys")->hasActiveFocus());
    EXPECT_TRUE(part("connect_focus")->isVisible());
    QTest::keyClick(el.window(), Qt::Key_Space);
    // keyClick sends a press and a release; only one of them may fire.
    EXPECT_EQ(clicked.count(), 1);
    // The event is built and sent by hand because its accepted flag has to be read afterwards,
    // which keyClick does not allow.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(el.window(), &letter);
    EXPECT_FALSE(letter.isAccepted());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    // Only a press is sent, with no release, so the second click shows that Return fires on the
    // press.
    QCoreApplication::sendEvent(el.window(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(clicked.count(), 2);
}

}  // namespace
