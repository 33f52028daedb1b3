// The chooser's test host window, shown and active, with its profile chooser at hand: helpers
// to reach the box and its open popup, and to press keys and click like a user.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include "ui_test_support.h"
#include "views/select_host_window.h"

namespace select_test {

// Shows windows with choosers in them, drives them with synthesized mouse and key events, and
// reads the result back through QML properties and object names. SelectHostFixture serves tests of
// one chooser in its own host window; ChooserParts and ChooserTest do the same for a chooser
// passed as an argument. Most input helpers settle the stepped clock before they return, so a test
// can check state right after them. Popups are windows of their own, which is why their elements
// are looked up and clicked separately from the box. Both teardowns close popups first, settle,
// then deliver the pending deferred deletes.
inline qreal scale() { return qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble(); }

inline const QStringList kThree{"alpha", "beta", "gamma"};

class SelectHostFixture : public ::testing::Test {
protected:
    // The order matters: the callback is in place before the window is shown, activation is
    // requested only once the window is exposed, and the chooser is looked up last. A failed
    // assertion leaves `select` null, and TearDown allows for that.
    void SetUp() override {
        ui_test::theme().set_light(true);
        host = SelectHostWindow::create();
        host->on_profile_selected([this](int index) { selections.push_back(index); });
        host->show();
        ASSERT_TRUE(ui_test::wait_until([&] { return host->window()->isExposed(); }));
        host->window()->requestActivate();
        ASSERT_TRUE(ui_test::wait_until([&] { return host->window()->isActive(); }));
        select = ui_test::item(host->window(), "profile_select");
        ASSERT_TRUE(select);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at a failed assertion, so the chooser may not have
        // been found. The popup has to be closed before the host is released, as `select` is an
        // item of the host's window.
        if (select) {
            QMetaObject::invokeMethod(select, "close_popup");
        }
        host.reset();
        ui_test::SteppedClock::settle();
        // Closed popups are deleted later: now, while the application still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Searches by object name through all QObject descendants of `in`, or of the chooser when `in`
    // is null, and gives null without a match. Elements of the open popup are reached with
    // `popup_part` instead.
    QQuickItem* part(const char* name, QQuickItem* in = nullptr) const {
        return (in ? in : select)->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // An element of the open popup window.
    QQuickItem* popup_part(const char* name, QQuickItem* of = nullptr) const {
        QQuickWindow* p = popup(of);
        return p ? ui_test::item(p, QString::fromLatin1(name)) : nullptr;
    }
    // `border` is a grouped property, itself an object, so its colour takes two reads. The item
    // passed in must have such a group.
    static QColor border_colour(const QQuickItem* rectangle) {
        return rectangle->property("border").value<QObject*>()->property("color").value<QColor>();
    }
    // Functions written in QML without type annotations take and return QVariant, so both sides
    // are passed as one. An invalid `arg` means a call without arguments; an invalid variant can
    // therefore not be handed over as a value. The result stays invalid if the call does not go
    // through.
    QVariant call(const char* function, const QVariant& arg = {}) {
        QVariant result;
        if (arg.isValid()) {
            QMetaObject::invokeMethod(select, function, Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, arg));
        } else {
            QMetaObject::invokeMethod(select, function, Q_RETURN_ARG(QVariant, result));
        }
        return result;
    }
    // Null when the property holds no object or one that is not a QQuickWindow, as the cast passes
    // null on.
    QQuickWindow* popup(QQuickItem* of = nullptr) const {
        return qobject_cast<QQuickWindow*>((of ? of : select)->property("popup").value<QObject*>());
    }
    // The offscreen platform activates every window it shows and none when one hides.
    void activate_host() {
        host->window()->requestActivate();
        // A failed assertion in a helper returns from the helper only: the calling test goes on,
        // with the failure recorded.
        ASSERT_TRUE(ui_test::wait_until([&] { return host->window()->isActive(); }));
    }
    // Activates the host first, since a popup shown earlier may have taken activation from it.
    void focus_box() {
        ui_test::SteppedClock::settle();
        activate_host();
        QQuickItem* area = part("select_key_area");
        // The focus request is repeated on each poll, so one that had no effect is made again. The
        // streamed values are evaluated only on failure and tell whether the area was disabled,
        // the window inactive or the focus elsewhere.
        ASSERT_TRUE(ui_test::wait_until([&] {
            area->forceActiveFocus();
            return area->hasActiveFocus();
        }))
            << part("select_key_area")->isEnabled() << host->window()->isActive()
            << qPrintable(host->window()->activeFocusItem()
                              ? host->window()->activeFocusItem()->objectName() : "none");
    }
    // The key goes to the host window even while a popup is open.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(host->window(), k, modifiers);
        ui_test::SteppedClock::settle();
    }
    // The point is 100 right and 20 down from the chooser's corner, mapped to window coordinates;
    // the chooser must be large enough to contain it.
    void click_box() {
        QTest::mouseClick(host->window(), Qt::LeftButton, Qt::NoModifier,
                          select->mapToScene(QPointF(100, 20)).toPoint());
        ui_test::SteppedClock::settle();
    }
    QString value_text() const { return part("select_value")->property("text").toString(); }
    // A property that does not exist reads as false here and in the two readers below, so a
    // renamed property can let an expectation of false pass.
    bool popup_open() const { return select->property("popup_open").toBool(); }
    bool focus_by_keyboard() const { return select->property("focus_by_keyboard").toBool(); }
    bool ring_visible() const { return select->property("focus_ring_visible").toBool(); }

