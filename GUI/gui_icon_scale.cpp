/*
 * Resizes an image by mapping the centre of each output pixel back into the source and blending
 * the four pixels around it, channel by channel. The width and height arguments describe the
 * source until the loops end, and only then take the new size.
 */
#include "gui_icon_scale.h"

#include <algorithm>
#include <climits>
#include <cmath>

void scaleIcon(const char* rgba, int& width, int& height, float scale, std::vector<char>& out) {
    out.clear();
    if (rgba == nullptr || width <= 0 || height <= 0)
        return;
    // Nearest integer, halves away from zero; anything not a usable size
    // (empty, negative, not a number, beyond an int's worth of bytes) stops here.
    const double wantWidth = std::round(double(width) * double(scale));
    const double wantHeight = std::round(double(height) * double(scale));
    // The negated tests also reject NaN, which fails every ordered comparison, and the byte count
    // is computed in double so that it cannot overflow an int.
    if (!(wantWidth >= 1.0) || !(wantHeight >= 1.0) || wantWidth * wantHeight * 4.0 > double(INT_MAX))
        return;
    const int newWidth = int(wantWidth);
    const int newHeight = int(wantHeight);
    out.resize(size_t(newWidth) * size_t(newHeight) * 4);

    const unsigned char* src = reinterpret_cast<const unsigned char*>(rgba);
    const auto source = [](int to, float s, int last, int& i0, int& i1, double& f) {
        // Going from 2 pixels to 4, to = 1 gives 1.5 / 2 - 0.5 = 0.25, so pixel 0 weighs 0.75 and
        // pixel 1 weighs 0.25; to = 0 gives -0.25, clamped to 0.
        double p = (double(to) + 0.5) / double(s) - 0.5;
        p = std::clamp(p, 0.0, double(last));
        i0 = int(p);
        i1 = std::min(i0 + 1, last);
        f = p - double(i0);
    };
    for (int y = 0; y < newHeight; ++y) {
        int y0, y1;
        double fy;
        source(y, scale, height - 1, y0, y1, fy);
        for (int x = 0; x < newWidth; ++x) {
            int x0, x1;
            double fx;
            source(x, scale, width - 1, x0, x1, fx);
            const unsigned char* p00 = src + (size_t(y0) * size_t(width) + size_t(x0)) * 4;
            const unsigned char* p10 = src + (size_t(y0) * size_t(width) + size_t(x1)) * 4;
            const unsigned char* p01 = src + (size_t(y1) * size_t(width) + size_t(x0)) * 4;
            const unsigned char* p11 = src + (size_t(y1) * size_t(width) + size_t(x1)) * 4;
            char* dst = out.data() + (size_t(y) * size_t(newWidth) + size_t(x)) * 4;
            for (int c = 0; c < 4; ++c) {
                const double v = (1 - fx) * (1 - fy) * p00[c] + fx * (1 - fy) * p10[c] + (1 - fx) * fy * p01[c] +
                                 fx * fy * p11[c];
                dst[c] = static_cast<char>(std::clamp(int(v), 0, 255));
            }
        }
    }
    width = newWidth;
    height = newHeight;
}
