#pragma once

#include <span>

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace Zorv::UI {

// One of the connect button's two halos, by appearance and connection state.
struct GlowVariant {
    QColor color;
    // Stop k (k >= 1) lies at radius stop_offset + k; stop 0 at the centre.
    double stop_offset;
    int stops;
    // Design side of the square at a disc side of 192.
    int design_size;
    // The alpha of each stop; stops past the end of the list have alpha 0.
    std::span<const unsigned char> alphas;
};

// The inner glow (around the inner circle) and the outer glow (around the disc circle).
const GlowVariant& inner_glow(bool light, bool connected);
const GlowVariant& outer_glow(bool light, bool connected);

// Radius of the glows' gradient in logical pixels, whatever the button's size.
inline constexpr double kGlowRadius = 256;

// A connect-button glow: fills its square with the variant's radial gradient, centred, radius
// 256 logical pixels. It repaints only when its variant or its size changes.
class ConnectGlow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool outer READ outer WRITE set_outer NOTIFY variant_changed FINAL)
    Q_PROPERTY(bool light READ light WRITE set_light NOTIFY variant_changed FINAL)
    Q_PROPERTY(bool connected READ connected WRITE set_connected NOTIFY variant_changed FINAL)
    // The variant's design side (at a disc side of 192) and colour.
    Q_PROPERTY(int design_size READ design_size NOTIFY variant_changed FINAL)
    Q_PROPERTY(QColor color READ color NOTIFY variant_changed FINAL)
    Q_PROPERTY(int stops READ stops NOTIFY variant_changed FINAL)
    // How often it has painted (for tests and measurements).
    Q_PROPERTY(int paints READ paints NOTIFY painted FINAL)

public:
    explicit ConnectGlow(QQuickItem* parent = nullptr);

    bool outer() const { return outer_; }
    bool light() const { return light_; }
    bool connected() const { return connected_; }
    void set_outer(bool outer);
    void set_light(bool light);
    void set_connected(bool connected);

    const GlowVariant& variant() const;
    int design_size() const { return variant().design_size; }
    QColor color() const { return variant().color; }
    int stops() const { return variant().stops; }
    int paints() const { return paints_; }

    void paint(QPainter* painter) override;

signals:
    void variant_changed();
    void painted();

private:
    void set(bool& field, bool value);

    bool outer_ = false;
    bool light_ = false;
    bool connected_ = false;
    int paints_ = 0;
};

}  // namespace Zorv::UI
