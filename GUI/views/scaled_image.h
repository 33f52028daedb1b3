#pragma once

#include <memory>

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QUrl>

#include "display_scale.h"

class QSvgRenderer;

namespace Zorv::UI {

// How a picture is fitted into its element.
namespace ImageFit {
Q_NAMESPACE
QML_ELEMENT
enum Value {
    Fill,      // stretched to the element
    Contain,   // as large as fits, aspect kept, centred
    Cover,     // fills the element, aspect kept, centred and cut
    Preserve,  // natural size, centred and cut
};
Q_ENUM_NS(Value)
}  // namespace ImageFit

// A designed picture drawn sharp at the window's scale factor: the bitmap made for scale 1 at
// exactly scale 1, the bitmap made for scale 2 at exactly scale 2, and the scalable image (usually
// SVG, rendered at the device resolution) at every other scale or when the bitmap is missing.
// With `colorize` set (any colour that is not fully transparent) the picture is a mask drawn in
// that colour. Markup uses it as FigmaImage, which adds the accessible role.
class ScaledImage : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QUrl source READ source WRITE set_source NOTIFY source_changed FINAL)
    Q_PROPERTY(QUrl source_1x READ source_1x WRITE set_source_1x NOTIFY source_1x_changed FINAL)
    Q_PROPERTY(QUrl source_2x READ source_2x WRITE set_source_2x NOTIFY source_2x_changed FINAL)
    Q_PROPERTY(Zorv::UI::ImageFit::Value image_fit READ image_fit WRITE set_image_fit NOTIFY
                   image_fit_changed FINAL)
    Q_PROPERTY(QColor colorize READ colorize WRITE set_colorize NOTIFY colorize_changed FINAL)
    // The image drawn now (one of the three sources, or empty).
    Q_PROPERTY(QUrl current_source READ current_source NOTIFY current_source_changed FINAL)

public:
    enum class Choice { Scalable, Bitmap1x, Bitmap2x };

    // The picture for a window at `scale_factor`: a bitmap only at exactly its scale (compared in
    // float within its epsilon) and only when it has a width.
    static Choice choose(qreal scale_factor, bool has_1x, bool has_2x);

    explicit ScaledImage(QQuickItem* parent = nullptr);
    ~ScaledImage() override;

    QUrl source() const { return scalable_.url; }
    QUrl source_1x() const { return bitmap_1x_.url; }
    QUrl source_2x() const { return bitmap_2x_.url; }
    ImageFit::Value image_fit() const { return fit_; }
    QColor colorize() const { return colorize_; }
    QUrl current_source() const { return current().url; }

    void set_source(const QUrl& url);
    void set_source_1x(const QUrl& url);
    void set_source_2x(const QUrl& url);
    void set_image_fit(ImageFit::Value fit);
    void set_colorize(const QColor& colour);

signals:
    void source_changed();
    void source_1x_changed();
    void source_2x_changed();
    void image_fit_changed();
    void colorize_changed();
    void current_source_changed();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*) override;

private:
    struct Picture {
        QUrl url;
        QImage bitmap;
        std::shared_ptr<QSvgRenderer> vector;

        bool has_width() const;
        // Natural size in the picture's own pixels.
        QSizeF size() const;
    };

    Picture load(const QUrl& url) const;
    void replace(Picture& slot, const QUrl& url);
    const Picture& current() const;
    qreal scale_factor() const;
    void rechoose();
    void repaint();

    Picture scalable_;
    Picture bitmap_1x_;
    Picture bitmap_2x_;
    Choice choice_ = Choice::Scalable;
    ImageFit::Value fit_ = ImageFit::Fill;
    QColor colorize_ = Qt::transparent;

    // What the pixels were made from: picture, pixel size and tint.
    struct RasterKey {
        QUrl url;
        QSize size;
        QRgb tint = 0;
        bool operator==(const RasterKey&) const = default;
    };

    // Prepared by updatePolish() for the scene graph: the pixels to draw, where they go and which
    // part of them is visible.
    RasterKey raster_key_;
    QImage raster_;
    QRectF target_;
    QRectF source_rect_;
    bool raster_changed_ = false;

    ScreenWatch screen_watch_;
};

}  // namespace Zorv::UI
