#include "connect_button_paths.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace Zorv::UI {

namespace {

constexpr int kVertices = 256;

}  // namespace

QString path_number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    QString number = QString::fromLatin1(text);
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0'))) {
            number.chop(1);
        }
        if (number.endsWith(QLatin1Char('.'))) {
            number.chop(1);
        }
    }
    return number;
}

QString circle_path(double r, double cx, double cy, bool clockwise) {
    const double step = 2 * std::numbers::pi / kVertices;
    const double radius = r * std::sqrt(step / std::sin(step));
    QString path;
    path.reserve(kVertices * 20);
    for (int k = 0; k < kVertices; ++k) {
        const double a = step * k;
        const double x = cx + radius * std::cos(a);
        const double y = clockwise ? cy + radius * std::sin(a) : cy - radius * std::sin(a);
        path += QLatin1String(k == 0 ? "M " : " L ");
        path += path_number(x);
        path += QLatin1Char(' ');
        path += path_number(y);
    }
    path += QLatin1String(" Z");
    return path;
}

const QString& disc_circle_path() {
    static const QString path = circle_path(96, 96, 96, false);
    return path;
}

const QString& inner_circle_path() {
    static const QString path = circle_path(76, 76, 76, false);
    return path;
}

const QString& connected_ring_path() {
    static const QString path = disc_circle_path() + QLatin1Char(' ') +
                                circle_path(92, 96, 96, true);
    return path;
}

QString progress_arc_path(double progress, double side) {
    const double r = 94 * side / 192;
    const double theta = 2 * std::numbers::pi * progress;
    const QString s = path_number(side);
    const QString half = path_number(side / 2);
    return QStringLiteral("M 0 0 L 0 0 M %1 %1 L %1 %1 M %2 %3 A %4 %4 0 %5 1 %6 %7")
        .arg(s, half, path_number(side / 2 - r), path_number(r),
             progress > 0.5 ? QStringLiteral("1") : QStringLiteral("0"),
             path_number(side / 2 + r * std::sin(theta)),
             path_number(side / 2 - r * std::cos(theta)));
}

}  // namespace Zorv::UI
