// Pictures drawn for one screen density shown on another: each new pixel is
// the area-weighted average of the old pixels it covers, with colours weighed
// by their alpha, so that a transparent pixel lends no colour to its
// neighbours and edges stay as sharp as the new size allows.
#pragma once

#include "ui/png_image.h"

namespace ui {

// `picture` at `width` x `height` (each at least 1), as a truecolour picture
// with alpha. The empty picture stays empty; the same size returns a copy.
PngImage resizedPicture(const PngImage& picture, int width, int height);

}  // namespace ui
