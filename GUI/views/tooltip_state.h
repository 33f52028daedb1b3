#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

class QQuickItem;
class QQuickWindow;

namespace Zorv::UI {

class TooltipStateAttached;

// The one tooltip of a window: its text, the anchor of the control that asked for it (horizontal
// centre, top and bottom edge in window coordinates, logical pixels), whether the bubble is shown
// or waits to be revealed, and a counter of show requests that identifies the latest one.
//
// Each window owns its own state (see SharedGlobals); a tooltip in one window never affects
// another. Markup reaches the state of the window it sits in as `TooltipState.<member>`, an
// attached object that follows the item into whatever window it is shown in. A window that has no
// state of its own uses the state of the window it is transient for, so popup windows share their
// host window's tooltip.
class TooltipState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Every window owns its tooltip state.")
    QML_ATTACHED(Zorv::UI::TooltipStateAttached)

    Q_PROPERTY(QString text READ text NOTIFY text_changed FINAL)
    Q_PROPERTY(qreal anchor_x READ anchor_x NOTIFY anchor_x_changed FINAL)
    Q_PROPERTY(qreal anchor_top READ anchor_top NOTIFY anchor_top_changed FINAL)
    Q_PROPERTY(qreal anchor_bottom READ anchor_bottom NOTIFY anchor_bottom_changed FINAL)
    Q_PROPERTY(bool visible READ visible NOTIFY visible_changed FINAL)
    Q_PROPERTY(bool pending READ pending NOTIFY pending_changed FINAL)
    Q_PROPERTY(int show_count READ show_count NOTIFY show_count_changed FINAL)

public:
    explicit TooltipState(QObject* parent = nullptr);
    ~TooltipState() override;

    QString text() const { return text_; }
    qreal anchor_x() const { return anchor_x_; }
    qreal anchor_top() const { return anchor_top_; }
    qreal anchor_bottom() const { return anchor_bottom_; }
    bool visible() const { return visible_; }
    bool pending() const { return pending_; }
    int show_count() const { return show_count_; }

    // Asks for a tooltip with `text` at the given anchor: shown at once, or pending when
    // `delayed` (the window reveals it later). An empty text shows nothing. Returns the ticket
    // with which the caller hides its own tooltip.
    Q_INVOKABLE int show(const QString& text, qreal anchor_x, qreal anchor_top, qreal anchor_bottom,
                         bool delayed);
    // Hides the tooltip only while `ticket` is still the latest request, so a control never hides
    // a tooltip that another control has shown since.
    Q_INVOKABLE void hide(int ticket);
    // Shows a pending tooltip (the window's reveal delay has passed).
    Q_INVOKABLE void reveal();
    // Hides the tooltip whoever asked for it.
    Q_INVOKABLE void dismiss();

    // The state that the items of `window` use: its own, else the one of the window it is
    // transient for; null when there is none.
    static TooltipState* of(const QQuickWindow* window);
    // Makes `state` the tooltip state of `window` (null removes the binding).
    static void bind(QQuickWindow* window, TooltipState* state);

    static TooltipStateAttached* qmlAttachedProperties(QObject* object);

signals:
    void text_changed();
    void anchor_x_changed();
    void anchor_top_changed();
    void anchor_bottom_changed();
    void visible_changed();
    void pending_changed();
    void show_count_changed();

private:
    void set_visible(bool visible);
    void set_pending(bool pending);

    QString text_;
    qreal anchor_x_ = 0;
    qreal anchor_top_ = 0;
    qreal anchor_bottom_ = 0;
    bool visible_ = false;
    bool pending_ = false;
    int show_count_ = 0;
};

// `TooltipState` as markup sees it: the state of the window the item is shown in, with the same
// members. Before the item is in a window it reads as an empty, hidden tooltip and its functions
// do nothing.
class TooltipStateAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

    Q_PROPERTY(QString text READ text NOTIFY text_changed FINAL)
    Q_PROPERTY(qreal anchor_x READ anchor_x NOTIFY anchor_x_changed FINAL)
    Q_PROPERTY(qreal anchor_top READ anchor_top NOTIFY anchor_top_changed FINAL)
    Q_PROPERTY(qreal anchor_bottom READ anchor_bottom NOTIFY anchor_bottom_changed FINAL)
    Q_PROPERTY(bool visible READ visible NOTIFY visible_changed FINAL)
    Q_PROPERTY(bool pending READ pending NOTIFY pending_changed FINAL)
    Q_PROPERTY(int show_count READ show_count NOTIFY show_count_changed FINAL)

public:
    explicit TooltipStateAttached(QObject* attachee);

    QString text() const { return state_ ? state_->text() : QString(); }
    qreal anchor_x() const { return state_ ? state_->anchor_x() : 0; }
    qreal anchor_top() const { return state_ ? state_->anchor_top() : 0; }
    qreal anchor_bottom() const { return state_ ? state_->anchor_bottom() : 0; }
    bool visible() const { return state_ && state_->visible(); }
    bool pending() const { return state_ && state_->pending(); }
    int show_count() const { return state_ ? state_->show_count() : 0; }

    Q_INVOKABLE int show(const QString& text, qreal anchor_x, qreal anchor_top, qreal anchor_bottom,
                         bool delayed);
    Q_INVOKABLE void hide(int ticket);
    Q_INVOKABLE void reveal();
    Q_INVOKABLE void dismiss();

signals:
    void text_changed();
    void anchor_x_changed();
    void anchor_top_changed();
    void anchor_bottom_changed();
    void visible_changed();
    void pending_changed();
    void show_count_changed();

private:
    void follow_window(QQuickWindow* window);
    void follow_state(TooltipState* state);

    QPointer<QQuickWindow> window_;
    TooltipState* state_ = nullptr;  // cleared when the state goes away
    QMetaObject::Connection binding_changed_;
    QList<QMetaObject::Connection> forwarded_;
};

}  // namespace Zorv::UI
