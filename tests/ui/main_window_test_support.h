#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "chrome_test_support.h"
#include "settings_test_support.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/wnd_main_layout.h"

namespace main_window_test {

using settings_test::Look;

// A main window as its controller leaves it: created at 440 x 484 (480 with the macOS-style bar)
// and shown, in a given appearance and language, with the pointer outside it. Restores the shared
// Theme and the language when it ends.
class MainWindowBase {
protected:
    void open(const Look& look, bool mac = false) {
        QCoreApplication::installTranslator(&translator_);
        ui_test::theme().set_mac_platform(mac);
        settings_test::apply_look(look);
        look_ = look;
        ui = Zorv::UI::WndMainLayout::create();
        window()->resize(440, mac ? 480 : 484);
        settings_test::show_active(window(), [this] { ui->show(); });
        settle();
    }
    void close() {
        ui.reset();
        settings_test::apply_look({false, 0});
        ui_test::theme().set_mac_platform(false);
        QCoreApplication::removeTranslator(&translator_);
    }

    // A text in the window's language: the Russian source or its English translation.
    QString text(const char* russian, const char* english) const {
        return QString::fromUtf8(look_.language ? english : russian);
    }

    QQuickWindow* window() const { return ui->window(); }
    qreal scale() const { return window()->effectiveDevicePixelRatio(); }
    QQuickItem* find(const QString& name) const { return ui_test::item(window(), name); }
    // Where an item lies in the window, in logical pixels.
    QRectF rect(const QString& name) const {
        QQuickItem* item = find(name);
        if (!item) {
            ADD_FAILURE() << "no item " << name.toStdString();
            return {};
        }
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    QColor colour(const QString& name, const char* property) const {
        return find(name)->property(property).value<QColor>();
    }
    // The colour of the window's picture at a logical point (the device pixel at its top left).
    QColor pixel(QPointF logical) const {
        return window()->grabWindow().pixelColor((logical * scale()).toPoint());
    }
    // The message box's clipboard field (its copy text) as assistive technologies see it.
    QAccessibleInterface* clipboard_field() const {
        QAccessibleInterface* field = nullptr;
        for (const auto& element : chrome_test::accessible_elements(window())) {
            if (element.role == QAccessible::EditableText) {
                field = element.iface;
            }
        }
        return field;
    }
    bool root_flag(const char* name) const { return window()->property(name).toBool(); }
    void set_root_flag(const char* name, bool value) {
        window()->setProperty(name, value);
        settle();
    }

    void resize(int width, int height) {
        window()->resize(width, height);
        ui_test::wait_until([&] { return window()->width() == width && window()->height() == height; });
        settle();
    }
    void settle() const { chrome_test::settle(window()); }

    std::shared_ptr<Zorv::UI::WndMainLayout> ui;

private:
    Look look_{false, 0};
    TinyTranslator translator_;
};

// A window in the dark appearance and Russian (the look does not change the geometry).
class MainWindow : public ::testing::Test, public MainWindowBase {
protected:
    void SetUp() override { open({false, 0}); }
    void TearDown() override { close(); }
};

// A window in each appearance and language.
class MainWindowLook : public ::testing::TestWithParam<Look>, public MainWindowBase {
protected:
    void SetUp() override { open(GetParam()); }
    void TearDown() override { close(); }
};

}  // namespace main_window_test
