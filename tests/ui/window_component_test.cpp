// The window facade: typed properties, callbacks and their handlers, callbacks with results,
// public functions, the window operations and posting work to the event loop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QCloseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>

#include "ui_test_support.h"
#include "views/gallery_window.h"
#include "views/ui_runtime.h"

using Zorv::UI::CloseRequestResponse;

namespace {

class Facade : public ::testing::Test {
protected:
    std::shared_ptr<GalleryWindow> ui = GalleryWindow::create();
};

TEST_F(Facade, PropertiesReachTheMarkupAndBack) {
    EXPECT_EQ(ui->get_title(), "");
    ui->set_title("Профиль");
    EXPECT_EQ(ui->get_title(), "Профиль");
    EXPECT_EQ(ui_test::item(ui->window(), "title")->property("text").toString(), "Профиль");

    // A two-way property written by the markup is what the facade reads.
    QObject* bridge = ui->window()->property("bridge").value<QObject*>();
    ASSERT_TRUE(bridge);
    bridge->setProperty("group", "written-by-markup");
    EXPECT_EQ(ui->get_group(), "written-by-markup");
}

TEST_F(Facade, SettingTheSameValueNotifiesNobody) {
    auto* bridge = ui->window()->property("bridge").value<GalleryBridge*>();
    ASSERT_TRUE(bridge);
    int changes = 0;
    QObject::connect(bridge, &GalleryBridge::title_changed, [&] { ++changes; });
    ui->set_title("a");
    ui->set_title("a");
    EXPECT_EQ(changes, 1);
}

TEST_F(Facade, HandlerReplacesThePreviousOne) {
    std::vector<std::string> calls;
    ui->on_clicked([&](int row) { calls.push_back("first " + std::to_string(row)); });
    ui->invoke_clicked(1);
    ui->on_clicked([&](int row) { calls.push_back("second " + std::to_string(row)); });
    ui->invoke_clicked(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 2"}));
}

TEST_F(Facade, MarkupFiresTheCallback) {
    int clicked = -1;
    ui->on_clicked([&](int row) { clicked = row; });
    ui->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ui->window()));
    QQuickItem* logo = ui_test::item(ui->window(), "logo");
    const QPoint centre =
        logo->mapToScene(QPointF(logo->width() / 2, logo->height() / 2)).toPoint();

    // The markup asks the value callback first: a refusal stops the click.
    ui->on_action_allowed([](int) { return false; });
    QTest::mouseClick(ui->window(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicked, -1);
    ui->on_action_allowed([](int) { return true; });
    QTest::mouseClick(ui->window(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicked, 0);
}

TEST_F(Facade, ValueCallbackWithAndWithoutHandler) {
    // The view's default handler answers until the controller installs its own.
    EXPECT_TRUE(ui->invoke_action_allowed(3));
    ui->on_action_allowed([](int row) { return row % 2 == 0; });
    EXPECT_FALSE(ui->invoke_action_allowed(3));
    EXPECT_TRUE(ui->invoke_action_allowed(4));

    // No handler at all: the type's default.
    EXPECT_EQ(ui->invoke_describe("x"), "");
    ui->on_describe([](const QString& text) { return text + "!"; });
    EXPECT_EQ(ui->invoke_describe("x"), "x!");
}

TEST_F(Facade, PublicFunctionRunsInTheMarkup) {
    ui->show_badge("<b>Ошибка</b> 01-0129-0");
    QQuickItem* badge = ui_test::item(ui->window(), "badge");
    EXPECT_EQ(badge->property("text").toString(), "<b>Ошибка</b> 01-0129-0");
}

TEST_F(Facade, OutsideTextIsShownAsPlainText) {
    // Rich text would show a single bold letter; plain text shows the markup characters.
    ui->set_title("<b>x</b>");
    QQuickItem* title = ui_test::item(ui->window(), "title");
    EXPECT_GT(title->property("contentWidth").toReal(), 40);
    EXPECT_EQ(title->property("lineCount").toInt(), 1);
}

TEST_F(Facade, CloseRequestHidesUnlessTheHandlerKeepsTheWindow) {
    ui->show();
    ASSERT_TRUE(ui->is_visible());
    int requests = 0;
    ui->on_close_requested([&] {
        ++requests;
        return CloseRequestResponse::KeepWindowShown;
    });
    ui->window()->close();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(ui->is_visible());

    ui->on_close_requested([&] {
        ++requests;
        return CloseRequestResponse::HideWindow;
    });
    ui->window()->close();
    EXPECT_EQ(requests, 2);
    EXPECT_FALSE(ui->is_visible());
    // The window survives its close: it can be shown again.
    ui->show();
    EXPECT_TRUE(ui->is_visible());
}

TEST_F(Facade, DefaultCloseRequestHides) {
    ui->show();
    ui->window()->close();
    EXPECT_FALSE(ui->is_visible());
}

TEST_F(Facade, WindowCarriesTheApplicationIcon) {
    EXPECT_FALSE(ui->window()->icon().isNull());
    EXPECT_TRUE(ui->window()->icon().availableSizes().contains(QSize(64, 64)));
}

TEST_F(Facade, PointerExitReachesTheWindow) {
    ui_test::LeaveCounter counter;
    ui->window()->installEventFilter(&counter);
    ui->dispatch_pointer_exit_event();
    EXPECT_EQ(counter.leaves, 1);
}

TEST(PostToEventLoop, ClosureFromAnotherThreadRunsOnTheUiThread) {
    QThread* ui_thread = QThread::currentThread();
    std::atomic<QThread*> ran_on{nullptr};
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        posted = Zorv::UI::invoke_from_event_loop([&] { ran_on = QThread::currentThread(); });
    });
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_EQ(ran_on.load(), nullptr);  // not before the event loop runs it
    EXPECT_TRUE(ui_test::wait_until([&] { return ran_on.load() != nullptr; }));
    EXPECT_EQ(ran_on.load(), ui_thread);
}

TEST(PostToEventLoop, ClosuresRunInPostingOrder) {
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        Zorv::UI::invoke_from_event_loop([&order, i] { order.push_back(i); });
    }
    EXPECT_TRUE(ui_test::wait_until([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
