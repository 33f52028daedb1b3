// The popups on a desktop as openbox, xfwm4 without compositing or i3 leave it: no per-monitor work
// areas (_GTK_WORKAREAS_D<n>) and no compositing manager. Real windows on an Xvfb with openbox: the
// settings window is centred on the desktop's work area around the main window, a select popup
// opens inside it cut to its frame (its shadow margin, which nothing blends, is no part of the
// window; the tray popups and the large windows are cut to their rounded cards), and the popups
// follow a compositing manager coming and going, played by a client of
// the test's own that owns _NET_WM_CM_S0 and by xcompmgr. Pictures of both desktops in both
// appearances and languages.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "common/profileConfig.h"
#include "gui_common.h"
#include "gui_main.h"
#include "qt_x_main.h"
#include "settings_controller_support.h"
#include "statusUpdater.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/compositor_selection.h"
#include "views/ui_runtime.h"
#include "views/window_shape.h"
#include "views/wnd_push_layout.h"
#include "views/wnd_tray_layout.h"
#include "x_input_support.h"
#include "x_root_cardinals.h"
#include "x_selection_owner.h"
#include "zorv_windows/settings_placement.h"
#include "zorv_windows/settings_view_on_toolkit.h"


namespace {

using x_input::SelectionOwner;

// Reads the selection's events until `owned` is as wanted or 5 s have passed.
bool WaitFor(Zorv::UI::CompositorSelection& selection, bool owned) {
    for (int i = 0; i < 500 && selection.owned() != owned; ++i) {
        pollfd ready{selection.descriptor(), POLLIN, 0};
        poll(&ready, 1, 10);
        selection.read_events();
    }
    return selection.owned() == owned;
}

TEST(CompositorSelection, FollowsTheOwnerComingAndLeavingEachWay) {
    struct Case {
        const char* what;
        void (*leave)(SelectionOwner&);
    };
    const Case cases[] = {
        {"gives the selection up", [](SelectionOwner& owner) { owner.give_up(); }},
        {"its window is destroyed", [](SelectionOwner& owner) { owner.destroy_window(); }},
        {"its client closes", [](SelectionOwner& owner) { owner.close(); }},
    };
    Zorv::UI::CompositorSelection selection;
    ASSERT_GE(selection.descriptor(), 0) << "no XFixes";
    EXPECT_FALSE(selection.owned());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelectionOwner owner;
        EXPECT_TRUE(WaitFor(selection, true));
        c.leave(owner);
        EXPECT_TRUE(WaitFor(selection, false));
    }
    SelectionOwner already;
    Zorv::UI::CompositorSelection later;
    EXPECT_TRUE(later.owned()) << "an owner there before the watch";
}

TEST(WindowShape, RoundedRegionsRowByRow) {
    EXPECT_EQ(Zorv::UI::rounded_region(QRect(16, 16, 40, 20), 0), QRegion(16, 16, 40, 20));
    EXPECT_TRUE(Zorv::UI::rounded_region(QRect(), 8).isEmpty());
    const QRegion rounded = Zorv::UI::rounded_region(QRect(10, 20, 40, 30), 8);
    EXPECT_EQ(rounded.boundingRect(), QRect(10, 20, 40, 30));
    // The corner's first row starts 5 px in (8 - sqrt(64 - 7.5^2) = 5.2), its last row at the side.
    EXPECT_FALSE(rounded.contains(QPoint(14, 20)));
    EXPECT_TRUE(rounded.contains(QPoint(15, 20)));
    EXPECT_FALSE(rounded.contains(QPoint(45, 49)));
    EXPECT_TRUE(rounded.contains(QPoint(44, 49)));
    EXPECT_TRUE(rounded.contains(QPoint(10, 27)));
    EXPECT_TRUE(rounded.contains(QPoint(30, 35)));
    // A radius past half the shorter side is cut to it: a pill.
    const QRegion pill = Zorv::UI::rounded_region(QRect(0, 0, 100, 10), 50);
    EXPECT_EQ(pill.boundingRect(), QRect(0, 0, 100, 10));
    EXPECT_FALSE(pill.contains(QPoint(2, 0)));
    EXPECT_TRUE(pill.contains(QPoint(50, 0)));
}

