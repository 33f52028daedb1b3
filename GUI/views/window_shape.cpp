#include "window_shape.h"

#include <algorithm>
#include <cmath>

#include <QQuickWindow>

namespace Zorv::UI {

QRegion rounded_region(const QRect& rect, qreal radius) {
    if (rect.isEmpty())
        return {};
    const qreal r = std::min({radius, rect.width() / 2.0, rect.height() / 2.0});
    const int rows = int(std::ceil(r));
    if (rows <= 0)
        return QRegion(rect);
    QRegion region(rect.adjusted(0, rows, 0, -rows));
    for (int row = 0; row < rows; ++row) {
        // The arc's distance from the side at the middle of this row of the corner.
        const qreal dy = r - (row + 0.5);
        const qreal inset = dy > 0 ? r - std::sqrt(std::max<qreal>(r * r - dy * dy, 0)) : 0;
        const int cut = int(std::lround(inset));
        const int width = rect.width() - 2 * cut;
        if (width <= 0)
            continue;
        region += QRect(rect.x() + cut, rect.y() + row, width, 1);
        region += QRect(rect.x() + cut, rect.y() + rect.height() - 1 - row, width, 1);
    }
    return region;
}

WindowShape::WindowShape(QObject* parent) : QObject(parent) {}

WindowShape::~WindowShape() {
    release();
}

void WindowShape::set_item(QQuickItem* item) {
    if (item_ == item)
        return;
    for (const QMetaObject::Connection& connection : connections_)
        disconnect(connection);
    connections_.clear();
    release();
    item_ = item;
    if (item_) {
        const auto follow = [this] { apply(); };
        connections_ = {
            connect(item_, &QQuickItem::xChanged, this, follow),
            connect(item_, &QQuickItem::yChanged, this, follow),
            connect(item_, &QQuickItem::widthChanged, this, follow),
            connect(item_, &QQuickItem::heightChanged, this, follow),
            connect(item_, &QQuickItem::windowChanged, this, follow),
        };
    }
    emit item_changed();
    apply();
}

void WindowShape::set_radius(qreal radius) {
    if (radius_ == radius)
        return;
    radius_ = radius;
    emit radius_changed();
    apply();
}

void WindowShape::set_active(bool active) {
    if (active_ == active)
        return;
    active_ = active;
    emit active_changed();
    apply();
}

void WindowShape::apply() {
    QQuickWindow* window = item_ ? item_->window() : nullptr;
    if (shaped_ && shaped_ != window)
        release();
    if (!window || !active_) {
        release();
        return;
    }
    const QRectF box = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
    window->setMask(rounded_region(box.toAlignedRect(), radius_));
    shaped_ = window;
}

void WindowShape::release() {
    if (shaped_)
        shaped_->setMask(QRegion());
    shaped_ = nullptr;
}

}  // namespace Zorv::UI
