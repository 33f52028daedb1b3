/*
 * Draws a blurred rounded box as a scene-graph image that is computed on the CPU. Property, size,
 * scene and scale changes go through repaint(), which schedules updatePolish() and then
 * updatePaintNode(). The polish step renders the image again only when size, radius, blur, colour
 * or scale differ from the stored key, but recomputes the target each time; the paint step places
 * the image in the node. Offsets stay out of the key, so moving a shadow costs no new blur.
 */
#include "box_shadow.h"

#include <cmath>
#include <vector>

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>

#include "image_node.h"

namespace Zorv::UI {

namespace {

// A normalised Gaussian kernel of standard deviation `sigma` (device pixels), three deviations
// to each side.
std::vector<float> gaussian(qreal sigma) {
    // Sigma must be above 0, as the weights divide by its square; render() calls this only for a
    // positive blur. Sigma 4 gives half 12 and 25 weights.
    const int half = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(2 * half + 1);
    double sum = 0;
    for (int i = -half; i <= half; ++i) {
        const double weight = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[i + half] = static_cast<float>(weight);
        sum += weight;
    }
    // Dividing by the sum makes the weights add up to 1, so points deep inside the box keep full
    // coverage.
    for (float& weight : kernel) {
        weight = static_cast<float>(weight / sum);
    }
    return kernel;
}

// Blurs the coverage `values` (width x height, row-major) along rows (`step` 1) or columns.
void convolve(std::vector<float>& values, int width, int height, const std::vector<float>& kernel,
              bool along_rows) {
    const int half = static_cast<int>(kernel.size() / 2);
    const int lines = along_rows ? height : width;
    const int length = along_rows ? width : height;
    const int stride = along_rows ? 1 : width;
    // A blurred line is collected here and written back only when complete, because later samples
    // still need their unblurred neighbours.
    std::vector<float> line(length);
    for (int l = 0; l < lines; ++l) {
        float* start = values.data() + (along_rows ? l * width : l);
        for (int i = 0; i < length; ++i) {
            float sum = 0;
            for (int k = -half; k <= half; ++k) {
                const int j = i + k;
                // Samples beyond the image count as zero coverage.
                if (j >= 0 && j < length) {
                    sum += start[j * stride] * kernel[k + half];
                }
            }
            line[i] = sum;
        }
        for (int i = 0; i < length; ++i) {
            start[i * stride] = line[i];
        }
    }
}

}  // namespace

BoxShadow::BoxShadow(QQuickItem* parent)
    : QQuickItem(parent), screen_watch_(this, [this] { repaint(); }) {
    setFlag(ItemHasContents);
}

qreal BoxShadow::reach(qreal blur) {
    // Three standard deviations of blur / 2, rounded up, plus one pixel of slack: blur 8 gives 13,
    // blur 5 gives 9.
    return std::ceil(3 * blur / 2) + 1;
}

QImage BoxShadow::render(QSizeF size, qreal radius, qreal blur, const QColor& colour, qreal scale,
                         qreal margin) {
    const QSize pixels(std::ceil((size.width() + 2 * margin) * scale),
                       std::ceil((size.height() + 2 * margin) * scale));
    // The margin alone can give the image a size, so the box is tested as well; either being empty
    // yields a null image.
    if (pixels.isEmpty() || size.isEmpty()) {
        return {};
    }
    // The box's coverage, anti-aliased.
    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        QPainterPath box;
        box.addRoundedRect(QRectF(QPointF(margin, margin), size), radius, radius);
        painter.fillPath(box, Qt::black);
    }
    std::vector<float> coverage(static_cast<size_t>(pixels.width()) * pixels.height());
    for (int y = 0; y < pixels.height(); ++y) {
        // QImage pads its rows to four bytes, so each row is fetched by scan line, while the
        // coverage array is packed.
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < pixels.width(); ++x) {
            coverage[y * pixels.width() + x] = row[x] / 255.0f;
        }
    }
    if (blur > 0) {
        // A row pass followed by a column pass equals the two-dimensional Gaussian: with 25
        // weights, about 50 products per pixel instead of 625.
        const std::vector<float> kernel = gaussian(blur / 2 * scale);
        convolve(coverage, pixels.width(), pixels.height(), kernel, true);
        convolve(coverage, pixels.width(), pixels.height(), kernel, false);
    }
    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // Coverage 0.5 under a colour of alpha 0.5 gives 63.75, stored as alpha 64.
            const float a = coverage[y * pixels.width() + x] * colour.alphaF();
            row[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(),
                                        qBound(0, static_cast<int>(std::lround(a * 255)), 255)));
        }
    }
    return shadow;
}

void BoxShadow::set_radius(qreal radius) {
    if (radius != radius_) {
        radius_ = radius;
        repaint();
        emit radius_changed();
    }
}

void BoxShadow::set_offset_x(qreal offset) {
    if (offset != offset_x_) {
        offset_x_ = offset;
        repaint();
        emit offset_x_changed();
    }
}

void BoxShadow::set_offset_y(qreal offset) {
    if (offset != offset_y_) {
        offset_y_ = offset;
        repaint();
        emit offset_y_changed();
    }
}

void BoxShadow::set_blur(qreal blur) {
    if (blur != blur_) {
        blur_ = blur;
        repaint();
        emit blur_changed();
    }
}

void BoxShadow::set_color(const QColor& colour) {
    if (colour != color_) {
        color_ = colour;
        repaint();
        emit color_changed();
    }
}

void BoxShadow::repaint() {
    // Both calls are needed: polish() gets the image and target recomputed before the next frame,
    // and update() makes Qt call updatePaintNode() to show them.
    polish();
    update();
}

void BoxShadow::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemSceneChange) {
        screen_watch_.watch(data.window);
    }
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        repaint();
    }
    QQuickItem::itemChange(change, data);
}

void BoxShadow::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
    QQuickItem::geometryChange(new_geometry, old_geometry);
    if (new_geometry.size() != old_geometry.size()) {
        repaint();
    }
}

void BoxShadow::updatePolish() {
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const Key key{size(), radius_, blur_, color_.rgba(), scale};
    const qreal margin = reach(blur_);
    // The default key has scale 0, which no real window scale equals, so the first polish renders.
    if (key != key_) {
        image_ = render(size(), radius_, blur_, color_, scale, margin);
        key_ = key;
        image_changed_ = true;
    }
    target_ =
        QRectF(offset_x_ - margin, offset_y_ - margin, width() + 2 * margin, height() + 2 * margin);
}

QSGNode* BoxShadow::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*) {
    // With a threaded render loop Qt blocks the GUI thread during this call, so the members can be
    // read without a lock. A fully transparent colour passes a null image.
    QSGImageNode* node =
        image_node(*window(), old_node, color_.alpha() > 0 ? image_ : QImage(), image_changed_);
    if (node) {
        // The image has whole device pixels; its logical size may exceed the target by a
        // fraction.
        const qreal scale = window()->effectiveDevicePixelRatio();
        node->setRect(QRectF(target_.topLeft(), QSizeF(image_.size()) / scale));
    }
    return node;
}

}  // namespace Zorv::UI
