// The tooltip bubble: its size from the text, the placement rule of the windows, and what it
// draws (box, shadow under the box, arrow).
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>

#include "ui_test_support.h"
#include "views/box_shadow.h"
#include "views/tooltip_placement.h"

using Zorv::UI::TooltipGeometry;
using Zorv::UI::TooltipPlacement;

namespace {

TEST(TooltipPlacement, PlacesTheBubbleByTheRule) {
    struct Case {
        const char* what;
        double w, h, anchor_x, anchor_top, anchor_bottom, width, height;
        TooltipGeometry expected;  // max_text_width, above, x, y, arrow_x
    };
    const Case cases[] = {
        // Room everywhere: below, ending 20 px right of the anchor, arrow width - 21.
        {"middle", 600, 400, 300, 100, 140, 120, 34, {320, false, 200, 144, 99}},
        {"left edge", 600, 400, 20, 100, 140, 120, 34, {320, false, 8, 144, 16}},
        {"right edge", 600, 400, 590, 0, 32, 120, 34, {320, false, 472, 36, 104}},
        {"flips above", 600, 400, 300, 340, 380, 120, 34, {320, true, 200, 302, 99}},
        {"exact fit below", 600, 400, 300, 300, 362, 120, 34, {320, false, 200, 366, 99}},
        {"one pixel short below", 600, 400, 300, 300, 363, 120, 34, {320, true, 200, 262, 99}},
        {"fits neither way", 600, 60, 300, 20, 40, 120, 34, {320, false, 200, 26, 99}},
        {"exactly fits above", 600, 60, 300, 38, 50, 120, 34, {320, true, 200, 0, 99}},
        {"narrow window", 300, 200, 150, 10, 40, 284, 54, {260, false, 8, 44, 141}},
        {"too narrow for both margins", 100, 200, 50, 10, 40, 100, 34, {60, false, 8, 44, 41}},
        {"tiny window", 30, 100, 15, 10, 20, 25, 34, {1, false, 8, 24, 16}},
        {"wide window keeps 320", 360, 200, 180, 10, 40, 344, 34, {320, false, 8, 44, 171}},
    };
    for (const Case& c : cases) {
        const TooltipGeometry g = TooltipPlacement::compute(c.w, c.h, c.anchor_x, c.anchor_top,
                                                            c.anchor_bottom, c.width, c.height);
        EXPECT_EQ(g.max_text_width, c.expected.max_text_width) << c.what;
        EXPECT_EQ(g.above, c.expected.above) << c.what;
        EXPECT_EQ(g.x, c.expected.x) << c.what;
        EXPECT_EQ(g.y, c.expected.y) << c.what;
        EXPECT_EQ(g.arrow_x, c.expected.arrow_x) << c.what;
    }
}

// A bubble placed by the rule in a window, as the main and the settings window do it.
class TooltipContent : public ::testing::Test {
protected:
    void mount(QSize window = QSize(480, 240)) {
        el = ui_test::mount(QStringLiteral(R"(
            Item {
                id: host
                objectName: "host"
                property string text
                property real anchor_x: 200
                property real anchor_top: 40
                property real anchor_bottom: 60
                readonly property tooltipGeometry place: TooltipPlacement.place(
                    width, height, anchor_x, anchor_top, anchor_bottom, bubble.width,
                    bubble.height)
                anchors.fill: parent
                TooltipContent {
                    id: bubble
                    objectName: "bubble"
                    text: host.text
                    max_text_width: host.place.max_text_width
                    above: host.place.above
                    x: host.place.x
                    y: host.place.y
                    arrow_x: host.place.arrow_x
                }
            })"),
                            window);
        ASSERT_TRUE(el.root);
        bubble = el.find("bubble");
        ASSERT_TRUE(bubble);
    }
    void say(const QString& text) {
        el.root->setProperty("text", text);
        ui_test::SteppedClock::settle();
    }
    double natural_width() const { return bubble->property("natural_width").toDouble(); }

