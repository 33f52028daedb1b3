#include "select_geometry.h"

#include <algorithm>

namespace Zorv::UI {

namespace {
constexpr float kRow = 40;         // a list row, and the box's height
constexpr float kEdgeMargin = 20;  // kept to the edge of the area
constexpr float kPadding = 8;      // 4 above and 4 below the column
constexpr int kVisibleRows = 6;
constexpr float kLargestList = kRow * kVisibleRows;
}  // namespace

SelectGeometry select_geometry(float height, float box_y, int entries, bool has_empty_text,
                               float extra) {
    const int n = std::max(entries, 0);
    const float empty_row = has_empty_text ? kRow : 0.0f;
    SelectGeometry g;
    g.space_below = std::max(height - box_y - kRow - kEdgeMargin, 0.0f);
    g.content_height = std::max(empty_row, std::min(n, kVisibleRows) * kRow) + extra;
    const float needed = g.content_height + kPadding;
    const float space_above = std::max(box_y - kEdgeMargin, 0.0f);
    g.opens_upward = g.space_below < needed && g.space_below < space_above;
    if (height > 0) {
        g.popup_height = std::min(g.opens_upward ? space_above : g.space_below, needed);
    } else {
        g.popup_height = std::min(needed, kLargestList);
    }
    const float empty_shown = n == 0 ? empty_row : 0.0f;
    g.list_height = std::min(std::max(g.popup_height - kPadding - empty_shown - extra, 0.0f),
                             std::min(n * kRow, kLargestList));
    return g;
}

QVariantMap SelectGeometryRule::of(double height, double box_y, int entries, bool has_empty_text,
                                   double extra) const {
    const SelectGeometry g =
        select_geometry(static_cast<float>(height), static_cast<float>(box_y), entries,
                        has_empty_text, static_cast<float>(extra));
    return {{QStringLiteral("space_below"), g.space_below},
            {QStringLiteral("content_height"), g.content_height},
            {QStringLiteral("opens_upward"), g.opens_upward},
            {QStringLiteral("popup_height"), g.popup_height},
            {QStringLiteral("list_height"), g.list_height}};
}

}  // namespace Zorv::UI
