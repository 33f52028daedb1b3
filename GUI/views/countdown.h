#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace Zorv::UI {

// The arithmetic of the push countdown, in 64-bit milliseconds of the animation clock. Markup
// reads it as the singleton `Countdown`.
class Countdown : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The most seconds a countdown shows (the longest request a caller may pass).
    static constexpr int max_seconds = 2147483;

    // The seconds a countdown of `requested` seconds starts with: 0 for 0 or less, at most
    // max_seconds.
    static int start_seconds(qint64 requested);

    // The moment `seconds` after `now_ms` (saturated at the 64-bit limit).
    static qint64 deadline_ms(qint64 now_ms, int seconds);

    // Whole seconds from `now_ms` to `deadline_ms`, rounded up: 0 at or after the deadline, at
    // most max_seconds.
    static int seconds_left(qint64 deadline_ms, qint64 now_ms);

    // The same for markup, whose numbers are doubles (see to_milliseconds).
    Q_INVOKABLE int seconds(double requested) const;
    Q_INVOKABLE double deadline(double now_ms, int seconds) const;
    Q_INVOKABLE int remaining(double deadline_ms, double now_ms) const;
};

}  // namespace Zorv::UI
