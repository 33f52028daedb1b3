// The popups shown at a tray click, as the fallback tray leaves them (no tray extension places
// them), on a real X server under openbox with a 32-pixel panel at the bottom of the work area
// (_GTK_WORKAREAS_D0): opened by a click near the bottom-right corner the tray menu, the
// second-factor prompt and the push popup lie wholly inside the work area; opened by a click near
// the top-left corner they sit exactly at the click. Without _GTK_WORKAREAS_D0, as openbox leaves
// the desktop, the same work area comes from _NET_WORKAREA. Registered at QT_SCALE_FACTOR 1 and
// 2: every position is in physical pixels. It leaves y4-light.png (Russian) and y4-dark.png (English).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QRect>
#include <QScreen>

#include "gui_common.h"
#include "second_factor_prompt.h"
#include "ui_language.h"
#include "views/ui_runtime.h"
#include "x_input_support.h"
#include "x_root_cardinals.h"
#include "zorv_windows/wndPush.h"
#include "zorv_windows/wndSecondFactor.h"
#include "zorv_windows/wndTrayMenu.h"

namespace {

using namespace zorv_test::appcore;
using x_input::run_for;
using x_input::run_until;
namespace tray = zorv_test::tray;

// The 1280 x 1024 screen with a panel along its bottom edge.
const QRect kWorkArea(0, 0, 1280, 992);
// A click on a tray icon in that panel, at its right end; one near the top-left corner.
const QPoint kBottomRightClick(1270, 1010);
const QPoint kTopLeftClick(40, 40);

// The window's rectangle as xwininfo reports it.
QRect OnTheServer(const QWindow* window) {
    const std::string info = zorv_test::command_output("xwininfo -id " + std::to_string(window->winId()));
    const auto field = [&](const char* name) {
        const size_t found = info.find(name);
        return found == std::string::npos ? -1 : std::atoi(info.c_str() + found + std::string(name).size());
    };
    return QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                 field("Height:"));
}

class TrayPopupsOnX : public PromptTest {
protected:
    void SetUp() override {
        PromptTest::SetUp();
        x_input::set_root_cardinals("_NET_CURRENT_DESKTOP", {0});
        x_input::set_root_cardinals("_GTK_WORKAREAS_D0",
                         {kWorkArea.x(), kWorkArea.y(), kWorkArea.width(), kWorkArea.height()});
        tray::SetExtensionPlacesWindows(false);
        menu = std::make_unique<Zorv::UI::TrayMenu>(gui.get());
        secondFactor = std::make_unique<Zorv::UI::WindowSecondFactor>(gui.get());
        push = std::make_unique<Zorv::UI::WindowPush>(gui.get());
    }
    void TearDown() override {
        push.reset();
        secondFactor.reset();
        menu.reset();
        SetUITheme(0);
        SetUILanguage(0);
        run_for(50);
        PromptTest::TearDown();
    }

    // Waits until the window is on screen and has stayed where it is for a while; where xwininfo
    // sees it.
    QRect shown(QQuickWindow* window) {
        EXPECT_TRUE(run_until([&] { return window->isExposed(); }));
        QRect last = OnTheServer(window);
        for (int i = 0; i < 20; ++i) {
            run_for(150);
            const QRect now = OnTheServer(window);
            if (now == last)
                return now;
            last = now;
        }
        return last;
    }

    QQuickWindow* openMenu(QPoint click) {
        menu->setPosition(click.x(), click.y());
        menu->openFocused();
        return menu->view()->window();
    }
    QQuickWindow* openSecondFactor(QPoint click) {
        if (!gated || gated->grants.load() == 0)
            connectUntilPrompt(true, Type::HWOTP);
        loop->dropAll();
        secondFactor->open(Type::HWOTP, click.x(), click.y(), gated->last());
        return secondFactor->view()->window();
    }
    QQuickWindow* openPush(QPoint click) {
        push->setPosition(click.x(), click.y());
        push->open("42", 60);
        return push->view()->window();
    }

    // The three popups: how each opens at a click and closes.
    struct Popup {
        const char* what;
        std::function<QQuickWindow*(QPoint)> open;
        std::function<void()> close;
    };
    std::vector<Popup> popups() {
        return {{"tray menu", [this](QPoint click) { return openMenu(click); }, [this] { menu->close(); }},
                {"second factor", [this](QPoint click) { return openSecondFactor(click); },
                 [this] { secondFactor->close(); }},
                {"push", [this](QPoint click) { return openPush(click); }, [this] { push->close(); }}};
    }

    std::unique_ptr<Zorv::UI::TrayMenu> menu;
    std::unique_ptr<Zorv::UI::WindowSecondFactor> secondFactor;
    std::unique_ptr<Zorv::UI::WindowPush> push;
};

