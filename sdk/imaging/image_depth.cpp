// Colour depth of the image class: grey, 24-bit colour and 1-bit black and
// white, and the row helpers the encoders use to widen indexed rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "sdk/imaging/codecs.h"

namespace zq::imaging {

namespace {

// The luma weights of ITU-R BT.601 in 14-bit fixed point, rounded, as
// OpenCV's colour-to-grey conversion uses them.
inline uint8_t luma(uint8_t b, uint8_t g, uint8_t r) {
  return uint8_t((b * 1868 + g * 9617 + r * 4899 + 8192) >> 14);
}

}  // namespace

namespace codec {

void bgrRow(const Image& image, int row, uint8_t* out) {
  const int w = image.GetWidth();
  if (image.GetBpp() == 24) {
    std::memcpy(out, image.GetBits(row), size_t(w) * 3);
    return;
  }
  for (int x = 0; x < w; ++x) {
    const RgbQuad c = image.GetPixelColor(x, row);
    out[3 * x] = c.blue, out[3 * x + 1] = c.green, out[3 * x + 2] = c.red;
  }
}

void greyRow(const Image& image, int row, uint8_t* out) {
  const int w = image.GetWidth();
  const uint8_t* bits = image.GetBits(row);
  if (image.GetBpp() == 24) {
    for (int x = 0; x < w; ++x) out[x] = luma(bits[3 * x], bits[3 * x + 1], bits[3 * x + 2]);
    return;
  }
  if (image.GetBpp() == 8 && image.IsGrayScale()) {
    std::memcpy(out, bits, size_t(w));
    return;
  }
  for (int x = 0; x < w; ++x) {
    const RgbQuad c = image.GetPixelColor(x, row);
    out[x] = luma(c.blue, c.green, c.red);
  }
}

}  // namespace codec

bool Image::IsGrayScale() const {
  if (!IsValid() || bpp_ > 8 || palette_.size() < 2) return false;
  const size_t n = palette_.size();
  for (size_t i = 0; i < n; ++i) {
    const auto v = uint8_t(i * 255 / (n - 1));
    const RgbQuad& c = palette_[i];
    if (c.blue != v || c.green != v || c.red != v) return false;
  }
  return true;
}

bool Image::GrayScale() {
  if (!IsValid()) return false;
  if (IsGrayScale()) return true;
  Image grey;
  if (!grey.allocate(width_, height_, 8)) return false;
  for (int y = 0; y < height_; ++y) codec::greyRow(*this, y, grey.GetBits(y));
  takePixels(std::move(grey));
  return true;
}

bool Image::IncreaseBpp(int bpp) {
  if (!IsValid() || bpp != 24) return false;
  if (bpp_ == 24) return true;
  Image colour;
  if (!colour.allocate(width_, height_, 24)) return false;
  for (int y = 0; y < height_; ++y) codec::bgrRow(*this, y, colour.GetBits(y));
  takePixels(std::move(colour));
  return true;
}

bool Image::DecreaseBpp(int bpp, bool errorDiffusion, const RgbQuad* palette, int) {
  if (!IsValid() || bpp != 1) return false;
  Image bilevel;
  if (!bilevel.allocate(width_, height_, 1)) return false;
  if (palette) bilevel.SetPalette(palette, 2);
  // Floyd-Steinberg, top row first, left to right: 7/16 of a pixel's error
  // to the right, 3/16, 5/16 and 1/16 to the row below.
  const int w = width_;
  std::vector<uint8_t> grey(static_cast<size_t>(w));
  std::vector<int> error(size_t(w) + 2, 0), next(size_t(w) + 2, 0);
  for (int y = height_ - 1; y >= 0; --y) {
    codec::greyRow(*this, y, grey.data());
    std::fill(next.begin(), next.end(), 0);
    for (int x = 0; x < w; ++x) {
      const int value = grey[size_t(x)] + (errorDiffusion ? error[size_t(x) + 1] / 16 : 0);
      const bool white = value >= 128;
      if (white) bilevel.SetPixelIndex(x, y, 1);
      if (!errorDiffusion) continue;
      const int e = value - (white ? 255 : 0);
      error[size_t(x) + 2] += e * 7;
      next[size_t(x)] += e * 3;
      next[size_t(x) + 1] += e * 5;
      next[size_t(x) + 2] += e;
    }
    std::swap(error, next);
  }
  takePixels(std::move(bilevel));
  return true;
}

}  // namespace zq::imaging
