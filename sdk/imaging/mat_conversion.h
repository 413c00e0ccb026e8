// Conversion between the SDK's image class and OpenCV images (cv::Mat,
// 8 bits per channel, blue-green-red), either keeping the stored bottom-up
// row order or putting the picture's top row first.
#pragma once

#include <opencv2/core/mat.hpp>

#include "sdk/imaging/image.h"

namespace zq::imaging {

enum class ConversionMode {
  kRawRows,       // rows one to one: OpenCV row 0 is the picture's bottom row
  kPixelByPixel,  // OpenCV row 0 is the picture's top row
};

/// A new 3-channel image of the same size; empty when `image` is not valid.
/// Indexed images are widened to colour on the way.
cv::Mat CxImageToIpl(const Image& image, ConversionMode mode);

/// Overwrites `image` with `mat` (3 channels, or 1 channel taken as grey) and
/// releases `mat` in every case. An image of another size or depth becomes a
/// 24-bit image of `mat`'s size; its save settings are kept. False for a mat
/// of another type.
bool IplToCxImage(cv::Mat& mat, Image& image, ConversionMode mode);

}  // namespace zq::imaging
