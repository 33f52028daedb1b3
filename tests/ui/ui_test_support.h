#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

#include "views/animation_clock.h"
#include "views/app_globals.h"
#include "views/gallery_window.h"
#include "views/theme.h"
#include "views/ui_runtime.h"

namespace ui_test {

// The Theme all windows of the tests share (appearance and language).
inline Zorv::UI::Theme& theme() {
    return Zorv::UI::Runtime::instance().globals().theme();
}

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

// The clock of Qt Quick's animations and timers, moved by the test alone: while one exists, time
// stands still between step() calls, so a test sees every tick it causes and never sleeps. One at
// a time; create it before the elements whose motion it drives.
//
// Qt runs a Timer on a wall-clock timer while nothing but timers is running; the clock keeps an
// endless animation of its own going, so timers always follow it too. The views' AnimationClock
// reads it while it exists.
class SteppedClock : public QAnimationDriver {
public:
    SteppedClock() : origin_(total()), now_(total()) {
        install();
        Zorv::UI::AnimationClock::follow_driver(this);
        keep_alive_.start();
        settle();
    }
    ~SteppedClock() override {
        keep_alive_.stop();
        Zorv::UI::AnimationClock::follow_driver(nullptr);
        uninstall();
        total() = now_;
    }

    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    qint64 elapsed() const override { return now_; }

    // Moves the clock `times` steps of `ms` milliseconds; after each step every running animation
    // and timer has acted and the events it posted are handled.
    void step(int ms = 16, int times = 1) {
        for (int i = 0; i < times; ++i) {
            settle();
            now_ += ms;
            total() = now_;
            advance();
            settle();
        }
    }

    // Milliseconds since the clock was made.
    qint64 now() const { return now_ - origin_; }

    // Handles what is queued, and what that queues in turn: a Timer starts its clock two posted
    // events after it is told to run, and must not lose the time of the next step.
    static void settle() {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

private:
    // An animation that never ends and changes nothing.
    class Endless : public QAbstractAnimation {
    public:
        int duration() const override { return -1; }

    protected:
        void updateCurrentTime(int) override {}
    };

    // The time of the clocks of one test program: each clock goes on from where the last one
    // stopped, since Qt's animation timer never expects its time to go back.
    static qint64& total() {
        static qint64 time = 0;
        return time;
    }

    qint64 origin_;
    qint64 now_;
    Endless keep_alive_;
};

// An element made from markup, shown in a plain test window. `root` is null when the markup did
// not load (the failure is reported).
struct Mounted {
    std::shared_ptr<PlainWindow> ui;
    QQuickItem* root = nullptr;

    QQuickWindow* window() const { return ui->window(); }

    // The element named `name` inside the mounted one (the mounted one itself by its own name).
    QQuickItem* find(const QString& name) const {
        if (root && root->objectName() == name) {
            return root;
        }
        return root ? root->findChild<QQuickItem*>(name) : nullptr;
    }

    // A scene point given in `item`'s own coordinates.
    QPoint at(const QQuickItem* item, QPointF point) const {
        return item->mapToScene(point).toPoint();
    }
};

// Creates `markup` (one element, with QtQuick, QtQuick.Shapes, Zorv.Globals and Zorv.Views
// imported) inside a plain window of `size` logical pixels, shows the window and waits until it
// is on screen. The element belongs to the window.
inline Mounted mount(const QString& markup, QSize size = QSize(360, 240)) {
    Mounted mounted{PlainWindow::create(), nullptr};
    QQuickWindow* window = mounted.window();
    window->resize(size);
    QQmlEngine& engine = Zorv::UI::Runtime::instance().engine();
    QQmlComponent component(&engine);
    component.setData(("import QtQuick\nimport QtQuick.Shapes\nimport Zorv.Globals\n"
                       "import Zorv.Views\n" +
                       markup)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/ui_test/Mounted.qml")));
    QObject* object = component.beginCreate(engine.rootContext());
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        ADD_FAILURE() << "markup does not load: " << component.errorString().toStdString();
        delete object;
        return mounted;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParent(window->contentItem());
    item->setParentItem(window->contentItem());
    component.completeCreate();
    mounted.root = item;
    mounted.ui->show();
    EXPECT_TRUE(wait_until([&] { return window->isExposed(); }));
    // The pointer starts outside the window, wherever an earlier test left it.
    QTest::mouseMove(window, QPoint(-1, -1));
    return mounted;
}

// The window's picture as drawn now, in device pixels.
inline QImage grab(const Mounted& mounted) {
    return mounted.window()->grabWindow();
}

// Pointer moves and clicks at a point of `item` (its own coordinates).
inline void hover(const Mounted& mounted, const QQuickItem* item, QPointF point) {
    QTest::mouseMove(mounted.window(), mounted.at(item, point));
}
inline void click(const Mounted& mounted, const QQuickItem* item, QPointF point,
                  Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(mounted.window(), button, Qt::NoModifier, mounted.at(item, point));
}

// Whether two colours differ by at most `tolerance` in each of red, green and blue.
inline bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of `area` (device pixels) are within `tolerance` of `colour`.
inline int count_near(const QImage& image, const QRect& area, const QColor& colour,
                      int tolerance = 12) {
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            count += near(image.pixelColor(x, y), colour, tolerance);
        }
    }
    return count;
}

// Where `item` lies in its window, in logical pixels (device pixels when `scale` is given).
inline QRect scene_rect(const QQuickItem* item, qreal scale = 1) {
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect();
}

// `tiles` side by side, top-aligned on `background`.
inline QImage side_by_side(const QList<QImage>& tiles, const QColor& background) {
    int width = 0;
    int height = 0;
    for (const QImage& tile : tiles) {
        width += tile.width();
        height = std::max(height, tile.height());
    }
    QImage sheet(width, height, QImage::Format_ARGB32);
    sheet.fill(background);
    QPainter painter(&sheet);
    int x = 0;
    for (const QImage& tile : tiles) {
        painter.drawImage(x, 0, tile);
        x += tile.width();
    }
    return sheet;
}

// Saves `tiles` side by side, top-aligned on `background`, as `<stem>.png` in the screenshot
// folder ($ZORV_SCREENSHOT_DIR), with an @<scale>x suffix at scales other than 1. Whether it
// was saved.
inline bool save_sheet(const QList<QImage>& tiles, const QColor& background, const QString& stem,
                       qreal scale) {
    const QImage sheet = side_by_side(tiles, background);
    const QString directory = qEnvironmentVariable("ZORV_SCREENSHOT_DIR", "screenshots");
    const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
    return QDir().mkpath(directory) && sheet.save(directory + "/" + stem + suffix + ".png");
}

// Types `text` (ASCII) into the window's focused element, key by key.
inline void type(QWindow* window, const QString& text) {
    for (QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
}

}  // namespace ui_test
