/*
 * Takes focus on a left press and reports each focus loss with its reason.
 */
#include "reason_focus_scope.h"

#include <QFocusEvent>
#include <QMouseEvent>

namespace Zorv::UI {

ReasonFocusScope::ReasonFocusScope(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemIsFocusScope, true);
    setActiveFocusOnTab(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void ReasonFocusScope::focusOutEvent(QFocusEvent* event) {
    QQuickItem::focusOutEvent(event);
    emit focus_lost(int(event->reason()));
}

void ReasonFocusScope::mousePressEvent(QMouseEvent* event) {
    // Forcing also activates enclosing focus scopes; setting focus alone would not.
    forceActiveFocus(Qt::MouseFocusReason);
    event->accept();
}

}  // namespace Zorv::UI