// The main window's stand-in and the settings window with its controller, on the desktop openbox
// keeps: the desktop's work area (_NET_WORKAREA), no per-monitor work areas.
class PopupsOnX : public ::testing::Test {
protected:
    void SetUp() override {
        QCoreApplication::installTranslator(&translator_);
        *g_ProfileConfigPtr = ProfileConfig();
        Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
        view_ = std::make_shared<Zorv::UI::SettingsViewOnToolkit>(Zorv::UI::WndSettingsLayout::create());
        controller_ = std::make_unique<Zorv::UI::WindowSettings>(view_, settings_test::quiet_seams(view_));
        anchor_.setGeometry(QRect(QPoint(740, 358), QSize(440, 484)));
        anchor_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor_));
        // A panel 40 px high along the top, as a desktop-wide work area, written once openbox has
        // managed a window (its start-up, which writes its own, is over); openbox keeps no
        // per-monitor work areas.
        x_input::set_root_cardinals("_NET_WORKAREA", {0, 40, 1920, 1160});
        x_input::remove_root_property("_GTK_WORKAREAS_D0");
    }
    void TearDown() override {
        controller_.reset();
        view_.reset();
        settings_test::restore_look();
        QCoreApplication::processEvents();
        QCoreApplication::removeTranslator(&translator_);
    }

    Zorv::UI::WndSettingsLayout& facade() { return *view_->facade(); }
    QQuickWindow* window() { return facade().window(); }

    // Opens the settings window over the main window and waits until it stands where the
    // placement puts it on the desktop's work area.
    void open_settings() {
        controller_->openFocused(&anchor_);
        const Zorv::SettingsPlacement expected = Zorv::PlaceSettingsWindow(
            window()->devicePixelRatio(), Zorv::WorkArea{0, 40, 1920, 1160}, facade().get_natural_width(),
            facade().get_natural_height());
        const QRect target(expected.x, expected.y, expected.width, expected.height);
        ASSERT_TRUE(x_input::run_until([&] {
            return window()->isExposed() && QRect(facade().position(), facade().size()) == target;
        })) << "at " << facade().position().x() << "," << facade().position().y();
        // Drawn there: the window's own colour left of its cards.
        ASSERT_TRUE(x_input::run_until([&] {
            return QColor(on_screen(window()).pixel(10, window()->height() / 2)) ==
                   ui_test::theme().get_window_background();
        }));
    }

    // Opens the language select's popup by a click on its box; the popup once it is shown.
    QQuickWindow* open_language_popup() {
        QQuickItem* chooser = ui_test::item(window(), "language_select");
        if (chooser == nullptr)
            return nullptr;
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, chooser->mapToScene(QPointF(100, 20)).toPoint());
        QQuickWindow* popup = nullptr;
        const bool shown = x_input::run_until([&] {
            popup = qobject_cast<QQuickWindow*>(chooser->property("popup").value<QObject*>());
            if (popup == nullptr || !popup->isExposed())
                return false;
            // Drawn: the frame's colour on the screen just inside its top edge.
            const QRect frame = ui_test::scene_rect(ui_test::item(popup, "select_popup_frame"));
            const QPoint inside = popup->position() + frame.topLeft() + QPoint(frame.width() / 2, 2);
            return QColor(on_screen(window()).pixel(inside - window()->position())) ==
                   ui_test::theme().get_popup_background();
        });
        return shown ? popup : nullptr;
    }

    // The screen's pixels of a window's rectangle, as the user sees them.
    static QImage on_screen(const QWindow* shown) {
        const QRect area(shown->position(), shown->size());
        return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    static QRegion frame_region(QQuickWindow* popup) {
        return Zorv::UI::rounded_region(ui_test::scene_rect(ui_test::item(popup, "select_popup_frame")), 8);
    }

    TinyTranslator translator_;
    QWindow anchor_;
    std::shared_ptr<Zorv::UI::SettingsViewOnToolkit> view_;
    std::unique_ptr<Zorv::UI::WindowSettings> controller_;
};