    std::shared_ptr<SelectHostWindow> host;
    // Not owned: it is valid only as long as the host's window keeps the item.
    QQuickItem* select = nullptr;
    // Each reported index in the order of the reports; a repeated report is kept as a further
    // entry.
    std::vector<int> selections;
};

// "<stem> 0", "<stem> 1", ... : n entries.
inline QStringList names(const char* stem, int n) {
    QStringList list;
    for (int i = 0; i < n; ++i) {
        // The number is filled in after the stem, so the stem must not contain a place marker such
        // as %1 itself.
        list << QStringLiteral("%1 %2").arg(QLatin1String(stem)).arg(i);
    }
    return list;
}

// What the tests of a window with choosers need: the popup of a chooser, its parts, clicks. The
// choosers opened by a click are closed by `close_opened`.
class ChooserParts {
protected:
    static QQuickWindow* popup(const QQuickItem* chooser) {
        return qobject_cast<QQuickWindow*>(chooser->property("popup").value<QObject*>());
    }
    static QQuickItem* popup_part(const QQuickItem* chooser, const char* name) {
        QQuickWindow* p = popup(chooser);
        return p ? ui_test::item(p, QString::fromLatin1(name)) : nullptr;
    }
    // Empty when there is no popup or it has no row container. Children of the container with
    // another object name are skipped, so the count is that of rows alone.
    static QList<QQuickItem*> rows(const QQuickItem* chooser) {
        QList<QQuickItem*> found;
        if (QQuickItem* list = popup_part(chooser, "select_list_rows")) {
            for (QQuickItem* child : list->childItems()) {
                if (child->objectName() == "select_list_row") {
                    found << child;
                }
            }
        }
        return found;
    }
    void click_box(QQuickItem* chooser) {
        // Recorded before the click, so that the popup is closed at the end even if the test fails
        // right after it. A chooser clicked twice is listed twice and just gets a second close
        // call.
        open_choosers_ << chooser;
        QTest::mouseClick(chooser->window(), Qt::LeftButton, Qt::NoModifier,
                          chooser->mapToScene(QPointF(100, 20)).toPoint());
        ui_test::SteppedClock::settle();
    }
    // `at` is in the coordinates of `item`, which must belong to the open popup: the mapped point
    // is relative to the popup window, and the event is sent there.
    static void click_in_popup(const QQuickItem* chooser, const QQuickItem* item, QPointF at) {
        QTest::mouseClick(popup(chooser), Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(at).toPoint());
        ui_test::SteppedClock::settle();
    }
    static QString box_text(const QQuickItem* chooser) {
        return chooser->findChild<QQuickItem*>("select_value")->property("text").toString();
    }
    static bool popup_open(const QQuickItem* chooser) {
        return chooser->property("popup_open").toBool();
    }
    // Opens the popup of `chooser` with a click on its box: the popup once it is active, or null.
    QQuickWindow* open_by_click(QQuickItem* chooser) {
        click_box(chooser);
        QQuickWindow* p = popup(chooser);
        if (p) {
            // EXPECT and not ASSERT, because the latter returns without a value and this method
            // has one to return. The popup is returned even if it never became active.
            EXPECT_TRUE(ui_test::wait_until([&] { return p->isActive(); }));
        }
        return p;
    }
    static void close_popup_of(QQuickItem* chooser) {
        QMetaObject::invokeMethod(chooser, "close_popup");
        ui_test::SteppedClock::settle();
    }
    // Meant for the end of a test: the list is not emptied, so a second call would close the same
    // choosers again.
    void close_opened() {
        for (QQuickItem* chooser : open_choosers_) {
            if (chooser) {
                QMetaObject::invokeMethod(chooser, "close_popup");
            }
        }
        ui_test::SteppedClock::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Guarded pointers: an entry turns null when its chooser is destroyed with its window, and
    // `close_opened` skips it.
    QList<QPointer<QQuickItem>> open_choosers_;
};

// The popups are closed in TearDown, before the members of a derived fixture are destroyed. A
// derived class that overrides TearDown has to call this one.
class ChooserTest : public ::testing::Test, protected ChooserParts {
protected:
    void TearDown() override { close_opened(); }

