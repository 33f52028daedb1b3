#include "display_scale.h"

#include <cfloat>
#include <cmath>

#include <QQuickWindow>
#include <QScreen>

namespace Zorv::UI {

bool is_scale(qreal scale_factor, float wanted) {
    return std::fabs(static_cast<float>(scale_factor) - wanted) < FLT_EPSILON;
}

bool is_exact_scale(qreal scale_factor) {
    return is_scale(scale_factor, 1.0f) || is_scale(scale_factor, 2.0f);
}

ScreenWatch::ScreenWatch(QObject* context, std::function<void()> changed)
    : context_(context), changed_(std::move(changed)) {}

ScreenWatch::~ScreenWatch() {
    QObject::disconnect(screen_changed_);
    QObject::disconnect(dpi_changed_);
}

void ScreenWatch::watch(QWindow* window) {
    QObject::disconnect(screen_changed_);
    QObject::disconnect(dpi_changed_);
    if (window) {
        screen_changed_ = QObject::connect(window, &QWindow::screenChanged, context_,
                                           [this](QScreen* screen) { follow_screen(screen); });
        follow_screen(window->screen());
    }
}

void ScreenWatch::follow_screen(QScreen* screen) {
    QObject::disconnect(dpi_changed_);
    if (screen) {
        dpi_changed_ = QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, context_,
                                        [this] { changed_(); });
    }
    changed_();
}

DisplayScale::DisplayScale(QQuickItem* parent)
    : QQuickItem(parent), screen_watch_(this, [this] { follow(); }) {}

void DisplayScale::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange) {
        screen_watch_.watch(data.window);
    }
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        follow();
    }
}

void DisplayScale::follow() {
    const qreal factor = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const bool exact = is_exact_scale(factor);
    if (factor != factor_) {
        factor_ = factor;
        emit factor_changed();
    }
    if (exact != exact_) {
        exact_ = exact;
        emit exact_changed();
    }
}

}  // namespace Zorv::UI
