#include "connect_glow.h"

#include <array>

#include <QPainter>
#include <QRadialGradient>

namespace Zorv::UI {

namespace {

// The alpha lists as the design gives them, spikes and rises included.

// Inner glow: every stop from 0.
constexpr unsigned char kInnerLightConnected[] = {
    0,  0,  80, 77, 73, 70, 67, 64, 61, 58, 55, 51, 49, 46, 43, 41, 38, 36, 33, 31, 28,
    27, 25, 23, 22, 19, 18, 15, 15, 13, 13, 11, 9,  9,  9,  7,  7,  5,  4,  4,  3,  3,
    4,  3,  3,  2,  1,  1,  1,  1,  1,  1,  1,  0,  1,  0,  0,  0,  0,  0,  0};
constexpr unsigned char kInnerLight[] = {
    0,  0,  83, 78, 74, 70, 67, 62, 59, 54, 50, 48, 44, 41, 37, 34, 32, 28, 26, 24, 21, 19, 17,
    17, 13, 11, 11, 10, 7,  7,  7,  5,  5,  5,  3,  3,  2,  2,  2,  1,  1,  1,  1,  1,  0,  1,
    0,  0,  0,  0};
constexpr unsigned char kInnerDarkConnected[] = {
    0,  0,  79, 79, 72, 68, 66, 60, 59, 59, 54, 48, 46, 46, 41, 40, 35, 33, 33, 29, 27,
    27, 22, 21, 16, 16, 14, 5,  5,  5,  6,  6,  8,  8,  8,  8,  2,  7,  0,  8,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  16, 0,  0,  0,  10, 0,  0,  0,  0,  0,  0};
constexpr unsigned char kInnerDark[] = {
    0,  0,  80, 80, 71, 68, 60, 57, 57, 53, 46, 41, 41, 38, 30, 30, 29, 29, 22, 22, 16, 16, 16,
    6,  8,  2,  8,  2,  7,  0,  7,  8,  0,  7,  0,  0,  7,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0};

// Outer glow: stops 0 and 1 transparent, then the list, then transparent stops to the end.
constexpr unsigned char kOuterLightConnected[] = {
    0,  0,  68, 65, 61, 58, 55, 51, 48, 45, 41, 39, 35, 33, 31, 28, 26, 24, 22, 19, 17, 14,
    13, 12, 11, 10, 9,  7,  6,  5,  5,  4,  4,  3,  3,  2,  2,  2,  1,  1,  1,  1};
constexpr unsigned char kOuterLight[] = {
    0,  0,  54, 53, 52, 50, 48, 46, 44, 42, 40, 39, 36, 35, 33, 32, 30, 29, 27, 26, 25,
    23, 22, 20, 18, 18, 17, 16, 14, 13, 12, 12, 11, 9,  9,  8,  8,  7,  6,  6,  5,  5,
    5,  4,  4,  4,  3,  3,  2,  2,  2,  2,  2,  1,  1,  1,  1,  1,  1,  1,  1};
constexpr unsigned char kOuterDarkConnected[] = {
    0,  0,  58, 55, 53, 50, 46, 44, 41, 39, 36, 34, 32, 29, 27, 25, 23, 21, 20, 17, 16, 14,
    13, 12, 11, 10, 8,  8,  7,  7,  6,  5,  5,  5,  4,  4,  4,  3,  2,  2,  2,  2};
constexpr unsigned char kOuterDark[] = {
    0,   0,   113, 111, 105, 104, 97, 93, 86, 86, 85, 78, 78, 77, 68, 68, 63, 60, 60, 55,
    55,  49,  46,  42,  42,  35,  35, 34, 34, 30, 27, 27, 27, 26, 22, 22, 21, 21, 20, 20,
    13,  13,  13,  13,  13,  13,  9,  9,  9,  9,  8,  8,  8,  6,  6,  6,  6,  6};

const std::array<GlowVariant, 4> kInner = {{
    {QColor(0x32, 0x09, 0x7E), 73.5, 61, 266, kInnerLightConnected},
    {QColor(0x32, 0x09, 0x7E), 73.5, 50, 244, kInnerLight},
    {QColor(0x27, 0x27, 0x2A), 73.5, 61, 266, kInnerDarkConnected},
    {QColor(0x27, 0x27, 0x2A), 73.5, 50, 244, kInnerDark},
}};

const std::array<GlowVariant, 4> kOuter = {{
    {QColor(0x5D, 0x23, 0xEA), 94.5, 48, 282, kOuterLightConnected},
    {QColor(0x4B, 0x1C, 0xDA), 94.5, 68, 322, kOuterLight},
    {QColor(0x9C, 0x75, 0xFC), 94.5, 47, 280, kOuterDarkConnected},
    {QColor(0x45, 0x3D, 0x5F), 94.5, 74, 334, kOuterDark},
}};

int index(bool light, bool connected) {
    return (light ? 0 : 2) + (connected ? 0 : 1);
}

}  // namespace

const GlowVariant& inner_glow(bool light, bool connected) {
    return kInner[index(light, connected)];
}

const GlowVariant& outer_glow(bool light, bool connected) {
    return kOuter[index(light, connected)];
}

ConnectGlow::ConnectGlow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

const GlowVariant& ConnectGlow::variant() const {
    return outer_ ? outer_glow(light_, connected_) : inner_glow(light_, connected_);
}

void ConnectGlow::set(bool& field, bool value) {
    if (field == value) {
        return;
    }
    field = value;
    emit variant_changed();
    update();
}

void ConnectGlow::set_outer(bool outer) {
    set(outer_, outer);
}
void ConnectGlow::set_light(bool light) {
    set(light_, light);
}
void ConnectGlow::set_connected(bool connected) {
    set(connected_, connected);
}

void ConnectGlow::paint(QPainter* painter) {
    const GlowVariant& glow = variant();
    QRadialGradient gradient(QPointF(width() / 2, height() / 2), kGlowRadius);
    QColor colour = glow.color;
    auto alpha = [&](int stop) {
        return stop < int(glow.alphas.size()) ? glow.alphas[stop] : 0;
    };
    colour.setAlpha(alpha(0));
    gradient.setColorAt(0, colour);
    for (int k = 1; k < glow.stops; ++k) {
        colour.setAlpha(alpha(k));
        gradient.setColorAt((glow.stop_offset + k) / kGlowRadius, colour);
    }
    painter->fillRect(QRectF(0, 0, width(), height()), gradient);
    ++paints_;
    emit painted();
}

}  // namespace Zorv::UI
