#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

namespace Zorv::UI {

// The arithmetic of a chooser list's scrollbar, in logical pixels held as 32-bit floats. The
// list shows `entries` rows of 40 in a viewport `list_height` high; its scroll position p is the
// content's vertical shift, 0 at the top and down to −range at the bottom. The scrollbar's track
// is inset 4 px at the top and bottom of the strip.
struct SelectScroll {
    float range = 0;         // how far the content can move: max(0, 40 n − H)
    float track = 0;         // the track's length: max(H − 8, 0)
    float thumb_length = 0;  // proportional to the visible part, at least 28, at most the track
    float thumb_travel = 0;  // how far the thumb can move along the track
    float thumb_y = 0;       // the thumb's top inside the track for the position p
};

SelectScroll select_scroll(int entries, float list_height, float position);

// The same over any content height: a viewport `list_height` high over content `content_height`
// high (a list of n rows is 40 n high).
SelectScroll select_scroll_content(float content_height, float list_height, float position);

// Where inside the thumb a press at `y` (strip coordinates) takes hold of it: on the thumb, edges
// included, the thumb stays under the pointer; elsewhere the thumb's centre jumps to the pointer.
float select_scroll_grab(float y, float thumb_y, float thumb_length);

// The position that puts the thumb under the pointer at `y`, held `grab_y` below the thumb's
// top: the track's ratio clamped to 0 … 1 (a ratio that is not a number counts as 0). Without
// travel the position stays as it is.
float select_scroll_to_pointer(float y, float grab_y, float thumb_travel, float range,
                               float position);

// Whether a wheel turn of `dy` pixels over the scrollbar is the scrollbar's: a vertical delta of
// at least the single-precision epsilon. Others pass on to the elements below.
bool select_scroll_takes_wheel(float dy);

// `position` kept within 0 … −range.
float select_scroll_clamp(float position, float range);

// The same for markup: `SelectScrollRule.of(n, H, p)` gives the five values under their field
// names; the functions take and give plain numbers.
class SelectScrollRule : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SelectScrollRule)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QVariantMap of(int entries, double list_height, double position) const;
    // The five values over a content `content_height` high (a form rather than rows).
    Q_INVOKABLE QVariantMap of_content(double content_height, double list_height,
                                       double position) const;
    // The range alone, which does not depend on the position.
    Q_INVOKABLE double range(int entries, double list_height) const;
    Q_INVOKABLE double grab(double y, double thumb_y, double thumb_length) const;
    Q_INVOKABLE double to_pointer(double y, double grab_y, double thumb_travel, double range,
                                  double position) const;
    Q_INVOKABLE bool takes_wheel(double dy) const;
    Q_INVOKABLE double clamp(double position, double range) const;
};

}  // namespace Zorv::UI
