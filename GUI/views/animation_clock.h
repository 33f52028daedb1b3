#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

class QAnimationDriver;

namespace Zorv::UI {

// The clock of the views' animations and timers as markup reads it: `AnimationClock.now`, signed
// 64-bit monotonic milliseconds. Qt offers markup no such reading, and its own animation driver
// reads 0 while no animation runs, so the clock is a monotonic clock of the process; a test that
// installs an animation driver of its own (which then also moves every Timer) makes the clock
// follow that driver, so that a countdown and its Timer see one time.
//
// The value is read only in functions and handlers (it is not notified), never in bindings. Markup
// holds it as a double, exact for whole milliseconds up to 2^53 (285 000 years).
class AnimationClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(double now READ now FINAL)

public:
    using QObject::QObject;

    // Milliseconds of the followed driver, or of the process's monotonic clock, plus the offset.
    static qint64 now_ms();

    // Follows `driver` (null: the monotonic clock again). The caller keeps the driver alive
    // while it is followed. UI thread only.
    static void follow_driver(const QAnimationDriver* driver);

    // Milliseconds added to every reading (tests put the clock far ahead with it).
    static void set_offset(qint64 offset_ms);
    static qint64 offset();

    double now() const { return static_cast<double>(now_ms()); }
};

}  // namespace Zorv::UI
