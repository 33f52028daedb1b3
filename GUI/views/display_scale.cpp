#include "display_scale.h"

#include <cfloat>
#include <cmath>

#include <QQuickWindow>

namespace Zorv::UI {

bool is_scale(qreal scale_factor, float wanted) {
    return std::fabs(static_cast<float>(scale_factor) - wanted) < FLT_EPSILON;
}

bool is_exact_scale(qreal scale_factor) {
    return is_scale(scale_factor, 1.0f) || is_scale(scale_factor, 2.0f);
}

DisplayScale::DisplayScale(QQuickItem* parent) : QQuickItem(parent) {}

void DisplayScale::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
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
