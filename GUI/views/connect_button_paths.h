#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace Zorv::UI {

// The connect button's shapes as SVG path strings (absolute M, L, A and Z only).
//
// A circle is the closed 256-vertex polygon with the circle's area: radius
// R = r * sqrt((2pi/n) / sin(2pi/n)), vertex k at angle 2pi k / 256 from the positive x axis,
// counter-clockwise on the screen (y = cy - R sin a) or clockwise (y = cy + R sin a). Numbers have
// four decimals with trailing zeros and a trailing point dropped; commands, numbers and the next
// command are separated by single spaces.
QString circle_path(double r, double cx, double cy, bool clockwise);

// A number as the paths write it: four decimals, trailing zeros and point dropped.
QString path_number(double value);

// The shapes, built once: the disc circle (r 96 in a 192 view box), the inner circle (r 76 in a
// 152 view box) and the connected ring (the disc circle, then r 92 clockwise).
const QString& disc_circle_path();
const QString& inner_circle_path();
const QString& connected_ring_path();

// The progress arc for a disc of side `side`: two zero-length segments at opposite corners of
// the view box (0, 0, side, side), then from the top of the circle of radius 94 * side / 192
// clockwise through 360 * progress degrees, with the large-arc flag when progress > 0.5.
QString progress_arc_path(double progress, double side);

// The shapes for markup: `ConnectButtonPaths.disc_circle`, ..., `ConnectButtonPaths.arc(p, s)`.
class ConnectButtonPaths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString disc_circle READ disc_circle CONSTANT FINAL)
    Q_PROPERTY(QString inner_circle READ inner_circle CONSTANT FINAL)
    Q_PROPERTY(QString connected_ring READ connected_ring CONSTANT FINAL)

public:
    using QObject::QObject;

    QString disc_circle() const { return disc_circle_path(); }
    QString inner_circle() const { return inner_circle_path(); }
    QString connected_ring() const { return connected_ring_path(); }

    Q_INVOKABLE QString arc(double progress, double side) const {
        return progress_arc_path(progress, side);
    }
};

}  // namespace Zorv::UI
