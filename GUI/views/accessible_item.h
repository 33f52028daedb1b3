#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

namespace Zorv::UI {

// An invisible element that reports itself to assistive technologies with what the markup's
// `Accessible` cannot say in this Qt: an item's index and the item count of its list, a text
// input's value and its set-value request. It draws nothing and takes no pointer input.
// `activated` is its one action, offered only while `active` is true: press, or for a combo box
// expand (the list it opens).
//
// Markup gives it `Accessible.role` too (any value), which is what puts an element into the
// accessibility tree; the interface reported is the one of this class.
class AccessibleItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    // A QAccessible::Role, e.g. Accessible.ListItem.
    Q_PROPERTY(int role READ role WRITE set_role NOTIFY role_changed FINAL)
    Q_PROPERTY(QString name READ name WRITE set_name NOTIFY name_changed FINAL)
    // Enabled state as reported; the element itself stays enabled.
    Q_PROPERTY(bool active READ active WRITE set_active NOTIFY active_changed FINAL)
    Q_PROPERTY(int item_index READ item_index WRITE set_item_index NOTIFY item_index_changed FINAL)
    Q_PROPERTY(int item_count READ item_count WRITE set_item_count NOTIFY item_count_changed FINAL)
    Q_PROPERTY(bool selectable READ selectable WRITE set_selectable NOTIFY selectable_changed FINAL)
    Q_PROPERTY(bool selected READ selected WRITE set_selected NOTIFY selected_changed FINAL)
    // A text input's text as reported; a request to set it arrives as `value_set`.
    Q_PROPERTY(QString value READ value WRITE set_value NOTIFY value_changed FINAL)
    Q_PROPERTY(bool read_only READ read_only WRITE set_read_only NOTIFY read_only_changed FINAL)
    // A control that opens (a chooser's box): whether it can, and whether it is open.
    Q_PROPERTY(bool expandable READ expandable WRITE set_expandable NOTIFY expandable_changed FINAL)
    Q_PROPERTY(bool expanded READ expanded WRITE set_expanded NOTIFY expanded_changed FINAL)
    // The element that takes the keyboard focus for this one (a text input's own input, a
    // button's key element, hidden from assistive technologies): while it is set and enabled,
    // this element is focusable; it reports itself focused while that element has the active
    // focus, and announces the focus when it arrives.
    Q_PROPERTY(QQuickItem* focus_item READ focus_item WRITE set_focus_item NOTIFY focus_item_changed FINAL)

public:
    explicit AccessibleItem(QQuickItem* parent = nullptr);

    int role() const { return role_; }
    QString name() const { return name_; }
    bool active() const { return active_; }
    int item_index() const { return item_index_; }
    int item_count() const { return item_count_; }
    bool selectable() const { return selectable_; }
    bool selected() const { return selected_; }
    QString value() const { return value_; }
    bool read_only() const { return read_only_; }
    bool expandable() const { return expandable_; }
    bool expanded() const { return expanded_; }
    QQuickItem* focus_item() const { return focus_item_; }

    void set_role(int role);
    void set_name(const QString& name);
    void set_active(bool active);
    void set_item_index(int index);
    void set_item_count(int count);
    void set_selectable(bool selectable);
    void set_selected(bool selected);
    void set_value(const QString& value);
    void set_read_only(bool read_only);
    void set_expandable(bool expandable);
    void set_expanded(bool expanded);
    void set_focus_item(QQuickItem* item);

signals:
    void role_changed();
    void name_changed();
    void active_changed();
    void item_index_changed();
    void item_count_changed();
    void selectable_changed();
    void selected_changed();
    void value_changed();
    void read_only_changed();
    void expandable_changed();
    void expanded_changed();
    void focus_item_changed();

    // The default action was triggered while `active`.
    void activated();
    // Assistive technology asks to set the value to `value` (the element's own value stays as it
    // is until the markup sets it).
    void value_set(const QString& value);

private:
    void notify(QAccessible::Event event);
    void notify_state(const QAccessible::State& changed);
    void focus_item_focus_changed();
    void focus_item_enabled_changed();

    int role_ = QAccessible::NoRole;
    QString name_;
    bool active_ = true;
    int item_index_ = 0;
    int item_count_ = 0;
    bool selectable_ = false;
    bool selected_ = false;
    QString value_;
    bool read_only_ = false;
    bool expandable_ = false;
    bool expanded_ = false;
    QPointer<QQuickItem> focus_item_;
    QMetaObject::Connection focus_connection_;
    QMetaObject::Connection enabled_connection_;
};

// What assistive technologies see of an AccessibleItem. Parent and children follow the Qt Quick
// tree, like every element of a window.
//
// A text input (role EditableText) offers no action: its value is read through the text
// interface and set through the editable-text interface (a screen reader's "set text contents"),
// whose every edit arrives as one `value_set` with the whole new text. A combo box offers the
// expand action (Qt's show-menu action) and no other; other roles offer the default (press)
// action and no text.
class AccessibleItemInterface : public QAccessibleObject,
                                public QAccessibleActionInterface,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface {
public:
    explicit AccessibleItemInterface(AccessibleItem* item);

    AccessibleItem* item() const;

    // The list position of the item and the size of its list.
    int item_index() const;
    int item_count() const;

    QWindow* window() const override;
    QRect rect() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

    // The value as text, with no selection and the cursor at its end.
    void selection(int selection_index, int* start_offset, int* end_offset) const override;
    int selectionCount() const override;
    void addSelection(int start_offset, int end_offset) override;
    void removeSelection(int selection_index) override;
    void setSelection(int selection_index, int start_offset, int end_offset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int start_offset, int end_offset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int start_index, int end_index) override;
    QString attributes(int offset, int* start_offset, int* end_offset) const override;

    void deleteText(int start_offset, int end_offset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int start_offset, int end_offset, const QString& text) override;

private:
    bool is_text_input() const;
    // The name of the one action, empty for a text input.
    QString action_name() const;
};

}  // namespace Zorv::UI