    static void show(Zorv::UI::WindowComponent& window) {
        window.show();
        ASSERT_TRUE(ui_test::wait_until([&] { return window.window()->isExposed(); }));
        window.window()->requestActivate();
        ASSERT_TRUE(ui_test::wait_until([&] { return window.window()->isActive(); }));
    }
};

// The settings window's four selects, and what their callbacks report on a window that has them
// (the settings window or a host).
enum SettingsSelect { kCertificate, kAddress, kTunnelGroup, kLanguage };
// Indexed by SettingsSelect, so both must keep the same order: entry kAddress, 1, is
// "server_address_select".
inline constexpr const char* kSettingsSelectNames[] = {
    "certificate_select", "server_address_select", "tunnel_group_select", "language_select"};

// The callbacks capture `this`, so the object has to stay in place and outlive any call from the
// window.
struct SettingsSelectCalls {
    template <class Window>
    void listen(Window& window) {
        window.on_profile_selected([this](int i) { selected.push_back({kCertificate, i}); });
        window.on_server_address_selected([this](int i) { selected.push_back({kAddress, i}); });
        window.on_tunnel_group_selected([this](int i) { selected.push_back({kTunnelGroup, i}); });
        window.on_language_selected([this](int i) { selected.push_back({kLanguage, i}); });
        // A renamed certificate is recorded among the added texts, under kCertificate.
        window.on_profile_renamed([this](const QString& t) { added.push_back({kCertificate, t}); });
        window.on_server_address_added([this](const QString& t) { added.push_back({kAddress, t}); });
        window.on_tunnel_group_added(
            [this](const QString& t) { added.push_back({kTunnelGroup, t}); });
        window.on_server_address_removed([this](int i) { removed.push_back({kAddress, i}); });
        window.on_tunnel_group_removed([this](int i) { removed.push_back({kTunnelGroup, i}); });
    }

    std::vector<std::pair<SettingsSelect, int>> selected, removed;
    std::vector<std::pair<SettingsSelect, QString>> added;
};

// The whole-text check the client installs for its markup.
inline bool whole_match(const std::string& text, const std::string& pattern) {
    // Anchoring wraps the whole pattern, so "a|bc" matches "a" or "bc" but not "abc". An invalid
    // pattern matches nothing.
    const QRegularExpression expression(
        QRegularExpression::anchoredPattern(QString::fromStdString(pattern)));
    return expression.isValid() && expression.match(QString::fromStdString(text)).hasMatch();
}

// The settings window controller's `limit_tunnel_group`: a text of ASCII bytes only is cut to its
// first 20 bytes, any other text is kept.
inline QString limit_tunnel_group(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    for (char c : bytes) {
        // Plain char may be signed, and a byte from 0x80 up would then compare as negative; the
        // cast prevents that. In UTF-8 such bytes occur only in non-ASCII characters.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return text;
        }
    }
    // Only ASCII gets here, so the cut cannot split a character: 25 letters become 20, and a
    // shorter text stays whole.
    return QString::fromUtf8(bytes.left(20));
}

// Types `text` (any characters) into the focused element of `window`.
inline void type_text(QWindow* window, const QString& text) {
    for (QChar c : text) {
        // The text travels in the event, not in the key code, so no keyboard layout is involved.
        // Characters are sent as UTF-16 units: one outside the basic plane arrives as two events.
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    ui_test::SteppedClock::settle();
}

// Whether a key sent to `window` was taken.
inline bool key_taken(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      const QString& text = QString()) {
    // The event is built here, not by QTest, so that its accepted flag can be read after delivery.
    // The release completes the key stroke but does not count in the answer.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(window, &release);
    ui_test::SteppedClock::settle();
    return press.isAccepted();
}

}  // namespace select_test
