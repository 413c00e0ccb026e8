/*
 * Copies pixel rows between the SDK image and a cv::Mat of 8-bit samples in both directions. The
 * mode only picks the row order: Mat row k maps to stored row k, or to stored row h-1-k.
 */
#include "sdk/imaging/mat_conversion.h"

#include <cstring>

namespace zq::imaging {

cv::Mat CxImageToIpl(const Image& image, ConversionMode mode) {
  if (!image.IsValid()) return {};
  // Any other depth is widened on a copy and the function calls itself once; the copy is then
  // 24-bit, so that call reaches the row loop. A failed widening gives an empty Mat.
  if (image.GetBpp() != 24) {
    Image colour = image;
    if (!colour.IncreaseBpp(24)) return {};
    return CxImageToIpl(colour, mode);
  }
  const int w = image.GetWidth(), h = image.GetHeight();
  cv::Mat mat(h, w, CV_8UC3);
  for (int k = 0; k < h; ++k) {
    const int row = mode == ConversionMode::kRawRows ? k : h - 1 - k;
    std::memcpy(mat.ptr(k), image.GetBits(row), size_t(w) * 3);
  }
  return mat;
}

bool IplToCxImage(cv::Mat& mat, Image& image, ConversionMode mode) {
  const bool ok = !mat.empty() && mat.depth() == CV_8U && (mat.channels() == 3 || mat.channels() == 1);
  if (ok) {
    const int w = mat.cols, h = mat.rows;
    // The image is rebuilt only when its size or depth differs; otherwise its pixels are
    // overwritten in place and all its settings stay.
    if (!image.IsValid() || image.GetBpp() != 24 || image.GetWidth() != w ||
        image.GetHeight() != h) {
      Image fresh;
      if (!fresh.Create(w, h, 24, image.GetType())) {
        mat.release();
        return false;
      }
      fresh.SetJpegQualityF(image.GetJpegQualityF());
      fresh.SetCodecOption(image.GetCodecOption(kTypeTif), kTypeTif);
      fresh.SetTransIndex(image.GetTransIndex());
      fresh.SetRowStripSize(image.GetRowStripSize());
      fresh.SetXDPI(image.GetXDPI());
      fresh.SetYDPI(image.GetYDPI());
      image = std::move(fresh);
    }
    for (int i = 0; i < h; ++i) {
      uint8_t* out = image.GetBits(mode == ConversionMode::kRawRows ? i : h - 1 - i);
      const uint8_t* in = mat.ptr(i);
      if (mat.channels() == 3) {
        std::memcpy(out, in, size_t(w) * 3);
      } else {
        // A 1-channel mat is grey: each sample is written to all three bytes of the pixel.
        for (int x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
      }
    }
  }
  // Reached on both outcomes, so a mat of the wrong type is released too.
  mat.release();
  return ok;
}

}  // namespace zq::imaging
