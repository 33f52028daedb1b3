#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

namespace Zorv::UI {

// How the current connection status is shown: its name in Russian and English and the colour of
// its dot in the dark and the light appearance. The window controllers fill it from the
// presentation settings; the windows hand it to their status line (ConnectStatus). The default
// record has empty names and transparent colours.
struct ConnectionStatusData {
    Q_GADGET
    QML_VALUE_TYPE(connectionStatusData)

    Q_PROPERTY(QString ru MEMBER ru FINAL)
    Q_PROPERTY(QString en MEMBER en FINAL)
    Q_PROPERTY(QColor color MEMBER color FINAL)
    Q_PROPERTY(QColor color_light MEMBER color_light FINAL)

public:
    QString ru;
    QString en;
    QColor color = Qt::transparent;        // dark appearance
    QColor color_light = Qt::transparent;  // light appearance

    bool operator==(const ConnectionStatusData&) const = default;
};

}  // namespace Zorv::UI
