#include "accessible_item.h"

#include <QQuickWindow>

namespace Zorv::UI {

AccessibleItem::AccessibleItem(QQuickItem* parent) : QQuickItem(parent) {
    // The cache answers every later query for this object with this interface, ahead of the
    // interface Qt Quick would make for an element with `Accessible` properties.
    QAccessible::registerAccessibleInterface(new AccessibleItemInterface(this));
}

void AccessibleItem::notify(QAccessible::Event event) {
    if (QAccessible::isActive()) {
        QAccessibleEvent e(this, event);
        QAccessible::updateAccessibility(&e);
    }
}

void AccessibleItem::notify_state(const QAccessible::State& changed) {
    if (QAccessible::isActive()) {
        QAccessibleStateChangeEvent e(this, changed);
        QAccessible::updateAccessibility(&e);
    }
}

void AccessibleItem::set_role(int role) {
    if (role != role_) {
        role_ = role;
        emit role_changed();
    }
}

void AccessibleItem::set_name(const QString& name) {
    if (name != name_) {
        name_ = name;
        notify(QAccessible::NameChanged);
        emit name_changed();
    }
}

void AccessibleItem::set_active(bool active) {
    if (active != active_) {
        active_ = active;
        QAccessible::State changed;
        changed.disabled = true;
        notify_state(changed);
        emit active_changed();
    }
}

void AccessibleItem::set_item_index(int index) {
    if (index != item_index_) {
        item_index_ = index;
        emit item_index_changed();
    }
}

void AccessibleItem::set_item_count(int count) {
    if (count != item_count_) {
        item_count_ = count;
        emit item_count_changed();
    }
}

void AccessibleItem::set_selectable(bool selectable) {
    if (selectable != selectable_) {
        selectable_ = selectable;
        emit selectable_changed();
    }
}

void AccessibleItem::set_selected(bool selected) {
    if (selected != selected_) {
        selected_ = selected;
        QAccessible::State changed;
        changed.selected = true;
        notify_state(changed);
        emit selected_changed();
    }
}

void AccessibleItem::set_value(const QString& value) {
    if (value != value_) {
        value_ = value;
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent e(this, value_);
            QAccessible::updateAccessibility(&e);
        }
        emit value_changed();
    }
}

void AccessibleItem::set_read_only(bool read_only) {
    if (read_only != read_only_) {
        read_only_ = read_only;
        QAccessible::State changed;
        changed.readOnly = true;
        notify_state(changed);
        emit read_only_changed();
    }
}

void AccessibleItem::set_expandable(bool expandable) {
    if (expandable != expandable_) {
        expandable_ = expandable;
        QAccessible::State changed;
        changed.expandable = true;
        notify_state(changed);
        emit expandable_changed();
    }
}

void AccessibleItem::set_expanded(bool expanded) {
    if (expanded != expanded_) {
        expanded_ = expanded;
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        notify_state(changed);
        emit expanded_changed();
    }
}

void AccessibleItem::set_focus_item(QQuickItem* item) {
    if (item == focus_item_) {
        return;
    }
    disconnect(focus_connection_);
    disconnect(enabled_connection_);
    focus_item_ = item;
    if (item) {
        focus_connection_ = connect(item, &QQuickItem::activeFocusChanged, this,
                                    &AccessibleItem::focus_item_focus_changed);
        enabled_connection_ = connect(item, &QQuickItem::enabledChanged, this,
                                      &AccessibleItem::focus_item_enabled_changed);
    }
    QAccessible::State changed;
    changed.focusable = true;
    changed.focused = true;
    notify_state(changed);
    emit focus_item_changed();
}

void AccessibleItem::focus_item_focus_changed() {
    QAccessible::State changed;
    changed.focused = true;
    notify_state(changed);
    if (focus_item_ && focus_item_->hasActiveFocus()) {
        notify(QAccessible::Focus);
    }
}

void AccessibleItem::focus_item_enabled_changed() {
    QAccessible::State changed;
    changed.focusable = true;
    notify_state(changed);
}

AccessibleItemInterface::AccessibleItemInterface(AccessibleItem* item) : QAccessibleObject(item) {}

AccessibleItem* AccessibleItemInterface::item() const {
    return static_cast<AccessibleItem*>(object());
}

int AccessibleItemInterface::item_index() const {
    return item()->item_index();
}

int AccessibleItemInterface::item_count() const {
    return item()->item_count();
}

QWindow* AccessibleItemInterface::window() const {
    return item()->window();
}