TEST_F(TrayPopupsOnX, ABottomRightClickKeepsEveryPopupInsideTheWorkArea) {
    for (const bool toolkitAreas : {true, false}) {
        SCOPED_TRACE(toolkitAreas ? "_GTK_WORKAREAS_D0" : "_NET_WORKAREA, as openbox leaves it");
        if (!toolkitAreas) {
            x_input::remove_root_property("_GTK_WORKAREAS_D0");
            x_input::set_root_cardinals("_NET_WORKAREA",
                                        {kWorkArea.x(), kWorkArea.y(), kWorkArea.width(), kWorkArea.height()});
        }
        for (const Popup& popup : popups()) {
            SCOPED_TRACE(popup.what);
            QQuickWindow* window = popup.open(kBottomRightClick);
            const QRect at = shown(window);
            EXPECT_TRUE(kWorkArea.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
            // Against the click's corner: left of it and above the panel.
            EXPECT_EQ(at.right() + 1, kBottomRightClick.x());
            EXPECT_EQ(at.bottom() + 1, kWorkArea.bottom() + 1);
            popup.close();
            run_for(100);
        }
    }
}

TEST_F(TrayPopupsOnX, ATopLeftClickLeavesEveryPopupExactlyAtTheClick) {
    for (const Popup& popup : popups()) {
        SCOPED_TRACE(popup.what);
        QQuickWindow* window = popup.open(kTopLeftClick);
        const QRect at = shown(window);
        EXPECT_EQ(at.topLeft(), kTopLeftClick);
        popup.close();
        run_for(100);
    }
}

TEST_F(TrayPopupsOnX, AnExpiringPushGrowsAndIsPlacedAgainInsideTheWorkArea) {
    // The window is taller before the prompt starts (its view counts as expired until then): it
    // is placed again at the prompt's height as it shows, then again as it expires.
    QQuickWindow* window = openPush(kBottomRightClick);
    const QRect before = shown(window);
    ASSERT_TRUE(kWorkArea.contains(before));
    EXPECT_EQ(before.bottom(), kWorkArea.bottom());
    push->expirePush(true);
    ASSERT_TRUE(run_until([&] { return OnTheServer(window).height() > before.height(); }));
    run_for(300);
    const QRect after = OnTheServer(window);
    EXPECT_TRUE(kWorkArea.contains(after)) << after.x() << "," << after.y() << " " << after.width() << "x"
                                           << after.height();
    EXPECT_EQ(after.bottom(), kWorkArea.bottom());
}

TEST_F(TrayPopupsOnX, WithTheTrayExtensionThePopupKeepsTheClick) {
    // The extension places the window itself (here it does not run, so the window stays where the
    // client put it): the client leaves the click as it is.
    tray::SetExtensionPlacesWindows(true);
    QQuickWindow* window = openPush(QPoint(100, 900));
    EXPECT_EQ(shown(window).topLeft(), QPoint(100, 900));
}

// The three popups at the bottom-right click, each in the bottom-right quarter of the screen with
// the panel drawn in and the click marked, side by side (y4-light@2x.png and y4-dark@2x.png at
// scale 2).
TEST_F(TrayPopupsOnX, Screenshots) {
    // At scale 2 the popups are twice as large: the whole screen, at half size.
    const bool scale2 = QGuiApplication::primaryScreen()->devicePixelRatio() != 1.0;
    const QRect part = scale2 ? QRect(0, 0, 1280, 1024) : QRect(640, 512, 640, 512);
    const QString directory = qEnvironmentVariable("ZORV_SCREENSHOT_DIR", "screenshots");
    QDir().mkpath(directory);
    ui_test::ScopedUiTranslator translator;
    for (const bool light : {true, false}) {
        SetUITheme(light ? 1 : 0);
        SetUILanguage(light ? 0 : 1);
        Zorv::UI::RetranslateUI();
        const std::vector<Popup> all = popups();
        QImage sheet(3 * 640 + 2 * 8, 512, QImage::Format_RGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        for (int i = 0; i < 3; ++i) {
            shown(all[i].open(kBottomRightClick));
            QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            screen.setDevicePixelRatio(1);
            all[i].close();
            run_for(100);
            QPainter marks(&screen);
            marks.fillRect(QRect(0, kWorkArea.bottom() + 1, 1280, 1024 - kWorkArea.height()),
                           QColor(120, 120, 140, 200));
            marks.setPen(QPen(Qt::red, 3));
            marks.drawLine(kBottomRightClick - QPoint(12, 0), kBottomRightClick + QPoint(12, 0));
            marks.drawLine(kBottomRightClick - QPoint(0, 12), kBottomRightClick + QPoint(0, 12));
            marks.end();
            painter.drawImage(QRect(i * 648, 0, 640, 512), screen, part);
        }
        painter.end();
        const QString name = QStringLiteral("/y4-%1%2.png").arg(light ? "light" : "dark", scale2 ? "@2x" : "");
        EXPECT_TRUE(sheet.save(directory + name));
    }
}

}  // namespace

int main(int argc, char** argv) {
    return x_input::run_on_x_server(argc, argv);
}
