#pragma once

// What the tests of the push and rating views share: the mounted view on the stepped clock, its
// elements (made by Loaders or not), pixels in logical coordinates and a translator scope.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QTest>

#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/animation_clock.h"
#include "views/theme.h"

namespace push_rating_test {

// A view mounted in a plain window of `size` that has the keyboard, on a stepped clock made
// before it; the shared Theme back to dark, the clock offset back to 0 at the end.
class MountedView : public ::testing::Test {
protected:
    void mount_view(const QString& markup, QSize size) {
        el = ui_test::mount(markup, size);
        ASSERT_TRUE(el.root);
        el.window()->requestActivate();
        ASSERT_TRUE(ui_test::wait_until([&] { return el.window()->isActive(); }));
        clock.step();
    }
    void TearDown() override {
        ui_test::theme().set_light(false);
        Zorv::UI::AnimationClock::set_offset(0);
    }

    // The element of that name, or null: also one that a Loader or a Repeater made. Elements
    // that a Loader dropped are deleted first.
    QQuickItem* part(const QString& name) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return find(el.root, name);
    }
    static QQuickItem* find(QQuickItem* item, const QString& name) {
        if (!item || item->objectName() == name) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find(child, name)) {
                return found;
            }
        }
        return item->findChild<QQuickItem*>(name, Qt::FindDirectChildrenOnly);
    }
    bool present(const QString& name) const { return part(name) != nullptr; }
    QVariant get(const char* property) const { return el.root->property(property); }
    void set(const char* property, const QVariant& value) {
        el.root->setProperty(property, value);
        ui_test::SteppedClock::settle();
    }
    QString text_of(const QString& name) const {
        QQuickItem* item = part(name);
        return item ? item->property("text").toString() : QStringLiteral("<absent>");
    }
    QColor colour_of(const QString& name, const char* property = "color") const {
        QQuickItem* item = part(name);
        return item ? item->property(property).value<QColor>() : QColor();
    }
    // Where an element lies in the view, in logical pixels.
    QRectF rect_of(const QString& name) const {
        QQuickItem* item = part(name);
        return item ? item->mapRectToItem(el.root, QRectF(0, 0, item->width(), item->height()))
                    : QRectF();
    }

    qreal scale() const { return el.window()->effectiveDevicePixelRatio(); }
    // The pixel drawn at a point of `item` (its own logical coordinates).
    QColor pixel(const QImage& shot, const QQuickItem* item, QPointF point) const {
        return shot.pixelColor((item->mapToScene(point) * scale()).toPoint());
    }

    // Pointer moves and clicks at a point of the element (its own coordinates; its centre when
    // the point is left out).
    void click(const QString& name, QPointF point = QPointF(-1, -1)) {
        QQuickItem* item = part(name);
        ASSERT_TRUE(item) << name.toStdString();
        ui_test::click(el, item, centre_unless_given(item, point));
        ui_test::SteppedClock::settle();
    }
    void hover(const QString& name, QPointF point = QPointF(-1, -1)) {
        QQuickItem* item = part(name);
        ASSERT_TRUE(item) << name.toStdString();
        ui_test::hover(el, item, centre_unless_given(item, point));
    }
    static QPointF centre_unless_given(const QQuickItem* item, QPointF point) {
        return point.x() < 0 ? QPointF(item->width() / 2, item->height() / 2) : point;
    }
    void key(Qt::Key key) {
        QTest::keyClick(el.window(), key);
        ui_test::SteppedClock::settle();
    }

    ui_test::SteppedClock clock;
    ui_test::Mounted el;
};

// Russian while it lasts, or English after RetranslateUI(); Russian again at its end.
class Language {
public:
    explicit Language(int id) {
        QCoreApplication::installTranslator(&translator_);
        SetLanguageID(id);
        Zorv::UI::RetranslateUI();
    }
    ~Language() {
        SetLanguageID(0);
        Zorv::UI::RetranslateUI();
        QCoreApplication::removeTranslator(&translator_);
    }
    Language(const Language&) = delete;
    Language& operator=(const Language&) = delete;

private:
    TinyTranslator translator_;
};

}  // namespace push_rating_test
