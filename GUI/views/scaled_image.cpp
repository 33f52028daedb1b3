/*
 * Draws one of three pictures, a scalable one or a bitmap for scale 1 or 2, fitted into the item
 * and optionally tinted. Setters, scene changes and scale changes pick the picture again where
 * needed and schedule both a polish and a repaint. The polish step works out the visible
 * rectangle, the pixels and the part of them to show; the paint step then only passes these to a
 * scene-graph node. A key describing the last pixels keeps them from being produced again while
 * nothing relevant has changed.
 */
#include "scaled_image.h"

#include <cmath>

#include <QImageReader>
#include <QPainter>
#include <QQmlContext>
#include <QQmlFile>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSvgRenderer>

#include "image_node.h"

namespace Zorv::UI {

namespace {

bool is_vector(const QString& path) {
    return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive);
}

// Where a picture of `natural` logical size goes inside `bounds`.
QRectF fitted(QSizeF natural, const QRectF& bounds, ImageFit::Value fit) {
    // A 100x50 picture in a 200x200 item becomes 200x100 with Contain, leaving 50 free above and
    // below, and 400x200 with Cover, overhanging by 100 on the left and right. Preserve keeps
    // 100x50, centred.
    QSizeF size = natural;
    switch (fit) {
        case ImageFit::Fill:
            return bounds;
        case ImageFit::Contain:
            size.scale(bounds.size(), Qt::KeepAspectRatio);
            break;
        case ImageFit::Cover:
            size.scale(bounds.size(), Qt::KeepAspectRatioByExpanding);
            break;
        case ImageFit::Preserve:
            break;
    }
    QRectF rect(QPointF(), size);
    rect.moveCenter(bounds.center());
    return rect;
}

// SourceIn keeps the picture's alpha as a mask and replaces its colours with `colour`, whose own
// alpha scales the result. The caller's image stays unchanged because QImage detaches on painting.
QImage tinted(const QImage& image, const QColor& colour) {
    QImage mask = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&mask);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(mask.rect(), colour);
    return mask;
}

}  // namespace

// A bitmap is used only at its own scale. At scale 1 without a 1x bitmap the scalable picture is
// chosen, even if a 2x bitmap exists.
ScaledImage::Choice ScaledImage::choose(qreal scale_factor, bool has_1x, bool has_2x) {
    if (is_scale(scale_factor, 1.0f) && has_1x) {
        return Choice::Bitmap1x;
    }
    if (is_scale(scale_factor, 2.0f) && has_2x) {
        return Choice::Bitmap2x;
    }
    return Choice::Scalable;
}

// Doubles as the test for a loaded picture: an empty URL or a failed load leaves both `vector` and
// `bitmap` empty, which gives width 0.
bool ScaledImage::Picture::has_width() const {
    return size().width() > 0;
}

QSizeF ScaledImage::Picture::size() const {
    if (vector) {
        return vector->defaultSize();
    }
    return bitmap.size();
}

ScaledImage::ScaledImage(QQuickItem* parent)
    : QQuickItem(parent), screen_watch_(this, [this] {
          rechoose();
          repaint();
      }) {
    // Without this flag the scene graph does not call updatePaintNode.
    setFlag(ItemHasContents);
}

ScaledImage::~ScaledImage() = default;

ScaledImage::Picture ScaledImage::load(const QUrl& url) const {
    Picture picture{url, {}, {}};
    if (url.isEmpty()) {
        return picture;
    }
    // Relative URLs are resolved against the QML context the item was created in; without one the
    // URL is used as given.
    const QQmlContext* context = qmlContext(this);
    const QString path = QQmlFile::urlToLocalFileOrQrc(context ? context->resolvedUrl(url) : url);
    if (is_vector(path)) {
        auto renderer = std::make_shared<QSvgRenderer>(path);
        if (renderer->isValid()) {
            picture.vector = std::move(renderer);
        }
    } else {
        QImageReader reader(path);
        picture.bitmap = reader.read();
    }
    // A failed picture still keeps its URL, so setting the same URL again does not retry the load.
    if (!picture.has_width()) {
        qWarning("FigmaImage: cannot load %s", qPrintable(url.toString()));
    }
    return picture;
}

void ScaledImage::replace(Picture& slot, const QUrl& url) {
    slot = load(url);
    // Even a slot that is not being shown can change the choice, since its bitmap may just have
    // become available or gone away.
    rechoose();
    repaint();
}

void ScaledImage::set_source(const QUrl& url) {
    if (url != scalable_.url) {
        replace(scalable_, url);
        emit source_changed();
    }
}

void ScaledImage::set_source_1x(const QUrl& url) {
    if (url != bitmap_1x_.url) {
        replace(bitmap_1x_, url);
        emit source_1x_changed();
    }
}

void ScaledImage::set_source_2x(const QUrl& url) {
    if (url != bitmap_2x_.url) {
        replace(bitmap_2x_, url);
        emit source_2x_changed();
    }
}

