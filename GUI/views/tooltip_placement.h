#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

class QJSEngine;
class QQmlEngine;

namespace Zorv::UI {

// Where a window draws its tooltip bubble (TooltipContent): the widest line before the text
// wraps, whether the bubble stands above the control, its position in the window and the
// horizontal centre of its arrow inside the bubble. Logical pixels.
struct TooltipGeometry {
    Q_GADGET
    QML_VALUE_TYPE(tooltipGeometry)

    Q_PROPERTY(double max_text_width MEMBER max_text_width FINAL)
    Q_PROPERTY(bool above MEMBER above FINAL)
    Q_PROPERTY(double x MEMBER x FINAL)
    Q_PROPERTY(double y MEMBER y FINAL)
    Q_PROPERTY(double arrow_x MEMBER arrow_x FINAL)

public:
    double max_text_width = 320;
    bool above = false;
    double x = 0;
    double y = 0;
    double arrow_x = 0;

    bool operator==(const TooltipGeometry&) const = default;
};

// The placement rule of the windows' tooltip bubble. Markup reads it as the singleton
// `TooltipPlacement`; the windows bind the bubble's inputs to its place(...).
class TooltipPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The bubble for the control whose centre is at `anchor_x` and whose edges are at
    // `anchor_top` and `anchor_bottom` (window coordinates), in a window of
    // `window_width` x `window_height`, for a bubble of `width` x `height`:
    //   - the text wraps at 320, or at W - 40 (at least 1) in a window narrower than 360;
    //   - the bubble goes above the control only when it does not fit below it and does fit
    //     above it; otherwise below, even when it fits neither way;
    //   - it ends 20 px right of the anchor's centre, kept 8 px inside both window edges (the
    //     left margin wins in a window too narrow for both), and inside the window vertically;
    //   - the arrow points at the anchor's centre and keeps 16 px from the bubble's edges.
    // The bubble's size follows max_text_width, so the window computes this again once the
    // bubble has its size; max_text_width depends on the window's width alone.
    static TooltipGeometry compute(double window_width, double window_height, double anchor_x,
                                   double anchor_top, double anchor_bottom, double width,
                                   double height);

    Q_INVOKABLE Zorv::UI::TooltipGeometry place(double window_width, double window_height,
                                                double anchor_x, double anchor_top,
                                                double anchor_bottom, double width,
                                                double height) const {
        return compute(window_width, window_height, anchor_x, anchor_top, anchor_bottom, width,
                       height);
    }
};

}  // namespace Zorv::UI
