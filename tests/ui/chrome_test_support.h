#pragma once

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "ui_test_support.h"
#include "views/chrome_test_window.h"
#include "views/theme.h"

namespace chrome_test {

// One element of a window's accessibility tree.
struct AccessibleElement {
    QAccessible::Role role;
    QString name;
    bool disabled;
    bool invisible;
    QAccessibleInterface* iface;
};

// The window's accessibility tree, depth first, without the window itself.
inline QList<AccessibleElement> accessible_elements(QQuickWindow* window) {
    QList<AccessibleElement> elements;
    std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child) {
                continue;
            }
            elements.append({child->role(), child->text(QAccessible::Name),
                             bool(child->state().disabled), bool(child->state().invisible), child});
            visit(child);
        }
    };
    visit(QAccessible::queryAccessibleInterface(window));
    return elements;
}

// The first element of the tree with that role and name (null when there is none).
inline QAccessibleInterface* accessible(QQuickWindow* window, QAccessible::Role role,
                                        const QString& name) {
    for (const AccessibleElement& element : accessible_elements(window)) {
        if (element.role == role && element.name == name) {
            return element.iface;
        }
    }
    return nullptr;
}

// The item named `name` inside `parent` (null when there is none).
inline QQuickItem* inside(QQuickItem* parent, const QString& name) {
    return parent ? parent->findChild<QQuickItem*>(name) : nullptr;
}

// Window coordinates (logical) of a point given in `item`'s own coordinates.
inline QPoint at(const QQuickItem* item, QPointF point) {
    return item->mapToScene(point).toPoint();
}
inline QPoint centre(const QQuickItem* item) {
    return at(item, QPointF(item->width() / 2, item->height() / 2));
}

// Lets `window` finish what a change started: parts that went away are deleted and the layouts
// have run.
inline void settle(QQuickWindow* window) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->grabWindow();
}

// A shown ChromeTestWindow (440 x 400 unless resized) with the pointer outside it; restores the
// shared Theme when it ends.
class ChromeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ui_test::theme().set_light(false);
        ui_test::theme().set_mac_platform(false);
        ui = ChromeTestWindow::create();
        ui->show();
        ASSERT_TRUE(ui_test::wait_until([&] { return window()->isExposed(); }));
        QTest::mouseMove(window(), QPoint(-1, -1));
        window()->requestActivate();
        ui_test::wait_until([&] { return window()->isActive(); });
    }
    void TearDown() override {
        ui_test::theme().set_light(false);
        ui_test::theme().set_mac_platform(false);
    }

    QQuickWindow* window() const { return ui->window(); }
    qreal scale() const { return window()->effectiveDevicePixelRatio(); }

    // The item with that object name anywhere in the window (null when there is none).
    QQuickItem* find(const QString& name) const { return ui_test::item(window(), name); }
    static QQuickItem* inside(QQuickItem* parent, const QString& name) {
        return chrome_test::inside(parent, name);
    }

    QObject* box() const { return find("message_box"); }
    QQuickItem* bar_button(const QString& name) const {
        return inside(find("title_bar"), name);
    }

    static QPoint at(const QQuickItem* item, QPointF point) { return chrome_test::at(item, point); }
    static QPoint centre(const QQuickItem* item) { return chrome_test::centre(item); }

    // The colour of the window's picture at a logical point (the device pixel at its top left).
    QColor pixel(QPointF logical) const {
        const QImage shot = window()->grabWindow();
        return shot.pixelColor((logical * scale()).toPoint());
    }

    // Lets the window finish what a change started: parts that went away are deleted and the
    // layouts have run.
    void settle() const { chrome_test::settle(window()); }

    // Stands in for an overlay of the window: the title bars read this flag.
    void set_controls_enabled(bool enabled) const {
        window()->setProperty("controls_enabled", enabled);
    }

    // Counts the minimise callbacks and close requests from now on; close requests keep the
    // window shown.
    struct Requests {
        int minimized = 0;
        int closes = 0;
    };
    void count_requests(Requests& requests) {
        ui->on_minimize_clicked([&requests] { ++requests.minimized; });
        ui->on_close_requested([&requests] {
            ++requests.closes;
            return Zorv::UI::CloseRequestResponse::KeepWindowShown;
        });
    }

    void resize(int width, int height) {
        window()->resize(width, height);
        ui_test::wait_until([&] { return window()->width() == width; });
        settle();
    }

    std::shared_ptr<ChromeTestWindow> ui;
};

}  // namespace chrome_test
