#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

namespace Zorv::UI {

// Where a chooser's popup goes and how tall its parts are, in logical pixels.
struct SelectGeometry {
    float space_below = 0;     // room under the box, less the 20 px margin to the edge
    float content_height = 0;  // what the column needs: rows (at most six), empty text, extra rows
    bool opens_upward = false;
    float popup_height = 0;  // the frame's height
    float list_height = 0;   // the list's height inside the frame
};

// The geometry of a popup for a box 40 high whose top is at `box_y` inside an area `height` high
// (the window, or for a popup that may leave its window the screen's available area), with
// `entries` rows, an empty-list text or none, and `extra` fixed height below the list (the
// separator and the add row). A `height` of 0 means not yet known: the frame is then at most
// 240 high.
//
// The list shows at most six rows of 40, so the content counts at most six rows: a long list
// never leaves an empty band under its last visible row.
SelectGeometry select_geometry(float height, float box_y, int entries, bool has_empty_text,
                               float extra);

// The rule for markup: `SelectGeometryRule.of(height, box_y, n, has_empty_text, extra)` gives a
// map with the five values under their field names.
class SelectGeometryRule : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SelectGeometryRule)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QVariantMap of(double height, double box_y, int entries, bool has_empty_text,
                               double extra) const;
};

}  // namespace Zorv::UI