TEST_F(PopupsOnX, WithoutACompositorAPopupIsCutToItsFrameAndFollowsOneComing) {
    ASSERT_NO_FATAL_FAILURE(open_settings());
    const QImage before = on_screen(window());
    QQuickWindow* popup = open_language_popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->mask(), frame_region(popup));
    // Still a translucent window, for a compositing manager that comes while it is open.
    EXPECT_EQ(popup->requestedFormat().alphaBufferSize(), 8);

    // The shadow's margin shows the settings window beneath, not black: 8 px left of the frame and
    // 8 px below it, as before the popup opened.
    const QImage shown = on_screen(window());
    const QRect frame = ui_test::scene_rect(ui_test::item(popup, "select_popup_frame"))
                            .translated(popup->position() - window()->position());
    for (const QPoint at : {QPoint(frame.left() - 8, frame.center().y()), QPoint(frame.center().x(), frame.bottom() + 8)}) {
        SCOPED_TRACE(QString("%1,%2").arg(at.x()).arg(at.y()).toStdString());
        EXPECT_EQ(QColor(shown.pixel(at)), QColor(before.pixel(at)));
        EXPECT_NE(QColor(shown.pixel(at)), QColor(Qt::black));
    }

    // A compositing manager comes: the popup is whole and translucent again; it leaves: cut again.
    auto owner = std::make_unique<SelectionOwner>();
    EXPECT_TRUE(x_input::run_until([&] { return popup->mask().isEmpty(); }));
    EXPECT_FALSE(ui_test::item(popup, "select_popup_backdrop")->isVisible());
    owner.reset();
    EXPECT_TRUE(x_input::run_until([&] { return popup->mask() == frame_region(popup); }));
}

TEST_F(PopupsOnX, TheTrayPopupsAndTheLargeWindowsAreCutToTheirCardsWithoutACompositor) {
    struct Case {
        const char* what;
        std::shared_ptr<Zorv::UI::WindowComponent> window;
        const char* card;
        qreal radius;
    };
    const Case cases[] = {
        {"tray menu", Zorv::UI::WndTrayLayout::create(), "tray_card", 12},
        {"settings window", Zorv::UI::WndSettingsLayout::create(), "window_frame", 12},
        {"push popup", Zorv::UI::WndPushLayout::create(), "push", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.window->set_position(QPoint(1500, 700));
        c.window->show();
        QQuickWindow* shown = c.window->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        QQuickItem* card = ui_test::item(shown, c.card);
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(x_input::run_until([&] {
            return !card->size().isEmpty() &&
                   shown->mask() == Zorv::UI::rounded_region(ui_test::scene_rect(card), c.radius);
        }));
        c.window->hide();
    }
}

// xcompmgr, a compositing manager that blends translucent windows, while it lives.
class Compositor {
public:
    Compositor() {
        pid_ = fork();
        if (pid_ == 0) {
            execlp("xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Compositor() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// The settings window with its language popup open on a desktop without per-monitor work areas,
// without and with a compositing manager, in both appearances and languages: the picture of the
// screen where the settings window stands.
TEST_F(PopupsOnX, PicturesWithoutAndWithACompositor) {
    for (const bool composited : {false, true}) {
        std::unique_ptr<Compositor> compositor;
        if (composited) {
            compositor = std::make_unique<Compositor>();
            Zorv::UI::CompositorSelection selection;
            ASSERT_TRUE(WaitFor(selection, true)) << "xcompmgr does not own the selection";
        }
        for (const bool light : {true, false}) {
            for (const int language : {0, 1}) {
                SetUITheme(light ? 1 : 0);
                SetUILanguage(language);
                Zorv::UI::RetranslateUI();
                ASSERT_NO_FATAL_FAILURE(open_settings());
                QQuickWindow* popup = open_language_popup();
                ASSERT_NE(popup, nullptr);
                ASSERT_TRUE(x_input::run_until([&] { return popup->mask().isEmpty() == composited; }));
                const QString name = QString("x11-settings-popup-%1-%2-%3")
                                         .arg(composited ? "composited" : "plain", light ? "light" : "dark",
                                              language == 1 ? "en" : "ru");
                EXPECT_TRUE(ui_test::save_sheet({on_screen(window())}, Qt::black, name, 1));
                QMetaObject::invokeMethod(ui_test::item(window(), "language_select"), "close_popup");
                QQuickItem* chooser = ui_test::item(window(), "language_select");
                ASSERT_TRUE(x_input::run_until([&] { return !chooser->property("popup_open").toBool(); }));
                controller_->close();
                ASSERT_TRUE(x_input::run_until([&] { return !window()->isExposed(); }));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return zorv_test::run_qt_tests_on_x(argc, argv, {.screen = "1920x1200x24"});
}
