#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "bridge_property.h"

// The rating popup's properties (bridge_property.h).
#define ZORV_WND_CSAT_PROPERTIES(P)                                                          \
    P(bool, csat_accepted, false, rw)                                                        \
    P(bool, csat_busy, false, rw)                                                            \
    P(QString, csat_error, {}, rw)                                                           \
    /* The view is drawn only while true. */                                                 \
    P(bool, tray_position_ready, true, rw)                                                   \
    /* Kept by the markup: 280 once accepted, else 320; the view's height. */                \
    P(qreal, tray_popup_width, 320, ro)                                                      \
    P(qreal, tray_popup_height, 0, ro)

namespace Zorv::UI {

class WndCSATLayout;

// The interface of WndCSATLayout.qml, the rating popup: the rating view's accepted, busy and error
// states (both ways), whether the popup has been placed, the window size the view asks for, the
// view's two callbacks and its two functions.
class WndCSATLayoutBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    ZORV_WND_CSAT_PROPERTIES(ZORV_BRIDGE_PROPERTY)

    friend class WndCSATLayout;

public:
    using QObject::QObject;

signals:
    // Callbacks.
    void csat_submitted(int rating, const QString& comment);
    void csat_rejected();

    // Public functions, performed by the markup.
    void show_csat();
    void close_csat();
};

}  // namespace Zorv::UI