void ScaledImage::set_image_fit(ImageFit::Value fit) {
    if (fit != fit_) {
        fit_ = fit;
        repaint();
        emit image_fit_changed();
    }
}

void ScaledImage::set_colorize(const QColor& colour) {
    if (colour != colorize_) {
        colorize_ = colour;
        repaint();
        emit colorize_changed();
    }
}

const ScaledImage::Picture& ScaledImage::current() const {
    switch (choice_) {
        case Choice::Bitmap1x:
            return bitmap_1x_;
        case Choice::Bitmap2x:
            return bitmap_2x_;
        case Choice::Scalable:
            break;
    }
    return scalable_;
}

qreal ScaledImage::scale_factor() const {
    return window() ? window()->effectiveDevicePixelRatio() : 1.0;
}

void ScaledImage::rechoose() {
    const QUrl before = current_source();
    choice_ = choose(scale_factor(), bitmap_1x_.has_width(), bitmap_2x_.has_width());
    // The natural size in logical pixels: a bitmap for scale 2 has twice the pixels.
    QSizeF natural = current().size();
    if (choice_ == Choice::Bitmap2x) {
        natural /= 2;
    }
    // The implicit size stays the same across scales: a 64x64 bitmap for scale 2 gives 32x32.
    setImplicitSize(natural.width(), natural.height());
    if (current_source() != before) {
        emit current_source_changed();
    }
}

void ScaledImage::repaint() {
    // Both requests are needed: polishing rebuilds the pixels and rectangles, and the update gets
    // them to the node. An update alone would draw the old state.
    polish();
    update();
}

void ScaledImage::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemSceneChange) {
        screen_watch_.watch(data.window);
    }
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        rechoose();
        repaint();
    }
    QQuickItem::itemChange(change, data);
}

void ScaledImage::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
    QQuickItem::geometryChange(new_geometry, old_geometry);
    // A mere move needs no work, because the rectangles are relative to the item.
    if (new_geometry.size() != old_geometry.size()) {
        repaint();
    }
}

void ScaledImage::updatePolish() {
    const Picture& picture = current();
    const QRectF bounds = boundingRect();
    QSizeF natural = picture.size();
    if (choice_ == Choice::Bitmap2x) {
        natural /= 2;
    }
    const QRectF drawn = fitted(natural, bounds, fit_);
    // Cover and Preserve can reach beyond the item; only the part inside is drawn.
    target_ = drawn.intersected(bounds);
    // A scalable picture is rendered at the device resolution of the area it covers; a bitmap
    // goes to the scene graph as it is and is scaled there.
    const qreal dpr = scale_factor();
    // Rounding up keeps a partly covered pixel: 25 logical pixels at scale 1.5 are 37.5, so 38.
    const QSize pixel_size =
        picture.vector ? QSize(std::ceil(drawn.width() * dpr), std::ceil(drawn.height() * dpr))
                       : picture.bitmap.size();
    if (!picture.has_width() || target_.isEmpty() || pixel_size.isEmpty()) {
        // A change not yet painted stays flagged. Clearing the key makes the picture be produced
        // again when it can next be shown. Returning here also keeps the divisions below from
        // dividing by zero.
        raster_changed_ = raster_changed_ || !raster_.isNull();
        raster_ = QImage();
        raster_key_ = {};
        return;
    }
    // Fully transparent tints all count as 0, meaning no tint. A bitmap's size here is its own, so
    // resizing the item rebuilds only vector pixels.
    const RasterKey key{picture.url, pixel_size, colorize_.alpha() > 0 ? colorize_.rgba() : 0u};
    if (key != raster_key_) {
        QImage pixels;
        if (picture.vector) {
            pixels = QImage(pixel_size, QImage::Format_ARGB32_Premultiplied);
            pixels.fill(Qt::transparent);
            QPainter painter(&pixels);
            picture.vector->render(&painter, QRectF(QPointF(), QSizeF(pixel_size)));
        } else {
            pixels = picture.bitmap;
        }
        if (colorize_.alpha() > 0) {
            pixels = tinted(pixels, colorize_);
        }
        raster_ = std::move(pixels);
        raster_key_ = key;
        raster_changed_ = true;
    }
    // Converts the visible part from item units to raster pixels. For the 100x50 bitmap covering
    // 200x200, `drawn` starts at x -100 and is 400 wide, so sx is 0.25 and the source is 50x50
    // starting at x 25.
    const qreal sx = raster_.width() / drawn.width();
    const qreal sy = raster_.height() / drawn.height();
    source_rect_ = QRectF((target_.x() - drawn.x()) * sx, (target_.y() - drawn.y()) * sy,
                          target_.width() * sx, target_.height() * sy);
}

QSGNode* ScaledImage::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*) {
    QSGImageNode* node =
        image_node(*window(), old_node, target_.isEmpty() ? QImage() : raster_, raster_changed_);
    if (node) {
        // The rectangles are set even on a reused node, since the fit or size can change while the
        // pixels stay the same.
        node->setRect(target_);
        node->setSourceRect(source_rect_);
    }
    return node;
}

}  // namespace Zorv::UI
