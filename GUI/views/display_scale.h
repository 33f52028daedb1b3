#pragma once

#include <functional>

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>

namespace Zorv::UI {

// Whether `scale_factor` is exactly `wanted` as the design artwork sees it: the difference,
// computed in single precision, is below the single-precision epsilon (2^-23).
bool is_scale(qreal scale_factor, float wanted);

// Whether pre-rendered artwork exists for `scale_factor`: it is exactly 1 or exactly 2.
bool is_exact_scale(qreal scale_factor);

// Tells `changed` when the scale factor of a window may have changed: the window moved to another
// screen, or its screen's resolution changed. Qt 6.4 tells the elements of such a window nothing
// (ItemDevicePixelRatioHasChanged does not come), so elements drawn for the scale watch it too.
class ScreenWatch {
public:
    // `context` ends the watching when it is destroyed.
    ScreenWatch(QObject* context, std::function<void()> changed);
    ~ScreenWatch();

    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Watches `window` (null: nothing) instead of the window watched so far.
    void watch(QWindow* window);

private:
    void follow_screen(QScreen* screen);

    QObject* context_;
    std::function<void()> changed_;
    QMetaObject::Connection screen_changed_;
    QMetaObject::Connection dpi_changed_;
};

// The display scale factor of the window an element is shown in, followed live (a window moved
// to a monitor with another scale reports the new one). Markup declares one inside the element
// that needs it and reads `factor` and `exact`; it draws nothing and takes no input.
class DisplayScale : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(qreal factor READ factor NOTIFY factor_changed FINAL)
    // is_exact_scale(factor)
    Q_PROPERTY(bool exact READ exact NOTIFY exact_changed FINAL)

public:
    explicit DisplayScale(QQuickItem* parent = nullptr);

    qreal factor() const { return factor_; }
    bool exact() const { return exact_; }

signals:
    void factor_changed();
    void exact_changed();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void follow();

    ScreenWatch screen_watch_;

    qreal factor_ = 1.0;
    bool exact_ = true;
};

}  // namespace Zorv::UI
