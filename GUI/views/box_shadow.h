#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>

#include "display_scale.h"

namespace Zorv::UI {

// The soft shadow of a rounded box: the element's own rectangle with corner `radius`, moved by
// (`offset_x`, `offset_y`), blurred with a Gaussian of standard deviation `blur` / 2 and drawn in
// `color`. The shadow reaches beyond the element by the blur's extent; the element itself takes
// no input. Drawn on every scene-graph backend (the software one included).
class BoxShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(qreal radius READ radius WRITE set_radius NOTIFY radius_changed FINAL)
    Q_PROPERTY(qreal offset_x READ offset_x WRITE set_offset_x NOTIFY offset_x_changed FINAL)
    Q_PROPERTY(qreal offset_y READ offset_y WRITE set_offset_y NOTIFY offset_y_changed FINAL)
    Q_PROPERTY(qreal blur READ blur WRITE set_blur NOTIFY blur_changed FINAL)
    Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY color_changed FINAL)

public:
    explicit BoxShadow(QQuickItem* parent = nullptr);

    qreal radius() const { return radius_; }
    qreal offset_x() const { return offset_x_; }
    qreal offset_y() const { return offset_y_; }
    qreal blur() const { return blur_; }
    QColor color() const { return color_; }

    void set_radius(qreal radius);
    void set_offset_x(qreal offset);
    void set_offset_y(qreal offset);
    void set_blur(qreal blur);
    void set_color(const QColor& colour);

    // The shadow of a `size` box drawn at `scale` device pixels per logical pixel, in
    // premultiplied ARGB; the box's top-left corner (before the offset) lies at `margin` logical
    // pixels from the image's top-left corner.
    static QImage render(QSizeF size, qreal radius, qreal blur, const QColor& colour, qreal scale,
                         qreal margin);
    // How far the blur reaches beyond the box, in logical pixels.
    static qreal reach(qreal blur);

signals:
    void radius_changed();
    void offset_x_changed();
    void offset_y_changed();
    void blur_changed();
    void color_changed();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*) override;

private:
    void repaint();

    qreal radius_ = 0;
    qreal offset_x_ = 0;
    qreal offset_y_ = 0;
    qreal blur_ = 0;
    QColor color_ = Qt::black;

    struct Key {
        QSizeF size;
        qreal radius = 0;
        qreal blur = 0;
        QRgb colour = 0;
        qreal scale = 0;
        bool operator==(const Key&) const = default;
    };
    Key key_;
    QImage image_;
    QRectF target_;
    bool image_changed_ = false;

    ScreenWatch screen_watch_;
};

}  // namespace Zorv::UI
