// The dialog button as the push view's retry button: its face by state and appearance, read from
// the pixels; the label's colour, room and measure; the cursor; the icon slot never made.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "push_rating_support.h"

namespace {

// The button is tested inside a whole push view. Mount first, then call expire(), and only then
// look up the button's parts.
class RetryButton : public push_rating_test::MountedView {
protected:
    void mount_push(int width) {
        // The window is never narrower than 64 px, while the view keeps the width asked for: width
        // 20 gives a 20 px view in a 64 px window.
        mount_view(QStringLiteral("Push { objectName: \"push\"; width: %1 }").arg(width),
                   QSize(std::max(width, 64), 264));
    }
    void expire(bool can_retry) {
        // expire is called by name on the mounted root, and settling afterwards lets the view
        // finish its changes before a test reads it.
        QMetaObject::invokeMethod(el.root, "expire", Q_ARG(bool, can_retry));
        ui_test::SteppedClock::settle();
    }
    // The button's face 4 px in from its left edge, away from the label and the round corners.
    QColor face(const QImage& shot) const { return pixel(shot, part("retry_button"), {6, 20}); }
};

TEST_F(RetryButton, FaceAndLabelByStateAndAppearance) {
    mount_push(300);
    struct Case {
        bool light;
        bool can_retry;
        enum { Rest, Hover, Press } pointer;
        const char* face;
        const char* label;
    };
    // With can_retry false the pointer changes nothing, so each group of three rows is equal. With
    // it true, the faces are the same in both appearances. Only the dark disabled button has a
    // dimmed label.
    const Case cases[] = {
        {true, false, Case::Rest, "#A87BFF", "#F6F0FF"},
        {true, false, Case::Hover, "#A87BFF", "#F6F0FF"},
        {true, false, Case::Press, "#A87BFF", "#F6F0FF"},
        {true, true, Case::Rest, "#5F26E8", "#F6F0FF"},
        {true, true, Case::Hover, "#7135F5", "#F6F0FF"},
        {true, true, Case::Press, "#5020CD", "#F6F0FF"},
        {false, false, Case::Rest, "#3F2A73", "#AAA0C3"},
        {false, false, Case::Hover, "#3F2A73", "#AAA0C3"},
        {false, false, Case::Press, "#3F2A73", "#AAA0C3"},
        {false, true, Case::Rest, "#5F26E8", "#F6F0FF"},
        {false, true, Case::Hover, "#7135F5", "#F6F0FF"},
        {false, true, Case::Press, "#5020CD", "#F6F0FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.light << c.can_retry << int(c.pointer));
        ui_test::theme().set_light(c.light);
        expire(c.can_retry);
        QQuickItem* button = part("retry_button");
        ASSERT_TRUE(button);
        // The button starts at (16, 208), so this point lies inside it, while (2, 2) in the window
        // is clear of it and serves as the resting place.
        const QPoint inside = el.at(button, {40, 20});
        QTest::mouseMove(el.window(), c.pointer == Case::Rest ? QPoint(2, 2) : inside);
        if (c.pointer == Case::Press) {
            QTest::mousePress(el.window(), Qt::LeftButton, Qt::NoModifier, inside);
        }
        ui_test::SteppedClock::settle();
        const QImage shot = ui_test::grab(el);
        EXPECT_TRUE(ui_test::near(face(shot), QColor(c.face), 1)) << face(shot).name().toStdString();
        EXPECT_EQ(colour_of("retry_label"), QColor(c.label));
        // All cases share one mounted view, so the press has to end here or it would carry over
        // into the next case.
        if (c.pointer == Case::Press) {
            // Released outside: no click.
            QTest::mouseMove(el.window(), QPoint(2, 2));
            QTest::mouseRelease(el.window(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        }
        EXPECT_EQ(part("retry_touch")->cursor().shape(),
                  c.can_retry ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

TEST_F(RetryButton, LabelRoomMeasureAndIconSlot) {
    mount_push(300);
    expire(true);
    // From a width of 300, the button's margins take 2 * 16 and the label's insets another 2 * 16,
    // which leaves 236.
    EXPECT_EQ(rect_of("retry_label"), QRectF(16 + 16, 208 + 10, 236, 20));
    QQuickItem* label = part("retry_label");
    QQuickItem* measure = part("retry_measure");
    ASSERT_TRUE(label && measure);
    EXPECT_EQ(label->property("elide").toInt(), Qt::ElideRight);
    EXPECT_NEAR(measure->implicitWidth(), label->implicitWidth(), 0.01);
    // The measure has the label's natural width, yet its parent has no size and clips, so it is
    // never seen.
    EXPECT_EQ(measure->parentItem()->size(), QSizeF(0, 0));
    EXPECT_TRUE(measure->parentItem()->clip());
    // The icon slot exists and never makes its glyph.
    QQuickItem* icon = part("retry_icon");
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->property("active").toBool());
    EXPECT_FALSE(icon->property("item").value<QQuickItem*>());
    // The label is drawn in the middle of the button: its colour appears there.
    const QImage shot = ui_test::grab(el);
    // Smoothed glyph edges blend with the face, so a wide tolerance of 40 is used and a single
    // matching pixel is enough.
    EXPECT_GT(ui_test::count_near(shot, ui_test::scene_rect(label, scale()),
                                  ui_test::theme().get_text_on_accent(), 40),
              0);
}

TEST_F(RetryButton, NarrowViewsLeaveTheLabelNoRoom) {
    // The room is the width minus 64 px of margins and insets, but not below zero: 100 gives 36,
    // 65 gives 1, and 63 gives 0 rather than -1.
    const std::pair<int, qreal> cases[] = {{64, 0}, {63, 0}, {40, 0}, {20, 0}, {65, 1}, {100, 36}};
    for (const auto& [width, room] : cases) {
        SCOPED_TRACE(width);
        mount_push(width);
        expire(true);
        // Even without room the label still exists; only its width drops to 0.
        ASSERT_TRUE(present("retry_label"));
        EXPECT_EQ(part("retry_label")->width(), room);
        // Lets go of this view before the next width mounts its own.
        el = {};
    }
}

}  // namespace
