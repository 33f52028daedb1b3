// The main window shown for input tests on the stepped clock: a close-request handler that keeps
// it shown and counters of close requests, settings requests and dismissals; keys, wheel and focus
// helpers.
#pragma once

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QWheelEvent>

#include "main_window_test_support.h"
#include "views/tooltip_state.h"

namespace main_window_test {

class MainWindowInput : public ::testing::Test, public main_window_test::MainWindowBase {
protected:
    void SetUp() override {
        open({false, 0});
        ui->on_close_requested([this] {
            ++close_requests;
            return Zorv::UI::CloseRequestResponse::KeepWindowShown;
        });
        ui->on_settings_requested([this] { ++settings_requests; });
        ui->on_captive_dismissed([this] { ++dismissals; });
    }
    void TearDown() override { close(); }

    void step(int ms) { clock.step(ms); }
    void settle_all() {
        ui_test::SteppedClock::settle();
        settle();
    }

    // Whether the keyboard focus is on the item named `name` or inside it.
    bool focus_inside(const QString& name) const {
        QQuickItem* outer = find(name);
        for (QQuickItem* item = window()->activeFocusItem(); item; item = item->parentItem()) {
            if (item == outer) {
                return true;
            }
        }
        return false;
    }
    // Whether the item named `name` has the keyboard focus (it or a control inside it).
    bool focused(const QString& name) const {
        QQuickItem* item = find(name);
        return item && item->hasActiveFocus();
    }
    QString focus_owner() const {
        QQuickItem* item = window()->activeFocusItem();
        return item ? item->objectName() : QString();
    }

    // Sends a key to the window as the toolkit does; returns whether some handler accepted it.
    bool key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString text = {},
             QEvent::Type type = QEvent::KeyPress) {
        if (text.isEmpty()) {
            if (code == Qt::Key_Escape) {
                text = "\x1b";
            } else if (code == Qt::Key_Return) {
                text = "\r";
            } else if (code == Qt::Key_Tab) {
                text = "\t";
            } else if (code == Qt::Key_Space) {
                text = " ";
            }
        }
        QKeyEvent event(type, code, modifiers, text);
        event.setAccepted(false);
        QCoreApplication::sendEvent(window(), &event);
        settle_all();
        return event.isAccepted();
    }

    bool wheel_at(QPoint point) {
        QWheelEvent event(point, window()->mapToGlobal(point), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        event.setAccepted(false);
        QCoreApplication::sendEvent(window(), &event);
        settle_all();
        return event.isAccepted();
    }

    // The view's own focus(): the window's key scope takes the focus.
    void window_keys_focus() {
        QMetaObject::invokeMethod(window(), "focus");
        settle_all();
    }

    QVariant view(const char* name, const char* property) const {
        return find(name)->property(property);
    }
    Zorv::UI::TooltipState& tooltip() const { return *Zorv::UI::TooltipState::of(window()); }
    QPoint settings_centre() const { return chrome_test::centre(find("settings_area")); }

    ui_test::SteppedClock clock;
    int close_requests = 0;
    int settings_requests = 0;
    int dismissals = 0;
};

}  // namespace main_window_test
