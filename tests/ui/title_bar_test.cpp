// The standard title bar: where its buttons stand, their colours by state, frame and appearance,
// what the pointer, keys and assistive technologies can do with them, and the tooltip rules.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QSignalSpy>

#include "chrome_test_support.h"
#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "views/app_globals.h"
#include "views/tooltip_state.h"
#include "zorv_windows/window_binding.h"

using chrome_test::ChromeWindow;
using Zorv::UI::CloseRequestResponse;

namespace {

class TitleBar : public ChromeWindow {
protected:
    QQuickItem* minimize() const { return bar_button("minimize_button"); }
    QQuickItem* maximize() const { return bar_button("maximize_button"); }
    QQuickItem* close() const { return bar_button("close_button"); }

    // Whether a key press sent to the window was taken by an element.
    bool key_taken(Qt::Key key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(window(), &release);
        return press.isAccepted();
    }

    void set_controls_enabled(bool enabled) {
        window()->setProperty("controls_enabled", enabled);
    }
};

TEST_F(TitleBar, ButtonsStandAtTheRightEndOfA440PixelWindow) {
    ASSERT_EQ(window()->width(), 440);
    const struct {
        QQuickItem* button;
        int x;
    } cases[] = {{minimize(), 302}, {maximize(), 348}, {close(), 394}};
    for (const auto& c : cases) {
        ASSERT_TRUE(c.button);
        EXPECT_EQ(ui_test::scene_rect(c.button), QRect(c.x, 0, 46, 32)) << c.x;
        EXPECT_EQ(ui_test::scene_rect(c.button, scale()),
                  QRectF(QPointF(c.x, 0) * scale(), QSizeF(46, 32) * scale()).toAlignedRect());
    }
    EXPECT_EQ(ui_test::scene_rect(inside(find("title_bar"), "title_bar_spacer")),
              QRect(0, 0, 302, 32));
    EXPECT_EQ(ui_test::scene_rect(find("title_bar")), QRect(0, 0, 440, 32));
    // The content column starts 16 px under the bar and ends 20 px above the window's bottom.
    EXPECT_EQ(ui_test::scene_rect(find("content_keys")), QRect(0, 48, 440, 400 - 48 - 20));

    resize(600, 400);
    EXPECT_EQ(ui_test::scene_rect(close()), QRect(554, 0, 46, 32));
}

}  // namespace
