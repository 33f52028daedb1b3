#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Zorv::UI {

class WndSecondFactorLayout;

// The interface of WndSecondFactorLayout.qml, the second-factor popup next to the tray: whether
// the popup has been placed, the popup's size as the markup solves it, the view's five callbacks
// and the four functions of a second-factor host.
class WndSecondFactorLayoutBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    // The view is drawn only while true.
    Q_PROPERTY(bool tray_position_ready MEMBER tray_position_ready_ NOTIFY tray_position_ready_changed FINAL)
    // Written by the markup: the width for the view's mode and the view's preferred height.
    Q_PROPERTY(qreal tray_popup_width MEMBER tray_popup_width_ NOTIFY tray_popup_width_changed FINAL)
    Q_PROPERTY(qreal tray_popup_height MEMBER tray_popup_height_ NOTIFY tray_popup_height_changed FINAL)

    friend class WndSecondFactorLayout;

public:
    using QObject::QObject;

signals:
    void tray_position_ready_changed();
    void tray_popup_width_changed();
    void tray_popup_height_changed();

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

private:
    bool tray_position_ready_ = true;
    qreal tray_popup_width_ = 360;
    qreal tray_popup_height_ = 0;
};

}  // namespace Zorv::UI
