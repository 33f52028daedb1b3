#pragma once

#include <vector>

namespace Zorv::UI {

// Where the parts of a code input's row go, in logical pixels held as 32-bit floats. The row reads:
// cells 0 to k − 1 a gap apart, a gap, the separator (8 wide), a gap, cells k to n − 1. The row
// is centred in the input's width; when that width is too small for 30-px cells the row is one
// gap wider than the input and overhangs both sides by half a gap.
struct CodeInputGeometry {
    int cells = 0;              // n: 10 in token mode, else 6
    int split = 0;              // k: the separator stands between cell k − 1 and cell k
    int active = 0;             // a: the cell of the cursor, at most n − 1
    float cell_width = 0;       // cw: min(30, (W − (n − 1) gap − 8) / n)
    float row_width = 0;        // T: n cw + (n − 1) gap + 8 + gap
    float row_start = 0;        // x0: (W − T) / 2, negative when the row overhangs
    std::vector<float> cell_x;  // x(i) for i = 0 … n − 1
    float separator_x = 0;      // x0 + k (cw + gap)
    float separator_end = 0;    // separator x + 8: where the second group begins, less one gap
};

// The row of an input `width` wide with that `gap`; `cursor_character` is the number of
// characters before the start of the cursor's selection.
CodeInputGeometry code_input_geometry(float width, bool token_mode, float gap,
                                      int cursor_character);

// Whether a cell of that size shows the pre-rendered pictures: exactly 30 × 40 at a window scale
// factor of exactly 1 or 2, each compared in single precision within its epsilon.
bool code_cell_image_mode(float cell_width, float cell_height, double scale_factor);

}  // namespace Zorv::UI
