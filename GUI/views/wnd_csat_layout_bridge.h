#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace Zorv::UI {

class WndCSATLayout;

// The interface of WndCSATLayout.qml, the rating popup: the rating view's accepted, busy and error
// states (both ways), whether the popup has been placed, the window size the view asks for, the
// view's two callbacks and its two functions.
class WndCSATLayoutBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    Q_PROPERTY(bool csat_accepted MEMBER csat_accepted_ NOTIFY csat_accepted_changed FINAL)
    Q_PROPERTY(bool csat_busy MEMBER csat_busy_ NOTIFY csat_busy_changed FINAL)
    Q_PROPERTY(QString csat_error MEMBER csat_error_ NOTIFY csat_error_changed FINAL)
    // The view is drawn only while true.
    Q_PROPERTY(bool tray_position_ready MEMBER tray_position_ready_ NOTIFY tray_position_ready_changed FINAL)
    // Kept by the markup: 280 once accepted, else 320; the view's height.
    Q_PROPERTY(qreal tray_popup_width MEMBER tray_popup_width_ NOTIFY tray_popup_width_changed FINAL)
    Q_PROPERTY(qreal tray_popup_height MEMBER tray_popup_height_ NOTIFY tray_popup_height_changed FINAL)

    friend class WndCSATLayout;

public:
    using QObject::QObject;

signals:
    void csat_accepted_changed();
    void csat_busy_changed();
    void csat_error_changed();
    void tray_position_ready_changed();
    void tray_popup_width_changed();
    void tray_popup_height_changed();

    // Callbacks.
    void csat_submitted(int rating, const QString& comment);
    void csat_rejected();

    // Public functions, performed by the markup.
    void show_csat();
    void close_csat();

private:
    bool csat_accepted_ = false;
    bool csat_busy_ = false;
    QString csat_error_;
    bool tray_position_ready_ = true;
    qreal tray_popup_width_ = 320;
    qreal tray_popup_height_ = 0;
};

}  // namespace Zorv::UI
