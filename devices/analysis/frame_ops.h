// Preview frames as the SDK hands them over: 24-bit, blue-green-red, rows
// bottom-up and padded to 4 bytes. The engine works on the picture as it is
// shown (top-down, turned by the rotation code) and writes it back in the
// layout the renderer expects, quarter turns in the swapped size.
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

namespace zq::analysis {

/// Bytes per row of a 24-bit frame of this width.
constexpr int rowStride(int width) { return (width * 3 + 3) & ~3; }

/// Size of the shown picture for rotation code 0-3 (1 and 2 swap).
cv::Size shownSize(int width, int height, int rotation);

/// True when a frame of this size, bit depth and rotation can be read from and
/// written back into a buffer of `size` bytes (both layouts must fit).
bool frameFits(int size, int bits, int width, int height, int rotation);

/// The frame turned by `rotation` into a top-down picture (reuses `shown`).
/// 1 turns a quarter to the left (counter-clockwise), 2 to the right, 3 half.
void frameToShown(const uint8_t* frame, int width, int height, int rotation, cv::Mat& shown);

/// Writes a top-down picture into `frame` as bottom-up rows of its own width.
void shownToFrame(const cv::Mat& shown, uint8_t* frame);

/// Maps a point of the upright frame (top-down) to the shown picture.
cv::Point2f framePointToShown(cv::Point2f p, int width, int height, int rotation);

/// Outline of a quadrilateral or box in the preview's drawing style.
void drawQuad(cv::Mat& shown, const cv::Point2f (&corners)[4], int thickness, const cv::Scalar& colour);
void drawBox(cv::Mat& shown, const cv::Rect2f& box, int thickness, const cv::Scalar& colour);

const cv::Scalar kDocumentColour(0, 255, 0);  // BGR green
const cv::Scalar kRegionColour(0, 200, 255);  // BGR amber
const cv::Scalar kFaceColour(0, 255, 0);

}  // namespace zq::analysis
