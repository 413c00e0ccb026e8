// Pixel algorithms of still capture on OpenCV images: black-and-white by
// adaptive threshold, illumination flattening that whitens the paper, and
// contrast and brightness. They keep no state; OpenCV errors arrive as
// cv::Exception and end the caller's step.
#pragma once

#include <opencv2/core/mat.hpp>

namespace zq::imaging {

/// A 1-channel image of 0 and 255: 255 where a pixel exceeds the mean of its
/// blockSize x blockSize neighbourhood minus `offset`. Empty for an image
/// that has neither 3 channels (taken as blue-green-red) nor 1.
cv::Mat AdaptiveBinarize(const cv::Mat& image, int blockSize, double offset);

/// Flattens uneven light in a 3-channel image, in place: the paper level of
/// each of 10 x 10 regions (the brightest 5 % of a quarter-resolution grey
/// sample) is interpolated over a quarter-resolution grid, and every 4 x 4
/// pixel block is scaled by level / paper (at most 2, at most 255 a byte).
/// Smaller than 40 pixels in either direction: left as it is.
void WhitenBackground(cv::Mat& image, int level);

/// Every byte v becomes trunc(v * contrast + brightness - (contrast - 1) * 127),
/// clamped to 0..255. 3-channel images; in place.
void AdjustContrastBrightness(cv::Mat& image, double contrast, double brightness);

}  // namespace zq::imaging