QRect AccessibleItemInterface::rect() const {
    const AccessibleItem* i = item();
    if (!i->window()) {
        return {};
    }
    const QRectF scene = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
    return QRect(i->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

QAccessibleInterface* AccessibleItemInterface::parent() const {
    // The nearest element above that assistive technologies see, else the window.
    for (QQuickItem* above = item()->parentItem(); above; above = above->parentItem()) {
        if (above->window() && above == above->window()->contentItem()) {
            break;
        }
        if (QAccessibleInterface* candidate = QAccessible::queryAccessibleInterface(above)) {
            return candidate;
        }
    }
    return item()->window() ? QAccessible::queryAccessibleInterface(item()->window()) : nullptr;
}

QAccessibleInterface* AccessibleItemInterface::child(int) const {
    return nullptr;
}

int AccessibleItemInterface::childCount() const {
    return 0;
}

int AccessibleItemInterface::indexOfChild(const QAccessibleInterface*) const {
    return -1;
}

QString AccessibleItemInterface::text(QAccessible::Text type) const {
    switch (type) {
    case QAccessible::Name:
        return item()->name();
    case QAccessible::Value:
        return item()->value();
    default:
        return {};
    }
}

void AccessibleItemInterface::setText(QAccessible::Text type, const QString& text) {
    if (type == QAccessible::Value) {
        emit item()->value_set(text);
    }
}

QAccessible::Role AccessibleItemInterface::role() const {
    return static_cast<QAccessible::Role>(item()->role());
}

QAccessible::State AccessibleItemInterface::state() const {
    const AccessibleItem* i = item();
    QAccessible::State state;
    state.disabled = !i->active();
    state.selectable = i->selectable();
    state.selected = i->selected();
    state.invisible = !i->isVisible();
    state.readOnly = i->read_only();
    state.expandable = i->expandable();
    state.expanded = i->expandable() && i->expanded();
    state.collapsed = i->expandable() && !i->expanded();
    state.editable = i->role() == QAccessible::EditableText && !i->read_only();
    state.focusable = i->focus_item() && i->focus_item()->isEnabled();
    state.focused = i->focus_item() && i->focus_item()->hasActiveFocus();
    return state;
}

bool AccessibleItemInterface::is_text_input() const {
    return item()->role() == QAccessible::EditableText;
}

void* AccessibleItemInterface::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ActionInterface) {
        return static_cast<QAccessibleActionInterface*>(this);
    }
    if (type == QAccessible::TextInterface && is_text_input()) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    if (type == QAccessible::EditableTextInterface && is_text_input()) {
        return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleObject::interface_cast(type);
}

QString AccessibleItemInterface::action_name() const {
    if (is_text_input()) {
        return {};
    }
    return item()->role() == QAccessible::ComboBox ? showMenuAction() : pressAction();
}

QStringList AccessibleItemInterface::actionNames() const {
    const QString name = action_name();
    return name.isEmpty() ? QStringList{} : QStringList{name};
}

void AccessibleItemInterface::doAction(const QString& name) {
    if (!name.isEmpty() && name == action_name() && item()->active()) {
        emit item()->activated();
    }
}

QStringList AccessibleItemInterface::keyBindingsForAction(const QString&) const {
    return {};
}

void AccessibleItemInterface::selection(int, int* start_offset, int* end_offset) const {
    *start_offset = 0;
    *end_offset = 0;
}

int AccessibleItemInterface::selectionCount() const {
    return 0;
}

void AccessibleItemInterface::addSelection(int, int) {}

void AccessibleItemInterface::removeSelection(int) {}

void AccessibleItemInterface::setSelection(int, int, int) {}

int AccessibleItemInterface::cursorPosition() const {
    return characterCount();
}

void AccessibleItemInterface::setCursorPosition(int) {}

QString AccessibleItemInterface::text(int start_offset, int end_offset) const {
    const QString value = item()->value();
    if (end_offset < 0 || end_offset > value.size()) {
        end_offset = int(value.size());
    }
    start_offset = qBound(0, start_offset, end_offset);
    return value.mid(start_offset, end_offset - start_offset);
}

int AccessibleItemInterface::characterCount() const {
    return int(item()->value().size());
}

QRect AccessibleItemInterface::characterRect(int) const {
    return {};
}

int AccessibleItemInterface::offsetAtPoint(const QPoint&) const {
    return -1;
}

void AccessibleItemInterface::scrollToSubstring(int, int) {}

QString AccessibleItemInterface::attributes(int, int* start_offset, int* end_offset) const {
    *start_offset = 0;
    *end_offset = characterCount();
    return {};
}

// An edit of the reported text is a request to set the whole text, as the set-value request of
// `setText`: the element asks, the markup decides (a disabled field keeps its text).
void AccessibleItemInterface::deleteText(int start_offset, int end_offset) {
    replaceText(start_offset, end_offset, QString());
}

void AccessibleItemInterface::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

void AccessibleItemInterface::replaceText(int start_offset, int end_offset, const QString& text) {
    if (!is_text_input()) {
        return;
    }
    const QString value = item()->value();
    end_offset = qBound(0, end_offset, int(value.size()));
    start_offset = qBound(0, start_offset, end_offset);
    emit item()->value_set(value.left(start_offset) + text + value.mid(end_offset));
}

}  // namespace Zorv::UI
