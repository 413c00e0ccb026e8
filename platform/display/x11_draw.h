// Drawing pictures into X11 drawables (windows or pixmaps) of the default
// display: the device context of the SDK's preview drawing.
#pragma once

#include <cstdint>

namespace zq::display {

/// Puts a 24-bit picture (rows bottom-up, `stride` bytes each, blue-green-red)
/// into `drawable`, stretched to the rectangle at (left, top) of size
/// width x height; what falls outside the drawable is cut off. Works on
/// TrueColor drawables of any depth. False without a display, for a drawable
/// that does not exist, or with nothing to draw. Uses its own connection, so
/// a bad drawable is an error result, not a fatal X error.
bool drawBgrImage(unsigned long drawable, const uint8_t* bits, int stride, int imageWidth,
                  int imageHeight, int left, int top, int width, int height);

}  // namespace zq::display
