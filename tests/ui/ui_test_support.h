#pragma once

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace ui_test {

// Runs the event loop until `done` holds or `timeout` passes; returns whether it holds.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The item of `window` with that object name; null when there is none. Items declared in a
// window are the window's QObject children.
inline QQuickItem* item(QQuickWindow* window, const QString& name) {
    if (QQuickItem* found = window->findChild<QQuickItem*>(name)) {
        return found;
    }
    return window->contentItem()->findChild<QQuickItem*>(name);
}

// Counts the pointer-leave events of the object it filters.
struct LeaveCounter : QObject {
    int leaves = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        leaves += event->type() == QEvent::Leave;
        return false;
    }
};

// Every item drawn in `window`, depth first.
inline QList<QQuickItem*> drawn_items(QQuickWindow* window) {
    QList<QQuickItem*> items;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        items += item;
        for (QQuickItem* child : item->childItems()) {
            visit(child);
        }
    };
    visit(window->contentItem());
    return items;
}

}  // namespace ui_test
