/*
 * Mounts the SecondFactor QML view in a window of its own and drives it through its QML functions
 * and real key and mouse events. A test calls mount_view first, since the other helpers work on
 * the view_item and spies it sets, then start to open a prompt in a mode. Helpers that change the
 * view settle the stepped clock before returning, so the state can be read straight away. What the
 * view answers is collected by two signal spies, and its inner items are looked up by object name
 * on each call, because loaders create and delete them as the mode changes.
 */
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include "code_input_support.h"
#include "common/zorv_lng.h"
#include "ui_language.h"
#include "ui_test_support.h"
#include "views/ui_runtime.h"

namespace second_factor_test {

// The second-factor view in a plain window, the code input's handlers installed, the UI
// translator in place (Russian unless switched), its submissions recorded.
class ViewFixture : public ::testing::Test {
protected:
    // Language and theme are set through shared state that outlives the fixture, so they go back
    // to language 0 and the dark theme here; otherwise a test that switched them would change the
    // colours and texts the next one sees.
    void TearDown() override {
        SetLanguageID(0);
        Zorv::UI::RetranslateUI();
        ui_test::theme().set_light(false);
    }

public:  // table cases act on the fixture through lambdas
    // Mounts `SecondFactor { <properties> }` at (20, 20) inside `wrapper` markup (%1 stands for
    // the view) in a window of `size`.
    void mount_view(const QString& properties = QString(), QSize size = QSize(440, 340),
                    const QString& wrapper = QStringLiteral("%1")) {
        code_input_test::install_handlers();
        // The inner %1 takes the properties and the caller's wrapper then takes the finished
        // markup at its own %1. The view gets its preferred width unless the properties mention a
        // width themselves, as QML rejects a property assigned twice.
        const QString view =
            QStringLiteral("SecondFactor { objectName: \"view\"; x: 20; y: 20; %1 }")
                .arg(properties.contains(QLatin1String("width:"))
                         ? properties
                         : QStringLiteral("width: preferred_width; ") + properties);
        el = ui_test::mount(wrapper.arg(view), size);
        ASSERT_TRUE(el.root);
        view_item = el.find(QStringLiteral("view"));
        ASSERT_TRUE(view_item);
        // New spies for each mount, so counts start from zero and the submissions of an earlier
        // view are not carried over.
        submissions = std::make_unique<QSignalSpy>(view_item, SIGNAL(submitted(QString, QString)));
        rejections = std::make_unique<QSignalSpy>(view_item, SIGNAL(rejected()));
    }

    void start(int mode, const QStringList& logins = {}, const QString& login = QString(),
               bool login_choice = true) {
        // The list goes as a QVariant, the type QML functions use for an untyped parameter;
        // invokeMethod finds the function by its argument types and returns false when they don't
        // match.
        ASSERT_TRUE(QMetaObject::invokeMethod(view_item, "start", Q_ARG(int, mode),
                                              Q_ARG(QVariant, QVariant(logins)),
                                              Q_ARG(QString, login), Q_ARG(bool, login_choice)));
        ui_test::SteppedClock::settle();
    }
    void call(const char* function, const QString& argument) {
        ASSERT_TRUE(QMetaObject::invokeMethod(view_item, function, Q_ARG(QString, argument)));
        ui_test::SteppedClock::settle();
    }
    void set_logins(const QStringList& logins) {
        ASSERT_TRUE(QMetaObject::invokeMethod(view_item, "set_logins",
                                              Q_ARG(QVariant, QVariant(logins))));
        ui_test::SteppedClock::settle();
    }
    void call(const char* function) {
        ASSERT_TRUE(QMetaObject::invokeMethod(view_item, function));
        ui_test::SteppedClock::settle();
    }

    // A part of the view by name (null when absent); deleted parts are gone first.
    QQuickItem* part(const QString& name) const {
        // An unloaded item is removed by deleteLater, so until the deferred deletes are delivered
        // the search could still find a part of the previous mode.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* item) -> QQuickItem* {
            if (item->objectName() == name) {
                return item;
            }
            // Walks the visual tree depth first, so of two items with the same name the first one
            // met is returned.
            for (QQuickItem* child : item->childItems()) {
                if (QQuickItem* found = search(child)) {
                    return found;
                }
            }
            return nullptr;
        };
        return search(view_item);
    }
    bool exists(const QString& loader) const {
        // A Loader stays in the tree when inactive; it counts as existing once it holds a loaded
        // item.
        QQuickItem* item = part(loader);
        return item && item->property("item").value<QObject*>() != nullptr;
    }
    QString text_of(const QString& name) const {
        QQuickItem* item = part(name);
        // The marker keeps a missing item apart from one whose text is empty.
        return item ? item->property("text").toString() : QStringLiteral("<absent>");
    }
    QVariant prop(const char* name) const { return view_item->property(name); }
    bool has_focus(const QString& name) const {
        // False for an absent item as well as for an unfocused one.
        QQuickItem* item = part(name);
        return item && item->hasActiveFocus();
    }

    void set_english(bool english) {
        SetLanguageID(english ? 1 : 0);
        Zorv::UI::RetranslateUI();
        ui_test::SteppedClock::settle();
    }

    QList<QStringList> submitted() const {
        QList<QStringList> calls;
        for (const QList<QVariant>& call : *submissions) {
            calls += QStringList{call.at(0).toString(), call.at(1).toString()};
        }
        return calls;
    }

    // Members are destroyed in reverse order, so the window goes before the translator its texts
    // use.
    ui_test::ScopedUiTranslator translator;
    ui_test::Mounted el;
    QQuickItem* view_item = nullptr;
    std::unique_ptr<QSignalSpy> submissions;
    std::unique_ptr<QSignalSpy> rejections;
};

}  // namespace second_factor_test
