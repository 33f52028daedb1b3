// Cuts a window to one of its items: the window shows only the item's rounded rectangle, and what
// lies around it (a translucent shadow margin, transparent corners) is not part of the window.
// For desktops that do not blend translucent windows, where that margin shows black.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRegion>

namespace Zorv::UI {

// The rectangle with corners rounded by `radius`, row by row: a pixel row is in it as far as the
// corner's arc covers the middle of the row. All of `rect` for a radius of 0 or below; the radius
// is limited to half the shorter side.
QRegion rounded_region(const QRect& rect, qreal radius);

// Markup: `WindowShape { item: frame; radius: 8; active: !Compositing.active }` inside the window.
// While active, the window of `item` is cut to the item's rounded rectangle (the window's
// coordinates, followed while the item or the window changes size or place); while not, the
// window is whole again.
class WindowShape : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickItem* item READ item WRITE set_item NOTIFY item_changed FINAL)
    Q_PROPERTY(qreal radius READ radius WRITE set_radius NOTIFY radius_changed FINAL)
    Q_PROPERTY(bool active READ active WRITE set_active NOTIFY active_changed FINAL)

public:
    explicit WindowShape(QObject* parent = nullptr);
    ~WindowShape() override;

    QQuickItem* item() const { return item_; }
    void set_item(QQuickItem* item);
    qreal radius() const { return radius_; }
    void set_radius(qreal radius);
    bool active() const { return active_; }
    void set_active(bool active);

signals:
    void item_changed();
    void radius_changed();
    void active_changed();

private:
    void apply();
    void release();

    QPointer<QQuickItem> item_;
    QPointer<QWindow> shaped_;
    qreal radius_ = 0;
    bool active_ = false;
    QList<QMetaObject::Connection> connections_;
};

}  // namespace Zorv::UI
