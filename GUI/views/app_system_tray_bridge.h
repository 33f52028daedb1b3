#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "tray_icon_id.h"

namespace Zorv::UI {

class AppSystemTray;

// The interface of AppSystemTray.qml, the tray icon component of the main markup unit: its three
// properties and the icon's visibility that show() and hide() set.
class AppSystemTrayBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its facade")

    Q_PROPERTY(int icon_size MEMBER icon_size_ NOTIFY icon_size_changed FINAL)
    Q_PROPERTY(Zorv::UI::TrayIconId::Value state MEMBER state_ NOTIFY state_changed FINAL)
    Q_PROPERTY(QString tooltip_text MEMBER tooltip_text_ NOTIFY tooltip_text_changed FINAL)
    Q_PROPERTY(bool shown MEMBER shown_ NOTIFY shown_changed FINAL)

public:
    using QObject::QObject;

signals:
    void icon_size_changed();
    void state_changed();
    void tooltip_text_changed();
    void shown_changed();

private:
    friend class AppSystemTray;

    int icon_size_ = 32;
    TrayIconId::Value state_ = TrayIconId::Disconnected;
    QString tooltip_text_;
    bool shown_ = true;
};

}  // namespace Zorv::UI
