#pragma once

// What the tests of the popups next to the tray share: the element of a window by name (also one
// that a Loader made), the window's picture composed on a grey backdrop, texts that fit, and a
// chooser's popup opened by a click.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>

#include "push_rating_support.h"
#include "ui_test_support.h"

namespace popup_test {

inline QQuickItem* find(QQuickItem* item, const QString& name) {
    if (!item || item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = find(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// The element of that name in the window; elements that a Loader dropped are deleted first.
inline QQuickItem* part(QQuickWindow* window, const QString& name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return find(window->contentItem(), name);
}

// The window's picture over a grey backdrop, so its transparent parts show.
inline QImage shot(QQuickWindow* window) {
    ui_test::SteppedClock::settle();
    const QImage picture = window->grabWindow();
    QImage out(picture.size(), QImage::Format_ARGB32);
    out.fill(QColor("#808080"));
    QPainter painter(&out);
    painter.drawImage(0, 0, picture);
    return out;
}

// The colour drawn at a logical point of the window.
inline QColor at(const QImage& picture, QQuickWindow* window, QPointF point) {
    return picture.pixelColor((point * window->effectiveDevicePixelRatio()).toPoint());
}

// A popup shown before its tray placement is ready draws nothing: the card's place at `probe`
// looks like the window's transparent corner until `placed` is called, then it is the card.
template <class Placed>
void expect_card_only_once_placed(QQuickWindow* window, QPointF probe, QColor card, Placed placed) {
    const QImage hidden = shot(window);
    EXPECT_EQ(at(hidden, window, probe), at(hidden, window, {0, 0}));
    EXPECT_FALSE(ui_test::near(at(hidden, window, probe), card, 8));
    placed();
    const QImage shown = shot(window);
    EXPECT_TRUE(ui_test::near(at(shown, window, probe), card, 1));
}

// The shown texts of these names fit their boxes on one line.
inline void expect_texts_fit(QQuickWindow* window, const QStringList& names) {
    push_rating_test::expect_texts_fit([&](const QString& name) { return part(window, name); }, names);
}

// Clicks the box of a chooser in `window` and returns its popup's window, or null.
inline QQuickWindow* open_chooser(QQuickWindow* window, QQuickItem* chooser) {
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, chooser->mapToScene(QPointF(100, 20)).toPoint());
    ui_test::SteppedClock::settle();
    return qobject_cast<QQuickWindow*>(chooser->property("popup").value<QObject*>());
}

}  // namespace popup_test
