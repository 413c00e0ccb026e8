// Geometric transforms of the image class: quarter and half turns, mirror,
// flip and crop, in place, for every depth.
#include <algorithm>
#include <cstring>
#include <utility>

#include "sdk/imaging/image.h"

namespace zq::imaging {

namespace {

// Builds a w x h image of `src`'s depth and palette whose pixel (x, y) is
// src's pixel map(x, y); all coordinates bottom-up.
template <typename Map>
bool remap(const Image& src, int w, int h, Image& dst, Map map) {
  if (!dst.Create(w, h, src.GetBpp(), src.GetType())) return false;
  if (src.GetBpp() <= 8) dst.SetPalette(src.GetPalette(), src.GetNumColors());
  const int bpp = src.GetBpp();
  for (int y = 0; y < h; ++y) {
    uint8_t* out = dst.GetBits(y);
    for (int x = 0; x < w; ++x) {
      const auto [sx, sy] = map(x, y);
      if (bpp == 24)
        std::memcpy(out + 3 * x, src.GetBits(sy) + 3 * sx, 3);
      else if (bpp == 8)
        out[x] = src.GetBits(sy)[sx];
      else
        dst.SetPixelIndex(x, y, src.GetPixelIndex(sx, sy));
    }
  }
  return true;
}

}  // namespace

bool Image::RotateLeft() {
  if (!IsValid()) return false;
  const int h = height_;
  Image turned;
  if (!remap(*this, height_, width_, turned, [h](int x, int y) { return std::pair{y, h - 1 - x}; }))
    return false;
  takePixels(std::move(turned));
  return true;
}

bool Image::RotateRight() {
  if (!IsValid()) return false;
  const int w = width_;
  Image turned;
  if (!remap(*this, height_, width_, turned, [w](int x, int y) { return std::pair{w - 1 - y, x}; }))
    return false;
  takePixels(std::move(turned));
  return true;
}

bool Image::Rotate180() {
  if (!IsValid()) return false;
  const int w = width_, h = height_;
  Image turned;
  if (!remap(*this, w, h, turned, [w, h](int x, int y) { return std::pair{w - 1 - x, h - 1 - y}; }))
    return false;
  takePixels(std::move(turned));
  return true;
}

bool Image::Mirror(bool, bool) {
  if (!IsValid()) return false;
  const int w = width_;
  Image mirrored;
  if (!remap(*this, w, height_, mirrored, [w](int x, int y) { return std::pair{w - 1 - x, y}; }))
    return false;
  takePixels(std::move(mirrored));
  return true;
}

bool Image::Flip() {
  if (!IsValid()) return false;
  for (int top = height_ - 1, bottom = 0; bottom < top; --top, ++bottom)
    std::swap_ranges(GetBits(bottom), GetBits(bottom) + stride_, GetBits(top));
  return true;
}

bool Image::Crop(int left, int top, int right, int bottom) {
  if (!IsValid()) return false;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  left = std::clamp(left, 0, width_);
  right = std::clamp(right, 0, width_);
  top = std::clamp(top, 0, height_);
  bottom = std::clamp(bottom, 0, height_);
  if (left == right || top == bottom) return false;
  // Row `top` counted from the top is row height - 1 - top from the bottom,
  // so the kept rows start at height - bottom.
  const int firstRow = height_ - bottom;
  Image cut;
  if (!remap(*this, right - left, bottom - top, cut,
             [left, firstRow](int x, int y) { return std::pair{left + x, firstRow + y}; }))
    return false;
  takePixels(std::move(cut));
  return true;
}

}  // namespace zq::imaging
