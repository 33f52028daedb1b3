// TextLink: the hover underline's geometry by alignment and box, hover and the enabled gate, and
// a host colour.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QSignalSpy>

#include "ui_test_support.h"

namespace {

class TextLink : public ::testing::Test {
protected:
    void SetUp() override {
        el = ui_test::mount(QStringLiteral(
            "TextLink { objectName: \"link\"; x: 20; y: 20; width: 200; height: 16; "
            "font.pixelSize: 12; font.letterSpacing: -0.24; text: \"Обратная связь\" }"));
        ASSERT_TRUE(el.root);
        underline = el.find("text_link_underline");
        ASSERT_TRUE(underline);
    }

    ui_test::Mounted el;
    QQuickItem* underline = nullptr;
};

TEST_F(TextLink, UnderlineSpansTheDrawnTextInTheLastRowOfItsLine) {
    const double natural_width = el.root->implicitWidth();
    const double natural_height = el.root->implicitHeight();
    ASSERT_GT(natural_width, 60);
    ASSERT_GT(natural_height, 10);
    struct Case {
        const char* what;
        double width, height;
        Qt::Alignment horizontal, vertical;
        double x, y, underline_width;
    };
    const double w = natural_width;
    const double h = natural_height;
    const Case cases[] = {
        {"wider text, left, top", 40, 16, Qt::AlignLeft, Qt::AlignTop, 0, std::min(h, 16.0) - 1,
         40},
        {"left, vertical centre in a tall box", 200, 40, Qt::AlignLeft, Qt::AlignVCenter, 0,
         (40 - h) / 2 + h - 1, w},
        {"centre", 200, 16, Qt::AlignHCenter, Qt::AlignVCenter, (200 - w) / 2,
         (16 - std::min(h, 16.0)) / 2 + std::min(h, 16.0) - 1, w},
        {"right, bottom", 200, 30, Qt::AlignRight, Qt::AlignBottom, 200 - w, 29, w},
        {"justify counts as left", 200, 16, Qt::AlignJustify, Qt::AlignTop, 0,
         std::min(h, 16.0) - 1, w},
        {"low box", 200, 8, Qt::AlignLeft, Qt::AlignVCenter, 0, 7, w},
    };
    for (const Case& c : cases) {
        el.root->setSize(QSizeF(c.width, c.height));
        el.root->setProperty("horizontalAlignment", int(c.horizontal));
        el.root->setProperty("verticalAlignment", int(c.vertical));
        EXPECT_DOUBLE_EQ(underline->x(), c.x) << c.what;
        EXPECT_DOUBLE_EQ(underline->y(), c.y) << c.what;
        EXPECT_DOUBLE_EQ(underline->width(), c.underline_width) << c.what;
        EXPECT_EQ(underline->height(), 1) << c.what;
    }
    EXPECT_TRUE(el.root->clip());
    EXPECT_EQ(el.root->property("elide").toInt(), Qt::ElideNone);
}

TEST_F(TextLink, HoverShowsTheUnderlineAndTheHandAtOnce) {
    QSignalSpy clicked(el.root, SIGNAL(clicked()));
    EXPECT_FALSE(underline->isVisible());
    ui_test::hover(el, el.root, QPointF(10, 8));
    EXPECT_TRUE(underline->isVisible());
    EXPECT_EQ(el.window()->cursor().shape(), Qt::PointingHandCursor);
    ui_test::click(el, el.root, QPointF(10, 8));
    EXPECT_EQ(clicked.count(), 1);
    ui_test::hover(el, el.root, QPointF(10, 60));
    EXPECT_FALSE(underline->isVisible());
}

TEST_F(TextLink, DisabledLinkIgnoresThePointerAlsoUnderAPointerAtRest) {
    QSignalSpy clicked(el.root, SIGNAL(clicked()));
    ui_test::hover(el, el.root, QPointF(10, 8));
    ASSERT_TRUE(underline->isVisible());
    el.root->setEnabled(false);
    EXPECT_FALSE(underline->isVisible());
    ui_test::hover(el, el.root, QPointF(12, 8));
    EXPECT_FALSE(underline->isVisible());
    EXPECT_EQ(el.window()->cursor().shape(), Qt::ArrowCursor);
    ui_test::click(el, el.root, QPointF(12, 8));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(el.root->isVisible());  // still drawn
}

TEST_F(TextLink, HostColourRecoloursTextAndUnderline) {
    el.root->setProperty("color", QColor("#95919D"));
    ui_test::hover(el, el.root, QPointF(10, 8));
    EXPECT_EQ(underline->property("color").value<QColor>(), QColor("#95919D"));
    const QImage shot = ui_test::grab(el);
    const qreal scale = el.window()->effectiveDevicePixelRatio();
    const QRect line = ui_test::scene_rect(underline, scale);
    EXPECT_GT(ui_test::count_near(shot, line, QColor("#95919D"), 24), line.width() / 2);
}

TEST_F(TextLink, AccessibleAsTextWithoutPressAction) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(el.root);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Обратная связь"));
    QAccessibleActionInterface* actions = accessible->actionInterface();
    EXPECT_TRUE(!actions ||
                !actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

}  // namespace
