#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace Zorv::UI {

class AppSystemTray;

// The interface of AppSystemTray.qml, the tray icon component of the main markup unit: its three
// properties and the icon's visibility that show() and hide() set.
class AppSystemTrayBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its facade")

    Q_PROPERTY(int icon_size MEMBER icon_size_ NOTIFY icon_size_changed FINAL)
    Q_PROPERTY(int state MEMBER state_ NOTIFY state_changed FINAL)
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
    int state_ = 0;
    QString tooltip_text_;
    bool shown_ = true;
};

}  // namespace Zorv::UI
