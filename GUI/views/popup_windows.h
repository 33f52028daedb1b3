#pragma once

#include <map>

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QWindow>
#include <QRectF>


namespace Zorv::UI {

// The popup windows that markup opens next to one of its items (a chooser's list, for one):
// frameless, transient for the item's window, so their items share that window's tooltip, and
// kept at a fixed offset from the item while the item or its window moves. A press on any other
// window of the program closes a popup; presses inside it do not. A closed popup is hidden (its
// markup sees its `visible` turn false) and then destroyed.
//
// Markup: `const id = PopupWindows.show(popup, anchor, dx, dy)`, `PopupWindows.move(id, dx, dy)`,
// `PopupWindows.close(id)`. Identifiers start at 1; 0 is never a popup.
class PopupWindows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PopupWindows(QObject* parent = nullptr);
    ~PopupWindows() override;

    // Shows `popup` at (dx, dy) logical pixels from the top-left corner of `anchor`; returns its
    // identifier, or 0 when either is missing.
    Q_INVOKABLE int show(QWindow* popup, QQuickItem* anchor, qreal dx, qreal dy);
    // Moves the popup to a new offset from its anchor.
    Q_INVOKABLE void move(int id, qreal dx, qreal dy);
    // Closes the popup; an identifier no longer open does nothing.
    Q_INVOKABLE void close(int id);
    // Whether the popup is open.
    Q_INVOKABLE bool is_open(int id) const;
    // The available area (without panels and docks) of the screen that shows `item`, in logical
    // pixels of the virtual desktop; empty when the item is in no window.
    Q_INVOKABLE QRectF available_area(QQuickItem* item) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWindow> popup;
        QPointer<QQuickItem> anchor;
        QPointF offset;
        QList<QMetaObject::Connection> connections;
    };

    void place(const Entry& entry) const;

    std::map<int, Entry> open_;
    int last_id_ = 0;
};

}  // namespace Zorv::UI
