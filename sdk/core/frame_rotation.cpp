#include "sdk/core/frame_rotation.h"

#include <cstring>

namespace zq::sdk {

size_t rotatedFrameBytes(int width, int height, int code) {
  if (code == 1 || code == 2) return size_t(frameStride(height)) * size_t(width);
  return size_t(frameStride(width)) * size_t(height);
}

void rotateFrame(const uint8_t* src, int width, int height, int code, uint8_t* dst) {
  const int srcStride = frameStride(width);
  if (code == 3) {
    // Half turn: row r becomes row height-1-r, read right to left.
    for (int r = 0; r < height; ++r) {
      const uint8_t* s = src + size_t(r) * srcStride;
      uint8_t* d = dst + size_t(height - 1 - r) * srcStride;
      for (int x = 0; x < width; ++x) std::memcpy(d + 3 * (width - 1 - x), s + 3 * x, 3);
      std::memset(d + 3 * width, 0, srcStride - 3 * width);
    }
    return;
  }
  if (code != 1 && code != 2) return;
  // Bottom-up coordinates (y = 0 is the bottom row); the new frame is height
  // wide and width tall. A quarter turn to the left (counter-clockwise) takes
  // the old right edge to the top: new(x', y') = old(y', height-1-x'). To the
  // right (clockwise) the old left edge goes to the top:
  // new(x', y') = old(width-1-y', x').
  const int newWidth = height;
  const int newHeight = width;
  const int dstStride = frameStride(newWidth);
  for (int y2 = 0; y2 < newHeight; ++y2) {
    uint8_t* d = dst + size_t(y2) * dstStride;
    if (code == 1) {
      const uint8_t* column = src + size_t(y2) * 3;
      for (int x2 = 0; x2 < newWidth; ++x2)
        std::memcpy(d + 3 * x2, column + size_t(height - 1 - x2) * srcStride, 3);
    } else {
      const uint8_t* column = src + size_t(width - 1 - y2) * 3;
      for (int x2 = 0; x2 < newWidth; ++x2)
        std::memcpy(d + 3 * x2, column + size_t(x2) * srcStride, 3);
    }
    std::memset(d + 3 * newWidth, 0, dstStride - 3 * newWidth);
  }
}

}  // namespace zq::sdk
