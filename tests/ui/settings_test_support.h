#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "chrome_test_support.h"
#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/theme.h"
#include "views/ui_runtime.h"
#include "views/wnd_settings_layout.h"

namespace settings_test {

// The appearance and the language a case runs in.
struct Look {
    bool light;
    int language;  // 0 Russian, 1 English
};

inline std::string look_name(const ::testing::TestParamInfo<Look>& info) {
    return std::string(info.param.light ? "Light" : "Dark") +
           (info.param.language ? "English" : "Russian");
}

inline const Look all_looks[] = {{true, 0}, {true, 1}, {false, 0}, {false, 1}};

// Counts the key presses that reach an item (its own, and those its children pass on).
struct KeyCounter : QObject {
    int keys = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        keys += event->type() == QEvent::KeyPress;
        return false;
    }
};

// A pointer probe standing for the form, in the window's content column: counts the clicks and
// wheel turns that reach it. Belongs to the window.
inline QQuickItem* add_probe(QQuickWindow* window, QQuickItem* column) {
    QQmlComponent component(&Zorv::UI::Runtime::instance().engine());
    component.setData(
        "import QtQuick\nimport QtQuick.Layouts\n"
        "MouseArea { property int clicks: 0; property int wheels: 0\n"
        "  Layout.fillWidth: true; Layout.fillHeight: true\n"
        "  onClicked: clicks += 1; onWheel: (wheel) => { wheels += 1 } }",
        QUrl(QStringLiteral("qrc:/ui_test/Probe.qml")));
    auto* probe = qobject_cast<QQuickItem*>(component.create());
    if (!probe) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(probe, QQmlEngine::CppOwnership);
    probe->setParent(window);
    probe->setParentItem(column);
    return probe;
}

// Puts the shared Theme (appearance) and the client's language into `look`, retranslating the
// windows.
inline void apply_look(const Look& look) {
    ui_test::theme().set_light(look.light);
    SetLanguageID(look.language);
    ui_test::theme().set_language_index(look.language);
    Zorv::UI::RetranslateUI();
}

// Shows `window` and waits until it is on screen and active, with the pointer outside it.
inline void show_active(QQuickWindow* window, const std::function<void()>& show) {
    show();
    ASSERT_TRUE(ui_test::wait_until([&] { return window->isExposed(); }));
    QTest::mouseMove(window, QPoint(-1, -1));
    window->requestActivate();
    ui_test::wait_until([&] { return window->isActive(); });
}

// A settings window as its controller leaves it: created, sized to a full form's 680 x 618 and
// shown, in the case's appearance and language, with the pointer outside it. Restores the shared
// Theme and the language when it ends.
class SettingsWindow : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override {
        QCoreApplication::installTranslator(&translator_);
        ui_test::theme().set_mac_platform(false);
        apply(GetParam());
        ui = Zorv::UI::WndSettingsLayout::create();
        window()->resize(680, 618);
        show_active(window(), [this] { ui->show(); });
        settle();
    }
    void TearDown() override {
        ui.reset();
        apply({false, 0});
        ui_test::theme().set_mac_platform(false);
        QCoreApplication::removeTranslator(&translator_);
    }

    static void apply(const Look& look) { apply_look(look); }

    // A text in the case's language: the Russian source or its English translation.
    QString text(const char* russian, const char* english) const {
        return QString::fromUtf8(GetParam().language ? english : russian);
    }

    QQuickWindow* window() const { return ui->window(); }
    qreal scale() const { return window()->effectiveDevicePixelRatio(); }
    QQuickItem* find(const QString& name) const { return ui_test::item(window(), name); }
    static QQuickItem* inside(QQuickItem* parent, const QString& name) {
        return chrome_test::inside(parent, name);
    }
    QQuickItem* box() const { return find("message_box"); }
    QQuickItem* part(const QString& name) const { return inside(box(), name); }
    bool shown() const { return box()->property("shown").toBool(); }
    QString focus_name() const {
        QQuickItem* focus = window()->activeFocusItem();
        return focus ? focus->objectName() : QString();
    }

    static QPoint centre(const QQuickItem* item) { return chrome_test::centre(item); }
    void settle() const { chrome_test::settle(window()); }

    std::shared_ptr<Zorv::UI::WndSettingsLayout> ui;

private:
    TinyTranslator translator_;
};

}  // namespace settings_test
