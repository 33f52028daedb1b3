// DialogClose: the face chosen by the display scale, the colours by hover and appearance, clicks
// and the translated accessible label.
#include <gtest/gtest.h>

#include <cmath>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QSignalSpy>

#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/app_globals.h"
#include "views/display_scale.h"
#include "views/scaled_image.h"
#include "views/theme.h"

namespace {

// The theme belongs to the one Runtime instance, so a change made by one test is seen by the next
// unless it is undone.
Zorv::UI::Theme& theme() {
    return Zorv::UI::Runtime::instance().globals().theme();
}

TEST(ExactScale, OnlyOneAndTwoWithinSinglePrecision) {
    // The scale is compared as a float. Near 1 the next float is about 1.2e-7 away, so 1 + 1e-9
    // rounds back to 1 and counts as exact, while the nextafter values are the closest ones that
    // do not.
    const struct {
        double scale;
        bool exact;
    } cases[] = {
        {1.0, true},
        {std::nextafter(1.0f, 2.0f), false},  // 1 + 2^-23
        {1.0 + 1e-9, true},                   // the same float as 1
        {1.25, false},
        {1.5, false},
        {1.75, false},
        {2.0, true},
        {std::nextafter(2.0f, 3.0f), false},  // 2 + 2^-22
        {3.0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Zorv::UI::is_exact_scale(c.scale), c.exact) << c.scale;
    }
}

class DialogClose : public ::testing::Test {
protected:
    void SetUp() override {
        // The 20 px button sits 16 px from the top and right edges. This leaves space on its left
        // and below, where the tests move the pointer off it without leaving the window.
        el = ui_test::mount(QStringLiteral("DialogClose { objectName: \"close\"; x: 124; y: 16 }"),
                            QSize(160, 80));
        ASSERT_TRUE(el.root);
    }
    void TearDown() override { theme().set_light(false); }

    QQuickItem* face(const char* name) const {
        // Returns what the named slot has created, or null if it has created nothing. The slot
        // itself must exist, as the result of find() is used unchecked.
        return el.find(name)->property("item").value<QQuickItem*>();
    }
    QColor icon_colour() const { return el.root->property("icon_color").value<QColor>(); }

    ui_test::Mounted el;
};

TEST_F(DialogClose, FaceFollowsTheDisplayScale) {
    // The scale comes from the window, so a run tests just the branch that fits its display: an
    // image at exactly 1 or 2, the vector otherwise.
    const qreal scale = el.window()->effectiveDevicePixelRatio();
    EXPECT_EQ(el.root->size(), QSizeF(20, 20));
    auto* image = qobject_cast<Zorv::UI::ScaledImage*>(face("dialog_close_image"));
    QQuickItem* vector = face("dialog_close_vector");
    if (Zorv::UI::is_exact_scale(scale)) {
        ASSERT_TRUE(image);
        EXPECT_FALSE(vector);
        EXPECT_EQ(image->current_source(), scale == 1 ? image->source_1x() : image->source_2x());
        EXPECT_EQ(image->size(), QSizeF(20, 20));
    } else {
        EXPECT_FALSE(image);
        ASSERT_TRUE(vector);
        EXPECT_EQ(vector->size(), QSizeF(20, 20));
    }
    // The x is drawn in the idle colour along the diagonal, nothing in the middle of an edge.
    const QImage shot = ui_test::grab(el);
    // Takes a point in the button's own coordinates. At scale 2, (10, 10) becomes (134, 26) in the
    // scene and pixel (268, 52) in the shot.
    auto pixel = [&](QPointF p) {
        return shot.pixelColor((el.root->mapToScene(p) * scale).toPoint());
    };
    const QColor window = el.window()->color();
    EXPECT_LT(pixel(QPointF(10, 10)).lightness(), window.lightness() - 60);
    EXPECT_LT(pixel(QPointF(6.5, 6.5)).lightness(), window.lightness() - 60);
    EXPECT_EQ(pixel(QPointF(10, 1)), window);
}

TEST_F(DialogClose, HoverAndAppearanceSetTheColour) {
    struct Case {
        bool light, hovered;
        const char* colour;
    };
    const Case cases[] = {
        {true, false, "#665F73"},
        {true, true, "#27252D"},
        {false, false, "#ABAAAF"},
        {false, true, "#F6F0FF"},
    };
    for (const Case& c : cases) {
        theme().set_light(c.light);
        // (-40, 30) from the button is (84, 46) in the window, which is off the button but still
        // inside the window.
        ui_test::hover(el, el.root, c.hovered ? QPointF(10, 10) : QPointF(-40, 30));
        EXPECT_EQ(icon_colour(), QColor(c.colour)) << c.light << c.hovered;
    }
    // The appearance switches under a resting pointer at once.
    ui_test::hover(el, el.root, QPointF(10, 10));
    theme().set_light(true);
    EXPECT_EQ(icon_colour(), QColor("#27252D"));
    theme().set_light(false);
    EXPECT_EQ(icon_colour(), QColor("#F6F0FF"));
}

TEST_F(DialogClose, ClickFiresOnceAndDraggingOutFiresNothing) {
    // The signal is named by string because the item is held as a plain QQuickItem, which has no
    // clicked member to point to.
    QSignalSpy clicked(el.root, SIGNAL(clicked()));
    ui_test::click(el, el.root, QPointF(10, 10));
    EXPECT_EQ(clicked.count(), 1);

    // The press starts on the button and is released at (94, 56) in the window, so the count must
    // stay at 1.
    QTest::mousePress(el.window(), Qt::LeftButton, Qt::NoModifier, el.at(el.root, QPointF(10, 10)));
    QTest::mouseMove(el.window(), el.at(el.root, QPointF(-30, 40)));
    QTest::mouseRelease(el.window(), Qt::LeftButton, Qt::NoModifier,
                        el.at(el.root, QPointF(-30, 40)));
    EXPECT_EQ(clicked.count(), 1);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(el.root);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    ASSERT_TRUE(accessible->actionInterface());
    // The accessible press action needs no pointer and must emit the same signal, which brings the
    // count to 2.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(DialogClose, LabelIsTranslated) {
    TinyTranslator translator;
    SetLanguageID(0);
    QCoreApplication::installTranslator(&translator);
    // The same interface is kept through both language changes, so the name has to update on the
    // existing item.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(el.root);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Закрыть"));
    SetLanguageID(1);
    Zorv::UI::RetranslateUI();
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Close"));
    // Checks the way back and also leaves the language ID at 0 for later tests, since TearDown
    // does not reset it.
    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Закрыть"));
    // The checks on the names are EXPECTs, so a wrong name does not skip this removal.
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
