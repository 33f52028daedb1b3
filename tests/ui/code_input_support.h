#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "ui_test_support.h"
#include "views/app_globals.h"
#include "views/host_callbacks.h"
#include "zorv_windows/authSecondFactorController.h"

namespace code_input_test {

// Installs the second-factor controller's UTF-8 functions as the handlers of CodeInputUtils
// (false: removes them, as on a window that has none).
inline void install_handlers(bool installed = true) {
    using Zorv::AuthSecondFactorController;
    Zorv::UI::CodeInputUtils& utils = Zorv::UI::Runtime::instance().globals().code_input();
    utils.on_byte_offset(installed ? &AuthSecondFactorController::codeByteOffset : nullptr);
    utils.on_character_offset(installed ? &AuthSecondFactorController::codeCharacterOffset
                                        : nullptr);
    utils.on_slice(installed ? &AuthSecondFactorController::codeSlice : nullptr);
}

// A CodeInput in a plain window, with the handlers installed and its completions recorded.
class CodeInputFixture : public ::testing::Test {
protected:
    void TearDown() override {
        ui_test::theme().set_light(false);
        install_handlers();
    }

public:  // table cases act on the fixture through lambdas

    // Mounts `CodeInput { <properties> }` at (20, 20), 236 wide unless they say otherwise.
    void mount_input(const QString& properties = QString(), QSize size = QSize(300, 80)) {
        install_handlers();
        const QString width =
            properties.contains(QLatin1String("width:")) ? QString() : QStringLiteral("width: 236;");
        el = ui_test::mount(
            QStringLiteral("CodeInput { objectName: \"code\"; x: 20; y: 20; %1 %2 }")
                .arg(width, properties),
            size);
        ASSERT_TRUE(el.root);
        field = el.find(QStringLiteral("code_input_field"));
        ASSERT_TRUE(field);
        completions = std::make_unique<QSignalSpy>(el.root, SIGNAL(completed(QString)));
    }

    QString code() const { return el.root->property("code").toString(); }
    int active() const { return el.root->property("active_cell").toInt(); }
    bool focused() const { return field->hasActiveFocus(); }
    QStringList completed() const {
        QStringList codes;
        for (const QList<QVariant>& call : *completions) {
            codes += call.at(0).toString();
        }
        return codes;
    }

    // Cell `index` (a child item of the input; the repeater gives it no QObject parent).
    QQuickItem* cell(int index) const {
        const QString name = QStringLiteral("code_cell_%1").arg(index);
        for (QQuickItem* child : el.root->childItems()) {
            if (child->objectName() == name) {
                return child;
            }
        }
        return nullptr;
    }
    QQuickItem* cell_part(int index, const char* name) const {
        QQuickItem* c = cell(index);
        return c ? c->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }

    void call(const char* function) { QMetaObject::invokeMethod(el.root, function); }
    void focus() { call("focus_input"); }

    // The code set directly in the hidden field (no edit), the cursor at UTF-16 `position`
    // (the end when negative), and no completion recorded.
    void set_code(const QString& text, int position = -1) {
        field->setProperty("text", text);
        field->setProperty("cursorPosition", position < 0 ? int(text.size()) : position);
        completions->clear();
    }

    // A key with its text, as the window system delivers it.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = QString()) {
        QTest::sendKeyEvent(QTest::Click, el.window(), key, text, modifiers);
    }
    // Types `text` character by character (any code point, one key each).
    void type(const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        for (char32_t point : text.toUcs4()) {
            const QString character = QString::fromUcs4(&point, 1);
            const Qt::Key k = point < 0x80 && QChar(point).isLetterOrNumber()
                                  ? Qt::Key(QChar(point).toUpper().unicode())
                                  : Qt::Key_unknown;
            key(k, modifiers, character);
        }
    }
    // A click on the middle of cell `index`.
    void press_cell(int index) {
        QQuickItem* c = cell(index);
        ASSERT_TRUE(c);
        ui_test::click(el, c, QPointF(c->width() / 2, c->height() / 2));
    }

    ui_test::Mounted el;
    QQuickItem* field = nullptr;
    std::unique_ptr<QSignalSpy> completions;
};

}  // namespace code_input_test
