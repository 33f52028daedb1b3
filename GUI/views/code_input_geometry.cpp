/*
 * Computes the row of code cells and its separator from the input's width, and decides when a cell
 * has the exact size for pictures.
 */
#include "code_input_geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "display_scale.h"

namespace Zorv::UI {

namespace {

constexpr float kDesignCellWidth = 30;
constexpr float kDesignCellHeight = 40;
constexpr float kSeparatorWidth = 8;

bool same(float value, float wanted) {
    // Floats near 30 and 40 lie further apart than FLT_EPSILON, so for cell sizes this amounts to
    // exact equality.
    return std::fabs(value - wanted) < FLT_EPSILON;
}

}  // namespace

CodeInputGeometry code_input_geometry(float width, bool token_mode, float gap,
                                      int cursor_character) {
    CodeInputGeometry g;
    g.cells = token_mode ? 10 : 6;
    g.split = token_mode ? 4 : 3;
    g.active = std::min(cursor_character, g.cells - 1);
    const float n = float(g.cells);
    g.cell_width =
        std::min(kDesignCellWidth, (width - (n - 1) * gap - kSeparatorWidth) / n);
    // The separator adds its width and a second gap. Width 300, gap 8 and six cells give 236,
    // starting at 32; width 200 gives 208, starting at -4.
    g.row_width = n * g.cell_width + (n - 1) * gap + kSeparatorWidth + gap;
    g.row_start = (width - g.row_width) / 2;
    g.cell_x.reserve(std::size_t(g.cells));
    for (int i = 0; i < g.cells; ++i) {
        float x = g.row_start + float(i) * (g.cell_width + gap);
        if (i >= g.split) {
            x += gap + kSeparatorWidth;
        }
        g.cell_x.push_back(x);
    }
    g.separator_x = g.row_start + float(g.split) * (g.cell_width + gap);
    g.separator_end = g.separator_x + kSeparatorWidth;
    return g;
}

bool code_cell_image_mode(float cell_width, float cell_height, double scale_factor) {
    return same(cell_width, kDesignCellWidth) && same(cell_height, kDesignCellHeight) &&
           is_exact_scale(scale_factor);
}

}  // namespace Zorv::UI
