// TooltipState: the request rules, one state per window as the markup sees it, and popups that
// share their host window's state.
#include <gtest/gtest.h>

#include <QQuickWindow>

#include "ui_test_support.h"
#include "views/gallery_window.h"
#include "views/shared_globals.h"
#include "views/tooltip_state.h"
#include "views/ui_runtime.h"

using Zorv::UI::TooltipState;

namespace {

TEST(TooltipState, ShowAtOnceOrDelayed) {
    TooltipState state;
    EXPECT_EQ(state.show("Настройки", 20, 30, 70, false), 1);
    EXPECT_EQ(state.text(), "Настройки");
    EXPECT_EQ(state.anchor_x(), 20);
    EXPECT_EQ(state.anchor_top(), 30);
    EXPECT_EQ(state.anchor_bottom(), 70);
    EXPECT_TRUE(state.visible());
    EXPECT_FALSE(state.pending());

    EXPECT_EQ(state.show("Выход", 0, 0, 0, true), 2);
    EXPECT_FALSE(state.visible());
    EXPECT_TRUE(state.pending());
    state.reveal();
    EXPECT_TRUE(state.visible());
    EXPECT_FALSE(state.pending());
}

TEST(TooltipState, EmptyTextCountsButShowsNothing) {
    TooltipState state;
    state.show("x", 0, 0, 0, false);
    EXPECT_EQ(state.show("", 0, 0, 0, false), 2);
    EXPECT_EQ(state.show_count(), 2);
    EXPECT_FALSE(state.visible());
    EXPECT_FALSE(state.pending());
    state.reveal();
    EXPECT_FALSE(state.visible());
}

TEST(TooltipState, HideOnlyWithTheLatestTicket) {
    TooltipState state;
    const int a = state.show("A", 0, 0, 0, true);
    const int b = state.show("B", 0, 0, 0, false);
    state.hide(a);  // A's tooltip has been replaced by B's: B stays
    EXPECT_TRUE(state.visible());
    state.hide(b);
    EXPECT_FALSE(state.visible());
    EXPECT_FALSE(state.pending());
}

TEST(TooltipState, DismissHidesWhoeverAsked) {
    TooltipState state;
    state.show("A", 0, 0, 0, true);
    state.dismiss();
    EXPECT_FALSE(state.visible());
    EXPECT_FALSE(state.pending());
    state.show("B", 0, 0, 0, false);
    state.dismiss();
    EXPECT_FALSE(state.visible());
    EXPECT_EQ(state.show_count(), 2);
}

TEST(TooltipState, DelayedRequestWhilePendingKeepsItPending) {
    TooltipState state;
    int pending_changes = 0;
    QObject::connect(&state, &TooltipState::pending_changed, [&] { ++pending_changes; });
    state.show("A", 0, 0, 0, true);
    state.show("B", 0, 0, 0, true);
    // No pending change in between: the window's reveal timer keeps running from the first.
    EXPECT_EQ(pending_changes, 1);
    EXPECT_TRUE(state.pending());
    EXPECT_EQ(state.text(), "B");
}

class TooltipWindows : public ::testing::Test {
protected:
    std::shared_ptr<GalleryWindow> a = GalleryWindow::create();
    std::shared_ptr<GalleryWindow> b = GalleryWindow::create();
};

TEST_F(TooltipWindows, EachWindowHasItsOwnTooltip) {
    TooltipState* state_a = TooltipState::of(a->window());
    TooltipState* state_b = TooltipState::of(b->window());
    ASSERT_TRUE(state_a && state_b);
    EXPECT_NE(state_a, state_b);

    a->show_tooltip("Только в окне A", false);
    EXPECT_EQ(a->get_tooltip_ticket(), 1);
    EXPECT_TRUE(state_a->visible());
    EXPECT_FALSE(state_b->visible());
    EXPECT_TRUE(ui_test::item(a->window(), "tooltip")->isVisible());
    EXPECT_FALSE(ui_test::item(b->window(), "tooltip")->isVisible());

    a->hide_tooltip(a->get_tooltip_ticket());
    EXPECT_FALSE(ui_test::item(a->window(), "tooltip")->isVisible());
}

TEST_F(TooltipWindows, PopupWindowShowsItsHostsTooltip) {
    auto* popup = a->window()->findChild<QQuickWindow*>("popup");
    ASSERT_TRUE(popup);
    EXPECT_EQ(TooltipState::of(popup), TooltipState::of(a->window()));

    QQuickItem* probe = ui_test::item(popup, "popup_probe");
    ASSERT_TRUE(probe);
    EXPECT_FALSE(probe->property("tooltip_visible").toBool());
    a->show_tooltip("Подсказка", false);
    EXPECT_TRUE(probe->property("tooltip_visible").toBool());
    b->show_tooltip("Другое окно", false);
    a->hide_tooltip(a->get_tooltip_ticket());
    EXPECT_FALSE(probe->property("tooltip_visible").toBool());
}

TEST_F(TooltipWindows, CloneWithWindowAdapterSharesTheTooltip) {
    Zorv::UI::SharedGlobals globals(Zorv::UI::Runtime::instance().globals());
    QQuickWindow host;
    QQuickWindow popup;
    globals.bind(&host);
    std::shared_ptr<Zorv::UI::SharedGlobals> clone = globals.clone_with_window_adapter(&popup);

    EXPECT_EQ(clone->window(), &popup);
    EXPECT_EQ(TooltipState::of(&popup), TooltipState::of(&host));
    EXPECT_EQ(&clone->global<Zorv::UI::Theme>(), &globals.global<Zorv::UI::Theme>());
    clone.reset();
    EXPECT_EQ(TooltipState::of(&popup), nullptr);
    EXPECT_NE(TooltipState::of(&host), nullptr);
}

}  // namespace
