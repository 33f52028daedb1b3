#include "popup_windows.h"

#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

namespace Zorv::UI {

PopupWindows::PopupWindows(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
}

PopupWindows::~PopupWindows() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
    std::vector<int> ids;
    for (const auto& [id, entry] : open_) {
        ids.push_back(id);
    }
    for (int id : ids) {
        close(id);
    }
}

int PopupWindows::show(QWindow* popup, QQuickItem* anchor, qreal dx, qreal dy) {
    if (!popup || !anchor || !anchor->window()) {
        return 0;
    }
    QQuickWindow* host = anchor->window();
    const int id = ++last_id_;
    Entry& entry = open_[id];
    entry.popup = popup;
    entry.anchor = anchor;
    entry.offset = QPointF(dx, dy);
    popup->setTransientParent(host);
    // Bypassing the window manager in the window's own flags (a popup bypasses it anyway) makes
    // an activation give the popup the X input focus itself. Without it the window manager is
    // asked, ignores a window it does not manage, and the toolkit marks the popup active while
    // the host keeps the X focus: when the popup closes no focus event comes back, and the host
    // stays without the keyboard until it is clicked.
    popup->setFlags(popup->flags() | Qt::Popup | Qt::FramelessWindowHint |
                    Qt::BypassWindowManagerHint);
    const auto follow = [this, id] {
        if (auto it = open_.find(id); it != open_.end()) {
            place(it->second);
        }
    };
    entry.connections = {
        connect(host, &QWindow::xChanged, this, follow),
        connect(host, &QWindow::yChanged, this, follow),
        connect(anchor, &QQuickItem::xChanged, this, follow),
        connect(anchor, &QQuickItem::yChanged, this, follow),
        connect(popup, &QWindow::visibleChanged, this,
                [this, id](bool visible) {
                    if (!visible) {
                        close(id);
                    }
                }),
        connect(popup, &QObject::destroyed, this, [this, id] { open_.erase(id); }),
    };
    place(entry);
    popup->show();
    return id;
}

void PopupWindows::move(int id, qreal dx, qreal dy) {
    if (auto it = open_.find(id); it != open_.end()) {
        it->second.offset = QPointF(dx, dy);
        place(it->second);
    }
}

void PopupWindows::close(int id) {
    auto it = open_.find(id);
    if (it == open_.end()) {
        return;
    }
    Entry entry = std::move(it->second);
    open_.erase(it);
    for (const QMetaObject::Connection& connection : entry.connections) {
        disconnect(connection);
    }
    if (entry.popup) {
        entry.popup->hide();
        entry.popup->deleteLater();
    }
}

bool PopupWindows::is_open(int id) const {
    return open_.count(id) != 0;
}

QRectF PopupWindows::available_area(QQuickItem* item) const {
    if (!item || !item->window() || !item->window()->screen()) {
        return {};
    }
    return QRectF(item->window()->screen()->availableGeometry());
}

void PopupWindows::place(const Entry& entry) const {
    if (!entry.popup || !entry.anchor || !entry.anchor->window()) {
        return;
    }
    const QPointF corner = entry.anchor->mapToGlobal(entry.offset);
    entry.popup->setPosition(corner.toPoint());
}

bool PopupWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && !open_.empty() && watched->isWindowType()) {
        auto* pressed = static_cast<QWindow*>(watched);
        std::vector<int> outside;
        for (const auto& [id, entry] : open_) {
            if (entry.popup != pressed) {
                outside.push_back(id);
            }
        }
        for (int id : outside) {
            close(id);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace Zorv::UI
