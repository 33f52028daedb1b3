#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariant>

#include "chrome_test_support.h"
#include "common/zorv_lng.h"
#include "settings_test_support.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/settings_sections_window.h"
#include "views/theme.h"
#include "views/tooltip_state.h"
#include "views/ui_runtime.h"

namespace sections_test {

using settings_test::Look;

// The settings form's sections on their test host, shown at 680 x 600 in the case's appearance
// and language with the pointer outside. Restores the shared Theme and the language at the end.
class Sections : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override {
        QCoreApplication::installTranslator(&translator_);
        ui_test::theme().set_mac_platform(false);
        settings_test::apply_look(GetParam());
        ui = SettingsSectionsWindow::create();
        settings_test::show_active(window(), [this] { ui->show(); });
        settle();
    }
    void TearDown() override {
        ui.reset();
        settings_test::apply_look({false, 0});
        QCoreApplication::removeTranslator(&translator_);
    }

    // Switches the language while the window is shown.
    void switch_language(int language) {
        settings_test::apply_look({GetParam().light, language});
        settle();
    }

    bool light() const { return GetParam().light; }
    // A text in the case's language: the Russian source or its English translation.
    QString text(const char* russian, const char* english) const {
        return QString::fromUtf8(GetParam().language ? english : russian);
    }
    static QColor theme(const char* name) { return ui_test::theme().property(name).value<QColor>(); }

    QQuickWindow* window() const { return ui->window(); }
    qreal scale() const { return window()->effectiveDevicePixelRatio(); }
    Zorv::UI::TooltipState* tooltip() const { return Zorv::UI::TooltipState::of(window()); }
    QQuickItem* find(const QString& name) const { return ui_test::item(window(), name); }
    static QQuickItem* inside(QQuickItem* parent, const QString& name) {
        return chrome_test::inside(parent, name);
    }

    // Writes a member of the window as its controller would (notifying on change).
    void set(const char* member, const QVariant& value) {
        ui->members().setProperty(member, value);
        settle();
    }
    QVariant get(const char* member) const { return ui->members().property(member); }

    void hover(const QQuickItem* item, QPointF point) {
        QTest::mouseMove(window(), chrome_test::at(item, point));
    }
    void hover(const QQuickItem* item) { QTest::mouseMove(window(), chrome_test::centre(item)); }
    void leave() { QTest::mouseMove(window(), QPoint(2, 300)); }
    void click(const QQuickItem* item, QPointF point) {
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, chrome_test::at(item, point));
    }
    void click(const QQuickItem* item) {
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, chrome_test::centre(item));
    }

    // The colour of the window's picture at a logical point of `item` (the device pixel there).
    QColor pixel(const QQuickItem* item, QPointF point) const {
        const QImage shot = window()->grabWindow();
        return shot.pixelColor((item->mapToScene(point) * scale()).toPoint());
    }

    // Where `item` lies relative to `origin`, in logical pixels.
    static QRectF place(const QQuickItem* item, const QQuickItem* origin) {
        return item->mapRectToItem(origin, QRectF(0, 0, item->width(), item->height()));
    }

    void settle() const { chrome_test::settle(window()); }

    std::shared_ptr<SettingsSectionsWindow> ui;

private:
    TinyTranslator translator_;
};

inline std::string look_name(const ::testing::TestParamInfo<Look>& info) {
    return settings_test::look_name(info);
}

}  // namespace sections_test
