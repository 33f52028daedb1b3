// FigmaImage: which picture is drawn at which scale factor, and what an element without pictures
// does.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include <QAccessible>
#include <QQuickItem>

#include "ui_test_support.h"
#include "views/gallery_window.h"
#include "views/scaled_image.h"

using Choice = Zorv::UI::ScaledImage::Choice;
using Zorv::UI::ScaledImage;

namespace {

TEST(FigmaImage, BitmapOnlyAtExactlyItsScale) {
    struct Case {
        double scale;
        bool has_1x;
        bool has_2x;
        Choice expected;
    };
    const double one_up = std::nextafter(1.0f, 2.0f);  // 1 + 2^-23
    const double two_up = std::nextafter(2.0f, 3.0f);  // 2 + 2^-22
    const Case cases[] = {
        {1.0, true, true, Choice::Bitmap1x},
        {1.0 + 1e-9, true, true, Choice::Bitmap1x},  // the same scale in float
        {one_up, true, true, Choice::Scalable},
        {2.0, true, true, Choice::Bitmap2x},
        {two_up, true, true, Choice::Scalable},
        {1.25, true, true, Choice::Scalable},
        {1.5, true, true, Choice::Scalable},
        {3.0, true, true, Choice::Scalable},
        {1.0, false, true, Choice::Scalable},  // a missing bitmap falls back to the scalable one
        {2.0, true, false, Choice::Scalable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaledImage::choose(c.scale, c.has_1x, c.has_2x), c.expected)
            << "scale " << c.scale << " 1x " << c.has_1x << " 2x " << c.has_2x;
    }
}

class FigmaImageInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        logo = qobject_cast<ScaledImage*>(ui_test::item(ui->window(), "logo"));
        ASSERT_TRUE(logo);
        ASSERT_EQ(ui->window()->devicePixelRatio(), 1.0);
    }

    std::shared_ptr<GalleryWindow> ui = GalleryWindow::create();
    ScaledImage* logo = nullptr;
};

TEST_F(FigmaImageInWindow, ScaleOneShowsTheOneTimesBitmap) {
    EXPECT_EQ(logo->current_source(), logo->source_1x());
    EXPECT_EQ(logo->implicitWidth(), 144);
    EXPECT_EQ(logo->implicitHeight(), 28);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(logo);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Graphic);
}

TEST_F(FigmaImageInWindow, MissingBitmapFallsBackToTheScalableImage) {
    logo->set_source_1x(QUrl());
    EXPECT_EQ(logo->current_source(), logo->source());
    logo->set_source_1x(QUrl("qrc:/zorv/logos/no-such-image.png"));
    EXPECT_EQ(logo->current_source(), logo->source());
}

TEST_F(FigmaImageInWindow, WithoutPicturesItDrawsNothingAndKeepsItsSize) {
    logo->set_source(QUrl());
    logo->set_source_1x(QUrl());
    logo->set_source_2x(QUrl());
    EXPECT_EQ(logo->current_source(), QUrl());
    EXPECT_EQ(logo->width(), 144);
    EXPECT_EQ(logo->height(), 28);
    ui->show();
    const QImage frame = ui->window()->grabWindow();
    const QPointF centre = logo->mapToScene(QPointF(72, 14));
    EXPECT_EQ(frame.pixelColor(centre.toPoint()), ui->window()->color());
}

}  // namespace
