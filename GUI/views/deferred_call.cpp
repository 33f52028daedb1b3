#include "deferred_call.h"

namespace Zorv::UI {

bool DeferredCall::later(QObject* target, const QString& function) const {
    // A queued call is an event posted to the target: it is dropped with the target.
    return target &&
           QMetaObject::invokeMethod(target, function.toUtf8().constData(), Qt::QueuedConnection);
}

}  // namespace Zorv::UI
