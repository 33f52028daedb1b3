#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace Zorv::UI {

// Runs a function of a markup object once the event that is being handled now (and everything
// it calls) has returned: `DeferredCall.later(root, "end_click")`. Nothing runs when the object
// is gone by then.
class DeferredCall : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Whether the call was queued (the object has a function of that name without arguments).
    Q_INVOKABLE bool later(QObject* target, const QString& function) const;
};

}  // namespace Zorv::UI
