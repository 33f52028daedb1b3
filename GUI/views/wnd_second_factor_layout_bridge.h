#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include "bridge_property.h"

// The second-factor popup's properties (bridge_property.h).
#define ZORV_WND_SECOND_FACTOR_PROPERTIES(P)                                                 \
    /* The view is drawn only while true. */                                                 \
    P(bool, tray_position_ready, true, rw)                                                   \
    /* Written by the markup: the width for the view's mode and the view's preferred        \
       height. */                                                                           \
    P(qreal, tray_popup_width, 360, ro)                                                      \
    P(qreal, tray_popup_height, 0, ro)

namespace Zorv::UI {

class WndSecondFactorLayout;

// The interface of WndSecondFactorLayout.qml, the second-factor popup next to the tray: whether
// the popup has been placed, the popup's size as the markup solves it, the view's five callbacks
// and the four functions of a second-factor host.
class WndSecondFactorLayoutBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    ZORV_WND_SECOND_FACTOR_PROPERTIES(ZORV_BRIDGE_PROPERTY)

    friend class WndSecondFactorLayout;

public:
    using QObject::QObject;

signals:
    // Callbacks.
    void second_factor_submitted(const QString& login, const QString& secret);
    void second_factor_rejected();
    void second_factor_login_added(const QString& login);
    void second_factor_login_removed(int index);
    void second_factor_login_selected(int index);

    // Public functions, performed by the markup.
    void show_second_factor(int mode, const QStringList& logins, const QString& login, bool login_choice);
    void set_second_factor_logins(const QStringList& logins);
    void second_factor_error(const QString& message);
    void close_second_factor();
};

}  // namespace Zorv::UI
