// Runs once per display scale factor (QT_SCALE_FACTOR 1, 1.5 and 2): the window's size and
// position in physical pixels, and the picture FigmaImage draws at that scale.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "ui_test_support.h"
#include "views/gallery_window.h"
#include "views/scaled_image.h"

namespace {

qreal expected_scale() {
    return qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
}

TEST(Scale, WindowReportsTheDisplayScale) {
    auto ui = GalleryWindow::create();
    EXPECT_FLOAT_EQ(ui->scale_factor(), expected_scale());
}

TEST(Scale, SizeAndPositionInPhysicalPixels) {
    const qreal scale = expected_scale();
    auto ui = GalleryWindow::create();
    ui->set_size(QSize(600, 420));
    EXPECT_EQ(ui->size(), QSize(600, 420));
    EXPECT_EQ(ui->window()->size(), QSize(qRound(600 / scale), qRound(420 / scale)));

    ui->set_position(QPoint(300, 150));
    EXPECT_EQ(ui->position(), QPoint(300, 150));
    EXPECT_EQ(ui->window()->framePosition(), QPoint(qRound(300 / scale), qRound(150 / scale)));

    // The logical size of the markup stays what it declares.
    auto fresh = GalleryWindow::create();
    EXPECT_EQ(fresh->size(), QSize(qRound(360 * scale), qRound(260 * scale)));
}

TEST(Scale, FigmaImageDrawsThePictureMadeForTheScale) {
    auto ui = GalleryWindow::create();
    auto* logo = qobject_cast<Zorv::UI::ScaledImage*>(ui_test::item(ui->window(), "logo"));
    ASSERT_TRUE(logo);
    const qreal scale = expected_scale();
    const QUrl expected = scale == 1.0   ? logo->source_1x()
                          : scale == 2.0 ? logo->source_2x()
                                         : logo->source();
    EXPECT_EQ(logo->current_source(), expected);

    // Without its bitmap for scale 2, a double-density display shows the scalable image even
    // when the bitmap for scale 1 is there.
    logo->set_source_2x(QUrl());
    EXPECT_EQ(logo->current_source(), scale == 1.0 ? logo->source_1x() : logo->source());
}

TEST(Scale, LogoIsDrawnAtDeviceResolution) {
    auto ui = GalleryWindow::create();
    ui->show();
    ASSERT_TRUE(ui_test::wait_until([&] { return ui->window()->isExposed(); }));
    const QImage frame = ui->window()->grabWindow();
    const qreal scale = expected_scale();
    EXPECT_EQ(frame.size(), QSize(qRound(360 * scale), qRound(260 * scale)));
    // The mark's purple square fills the logo's height at every scale.
    QQuickItem* logo = ui_test::item(ui->window(), "logo");
    const QRectF area = logo->mapRectToScene(QRectF(0, 0, logo->width(), logo->height()));
    int purple_rows = 0;
    for (int y = qCeil(area.top() * scale); y < qFloor(area.bottom() * scale); ++y) {
        bool row_has_mark = false;
        for (int x = qCeil(area.left() * scale); x < qFloor(area.right() * scale); ++x) {
            const QColor pixel = frame.pixelColor(x, y);
            row_has_mark |= std::abs(pixel.red() - 0x7F) <= 4 &&
                            std::abs(pixel.green() - 0x4D) <= 4 &&
                            std::abs(pixel.blue() - 0xEB) <= 4;
        }
        purple_rows += row_has_mark;
    }
    EXPECT_GE(purple_rows, qFloor(28 * scale) - 2);
}

}  // namespace
