// Elements drawn for the display scale follow their window to a screen with another scale
// (three offscreen screens at 1, 1.5 and 2; see three_screens.json).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

#include "ui_test_support.h"
#include "views/scaled_image.h"

namespace {

TEST(ScreenChange, DialogCloseSwitchesItsFaceWithoutMoving) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 3) << "run with three_screens.json";
    auto el = ui_test::mount(QStringLiteral("DialogClose { x: 124; y: 16 }"), QSize(160, 80));
    ASSERT_TRUE(el.root);
    auto image_face = [&] {
        return qobject_cast<Zorv::UI::ScaledImage*>(
            el.find("dialog_close_image")->property("item").value<QQuickItem*>());
    };
    auto vector_face = [&] {
        return el.find("dialog_close_vector")->property("item").value<QQuickItem*>();
    };
    struct Step {
        int screen;
        bool image;
        bool two_x;
    };
    for (const Step& step :
         {Step{0, true, false}, Step{1, false, false}, Step{2, true, true}, Step{0, true, false}}) {
        SCOPED_TRACE(screens[step.screen]->name().toStdString());
        el.window()->setScreen(screens[step.screen]);
        ui_test::SteppedClock::settle();
        EXPECT_EQ(el.window()->effectiveDevicePixelRatio(),
                  screens[step.screen]->devicePixelRatio());
        EXPECT_EQ(el.root->property("exact_scale").toBool(), step.image);
        EXPECT_EQ(image_face() != nullptr, step.image);
        EXPECT_EQ(vector_face() != nullptr, !step.image);
        if (Zorv::UI::ScaledImage* image = image_face()) {
            EXPECT_EQ(image->current_source(),
                      step.two_x ? image->source_2x() : image->source_1x());
        }
        EXPECT_EQ(el.root->position(), QPointF(124, 16));
        EXPECT_EQ(el.root->size(), QSizeF(20, 20));
    }
}

}  // namespace