    ui_test::Mounted el;
    QQuickItem* bubble = nullptr;
};

TEST_F(TooltipContent, OneLineIsTwentyEightHighWithItsArrowThirtyFour) {
    mount();
    say(QStringLiteral("Подключиться"));
    EXPECT_DOUBLE_EQ(bubble->width(), natural_width() + 24);
    EXPECT_DOUBLE_EQ(bubble->property("text_height").toDouble(), 20);
    EXPECT_DOUBLE_EQ(el.find("tooltip_box")->height(), 28);
    EXPECT_DOUBLE_EQ(bubble->height(), 34);
    // Below the control: box under the arrow, arrow pointing at the anchor's centre.
    EXPECT_EQ(el.find("tooltip_box")->y(), 6);
    EXPECT_EQ(el.find("tooltip_arrow")->y(), 0);
    EXPECT_DOUBLE_EQ(bubble->x() + el.find("tooltip_arrow")->x() + 8, 200 - 1);
    EXPECT_EQ(bubble->y(), 64);
}

TEST_F(TooltipContent, LongTextWrapsAtThreeHundredTwentyInTwentyPixelLines) {
    mount();
    say(
        QStringLiteral("Подключение к шлюзу невозможно: сертификат пользователя не найден в "
                       "хранилище или срок его действия истёк, обратитесь к администратору"));
    ASSERT_GT(natural_width(), 640);
    EXPECT_DOUBLE_EQ(bubble->width(), 344);
    const double text_height = bubble->property("text_height").toDouble();
    const int lines = el.find("tooltip_text")->property("lineCount").toInt();
    EXPECT_GE(lines, 3);
    EXPECT_DOUBLE_EQ(text_height, 20.0 * lines);
    EXPECT_DOUBLE_EQ(bubble->height(), text_height + 14);
}

TEST_F(TooltipContent, NarrowWindowWrapsAtItsWidthLessForty) {
    mount(QSize(200, 240));
    say(QStringLiteral("Подключение к шлюзу невозможно: сертификат пользователя не найден"));
    EXPECT_DOUBLE_EQ(bubble->property("max_text_width").toDouble(), 160);
    EXPECT_DOUBLE_EQ(bubble->width(), 184);
    EXPECT_EQ(bubble->x(), 8);
}

TEST_F(TooltipContent, MarkupInTheTextIsShownLiterally) {
    mount();
    say(QStringLiteral("x"));
    const double plain = natural_width();
    say(QStringLiteral("<b>x</b><img src=\"file:///nonexistent.png\">"));
    EXPECT_GT(natural_width(), 5 * plain);  // every character is laid out, nothing is loaded
    EXPECT_EQ(el.find("tooltip_text")->property("textFormat").toInt(), 0 /* Text.PlainText */);
    EXPECT_DOUBLE_EQ(bubble->property("text_height").toDouble(), 20);
}

TEST_F(TooltipContent, FlipsAboveWithTheArrowPointingDown) {
    mount();
    el.root->setProperty("anchor_top", 200);
    el.root->setProperty("anchor_bottom", 230);
    say(QStringLiteral("Свернуть"));
    EXPECT_TRUE(bubble->property("above").toBool());
    EXPECT_EQ(bubble->y(), 200 - 34 - 4);
    EXPECT_EQ(el.find("tooltip_box")->y(), 0);
    EXPECT_EQ(el.find("tooltip_arrow")->y(), 24);
}

TEST_F(TooltipContent, DrawsBoxArrowAndAShadowUnderTheBoxOnly) {
    mount();
    el.root->setProperty("anchor_top", 10);
    el.root->setProperty("anchor_bottom", 30);
    say(QStringLiteral("Подключиться к VPN"));
    const QImage image = ui_test::grab(el);
    const qreal scale = el.window()->effectiveDevicePixelRatio();
    auto pixel = [&](const QQuickItem* item, QPointF point) {
        return image.pixelColor((item->mapToScene(point) * scale).toPoint());
    };
    const QQuickItem* box = el.find("tooltip_box");
    const QQuickItem* arrow = el.find("tooltip_arrow");
    const QColor background("#3D3A47");
    const QColor window = el.window()->color();
    // The box, and the arrow's tip above the box in the same colour.
    EXPECT_EQ(pixel(box, QPointF(6, box->height() / 2)), background);
    EXPECT_EQ(pixel(arrow, QPointF(8, 4)), background);
    // Shadow: darker than the window right under the box, nothing beside the arrow.
    const QColor under = pixel(box, QPointF(box->width() / 2, box->height() + 1.5));
    EXPECT_LT(under.lightness(), window.lightness() - 10);
    EXPECT_NEAR(pixel(arrow, QPointF(1, 1)).lightness(), window.lightness(), 3);
}

TEST(BoxShadow, BlurSpreadsTheBoxEdgeOverTheGaussian) {
    const QColor black(0, 0, 0, 0x33);
    const qreal margin = Zorv::UI::BoxShadow::reach(8);
    const QImage shadow = Zorv::UI::BoxShadow::render(QSizeF(100, 40), 6, 8, black, 1, margin);
    ASSERT_EQ(shadow.size(), QSize(100 + 2 * margin, 40 + 2 * margin));
    auto alpha = [&](double x, double y) { return qAlpha(shadow.pixel(margin + x, margin + y)); };
    // Full strength well inside, half at the edge, fading to nothing three deviations out.
    EXPECT_EQ(alpha(50, 20), 0x33);
    EXPECT_NEAR(alpha(50, 40), 0x33 / 2, 3);
    EXPECT_LT(alpha(50, 40 + 4), alpha(50, 40 + 1));
    EXPECT_EQ(alpha(50, 40 + 12.5), 0);
    // No blur: the box itself.
    const QImage sharp = Zorv::UI::BoxShadow::render(QSizeF(10, 10), 0, 0, Qt::black, 1, 1);
    EXPECT_EQ(qAlpha(sharp.pixel(5, 5)), 255);
    EXPECT_EQ(qAlpha(sharp.pixel(0, 0)), 0);
}

}  // namespace
