#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace Zorv::UI {

// What the connection timer shows and when it asks again, from one answer of its host.
struct ConnectionClockReading {
    Q_GADGET
    QML_VALUE_TYPE(connectionClockReading)

    Q_PROPERTY(int elapsed_seconds MEMBER elapsed_seconds FINAL)
    Q_PROPERTY(int tick_interval MEMBER tick_interval FINAL)

public:
    // Whole seconds of the connection, 0 when it has not begun, at most INT32_MAX.
    int elapsed_seconds = 0;
    // Milliseconds to the next request: 20 ms after the next whole second of the connection.
    int tick_interval = 1020;

    bool operator==(const ConnectionClockReading&) const = default;
};

// The arithmetic of the connection timer (ConnectionTime). Markup reads it as the singleton
// `ConnectionClock`.
class ConnectionClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The reading for a connection made at `connected_at_ms` seen at `now_ms` (one millisecond
    // clock). The difference saturates at the 64-bit limits rather than wrapping, so no pair of
    // values gives a wrong time.
    static ConnectionClockReading read(qint64 connected_at_ms, qint64 now_ms);

    // "hh:mm:ss", the hours not wrapped at 24 (100:00:00 after 100 hours); 0 for negative input.
    static QString clock_text(int elapsed_seconds);

    // The same for markup, whose numbers are doubles: values beyond the 64-bit range are taken
    // as its limits, fractions are dropped.
    Q_INVOKABLE Zorv::UI::ConnectionClockReading reading(double connected_at_ms,
                                                         double now_ms) const;
    Q_INVOKABLE QString text(int elapsed_seconds) const { return clock_text(elapsed_seconds); }
};

}  // namespace Zorv::UI
