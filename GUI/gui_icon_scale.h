// The icon scaler: an image of 4-byte pixels resized with bilinear filtering.
#pragma once

#include <vector>

// Resizes an image of 4-byte pixels, row by row, by `scale` with bilinear
// filtering; width and height then hold the new size. A scale that gives an
// empty size or one too large to hold leaves `out` empty and the size as it
// was.
void scaleIcon(const char* rgba, int& width, int& height, float scale, std::vector<char>& out);
