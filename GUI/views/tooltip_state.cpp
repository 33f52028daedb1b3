#include "tooltip_state.h"

#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>

namespace Zorv::UI {

namespace {

// Which tooltip state each window uses, and a signal for the attached objects whenever that
// changes. UI thread only.
class TooltipBindings : public QObject {
    Q_OBJECT

public:
    static TooltipBindings& instance() {
        // Never destroyed: tooltip states may outlive static destruction order.
        static auto* bindings = new TooltipBindings;
        return *bindings;
    }

    QHash<const QQuickWindow*, QPointer<TooltipState>> states;

signals:
    void changed();
};

template <class T>
bool store(T& field, const T& value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

TooltipState::TooltipState(QObject* parent) : QObject(parent) {}

TooltipState::~TooltipState() {
    auto& bindings = TooltipBindings::instance();
    if (bindings.states.removeIf([this](const auto& entry) { return entry.value() == this; })) {
        emit bindings.changed();
    }
}

int TooltipState::show(const QString& text, qreal anchor_x, qreal anchor_top, qreal anchor_bottom,
                       bool delayed) {
    ++show_count_;
    const bool text_changed_now = store(text_, text);
    const bool x_changed = store(anchor_x_, anchor_x);
    const bool top_changed = store(anchor_top_, anchor_top);
    const bool bottom_changed = store(anchor_bottom_, anchor_bottom);
    // Notify once the whole request is stored, so no binding sees half of it.
    emit show_count_changed();
    if (text_changed_now) {
        emit text_changed();
    }
    if (x_changed) {
        emit anchor_x_changed();
    }
    if (top_changed) {
        emit anchor_top_changed();
    }
    if (bottom_changed) {
        emit anchor_bottom_changed();
    }
    set_visible(!text.isEmpty() && !delayed);
    set_pending(!text.isEmpty() && delayed);
    return show_count_;
}

void TooltipState::hide(int ticket) {
    if (ticket == show_count_) {
        set_visible(false);
        set_pending(false);
    }
}

void TooltipState::reveal() {
    set_pending(false);
    set_visible(!text_.isEmpty());
}

void TooltipState::dismiss() {
    set_visible(false);
    set_pending(false);
}

void TooltipState::set_visible(bool visible) {
    if (store(visible_, visible)) {
        emit visible_changed();
    }
}

void TooltipState::set_pending(bool pending) {
    if (store(pending_, pending)) {
        emit pending_changed();
    }
}

TooltipState* TooltipState::of(const QQuickWindow* window) {
    const auto& states = TooltipBindings::instance().states;
    for (const QWindow* w = window; w; w = w->transientParent()) {
        if (auto* quick = qobject_cast<const QQuickWindow*>(w)) {
            if (TooltipState* state = states.value(quick)) {
                return state;
            }
        }
    }
    return nullptr;
}

void TooltipState::bind(QQuickWindow* window, TooltipState* state) {
    auto& bindings = TooltipBindings::instance();
    if (!state) {
        if (bindings.states.remove(window)) {
            emit bindings.changed();
        }
        return;
    }
    if (!bindings.states.contains(window)) {
        // A window that goes away takes its binding along.
        QObject::connect(window, &QObject::destroyed, &bindings, [window] {
            if (TooltipBindings::instance().states.remove(window)) {
                emit TooltipBindings::instance().changed();
            }
        });
    }
    bindings.states.insert(window, state);
    emit bindings.changed();
}

TooltipStateAttached* TooltipState::qmlAttachedProperties(QObject* object) {
    return new TooltipStateAttached(object);
}

TooltipStateAttached::TooltipStateAttached(QObject* attachee) : QObject(attachee) {
    // The attachee is an item, a window, or a plain object declared inside one of them (a timer,
    // a popup): follow the nearest item's window, else the window itself.
    for (QObject* object = attachee; object; object = object->parent()) {
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            connect(item, &QQuickItem::windowChanged, this, &TooltipStateAttached::follow_window);
            follow_window(item->window());
            break;
        }
        if (auto* window = qobject_cast<QQuickWindow*>(object)) {
            follow_window(window);
            break;
        }
    }
    connect(&TooltipBindings::instance(), &TooltipBindings::changed, this,
            [this] { follow_state(TooltipState::of(window_)); });
}

void TooltipStateAttached::follow_window(QQuickWindow* window) {
    disconnect(binding_changed_);
    window_ = window;
    if (window) {
        binding_changed_ = connect(window, &QWindow::transientParentChanged, this,
                                   [this] { follow_state(TooltipState::of(window_)); });
    }
    follow_state(TooltipState::of(window));
}

void TooltipStateAttached::follow_state(TooltipState* state) {
    if (state == state_) {
        return;
    }
    for (const auto& connection : std::as_const(forwarded_)) {
        disconnect(connection);
    }
    forwarded_.clear();
    state_ = state;
    if (state) {
        forwarded_ = {
            connect(state, &TooltipState::text_changed, this, &TooltipStateAttached::text_changed),
            connect(state, &TooltipState::anchor_x_changed, this,
                    &TooltipStateAttached::anchor_x_changed),
            connect(state, &TooltipState::anchor_top_changed, this,
                    &TooltipStateAttached::anchor_top_changed),
            connect(state, &TooltipState::anchor_bottom_changed, this,
                    &TooltipStateAttached::anchor_bottom_changed),
            connect(state, &TooltipState::visible_changed, this,
                    &TooltipStateAttached::visible_changed),
            connect(state, &TooltipState::pending_changed, this,
                    &TooltipStateAttached::pending_changed),
            connect(state, &TooltipState::show_count_changed, this,
                    &TooltipStateAttached::show_count_changed),
            // A state that goes away leaves the tooltip empty and hidden.
            connect(state, &QObject::destroyed, this, [this] { follow_state(nullptr); }),
        };
    }
    emit text_changed();
    emit anchor_x_changed();
    emit anchor_top_changed();
    emit anchor_bottom_changed();
    emit visible_changed();
    emit pending_changed();
    emit show_count_changed();
}

int TooltipStateAttached::show(const QString& text, qreal anchor_x, qreal anchor_top,
                               qreal anchor_bottom, bool delayed) {
    return state_ ? state_->show(text, anchor_x, anchor_top, anchor_bottom, delayed) : 0;
}

void TooltipStateAttached::hide(int ticket) {
    if (state_) {
        state_->hide(ticket);
    }
}

void TooltipStateAttached::reveal() {
    if (state_) {
        state_->reveal();
    }
}

void TooltipStateAttached::dismiss() {
    if (state_) {
        state_->dismiss();
    }
}

}  // namespace Zorv::UI

#include "tooltip_state.moc"
