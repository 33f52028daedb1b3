// The window binding over the application core's own appearance state: a
// window's Theme.light follows SetUITheme.
#include <gtest/gtest.h>

#include "gui_common.h"
#include "gui_context.h"
#include "views/app_globals.h"
#include "views/gallery_window.h"
#include "views/ui_runtime.h"
#include "zorv_windows/window_binding.h"

using Zorv::UI::Theme;

TEST(AppearanceBinding, WindowThemeFollowsSetUITheme) {
    SetUITheme(1);
    auto ui = GalleryWindow::create();
    auto connection = Zorv::InitUI(ui);
    EXPECT_TRUE(ui->global<Theme>().get_light());  // the current appearance at once

    for (int index : {0, 1, 5, 1, 2}) {
        SetUITheme(index);
        EXPECT_EQ(ui->global<Theme>().get_light(), index == 1) << index;
        EXPECT_EQ(Zorv::UI::CurrentUITheme(), index == 1 ? 1 : 0);
    }
    EXPECT_EQ(&Zorv::UI::UIThemeChanged(), &Zorv::uiThemeChanged);
    SetUITheme(0);
}
