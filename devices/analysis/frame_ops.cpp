#include "devices/analysis/frame_ops.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace zq::analysis {

cv::Size shownSize(int width, int height, int rotation) {
  return (rotation == 1 || rotation == 2) ? cv::Size(height, width) : cv::Size(width, height);
}

bool frameFits(int size, int bits, int width, int height, int rotation) {
  if (bits != 24 || width <= 0 || height <= 0 || size <= 0 || rotation < 0 || rotation > 3) return false;
  if (width > 32768 || height > 32768) return false;
  const cv::Size out = shownSize(width, height, rotation);
  const int64_t in = static_cast<int64_t>(rowStride(width)) * height;
  const int64_t back = static_cast<int64_t>(rowStride(out.width)) * out.height;
  return in <= size && back <= size;
}

void frameToShown(const uint8_t* frame, int width, int height, int rotation, cv::Mat& shown) {
  // Row 0 of this view is the bottom row of the picture.
  const cv::Mat bottomUp(height, width, CV_8UC3, const_cast<uint8_t*>(frame), rowStride(width));
  switch (rotation) {
    case 1:  // upright = flip(rows); a quarter left of that = transpose, then both flips
      cv::transpose(bottomUp, shown);
      cv::flip(shown, shown, -1);
      break;
    case 2:  // a quarter right of the upright picture is the plain transpose of the rows
      cv::transpose(bottomUp, shown);
      break;
    case 3:  // half turn of the upright picture = the rows mirrored left to right
      cv::flip(bottomUp, shown, 1);
      break;
    default:
      cv::flip(bottomUp, shown, 0);
      break;
  }
}

void shownToFrame(const cv::Mat& shown, uint8_t* frame) {
  cv::Mat bottomUp(shown.rows, shown.cols, CV_8UC3, frame, rowStride(shown.cols));
  cv::flip(shown, bottomUp, 0);
}

cv::Point2f framePointToShown(cv::Point2f p, int width, int height, int rotation) {
  switch (rotation) {
    case 1: return {p.y, static_cast<float>(width - 1) - p.x};
    case 2: return {static_cast<float>(height - 1) - p.y, p.x};
    case 3: return {static_cast<float>(width - 1) - p.x, static_cast<float>(height - 1) - p.y};
    default: return p;
  }
}

void drawQuad(cv::Mat& shown, const cv::Point2f (&corners)[4], int thickness, const cv::Scalar& colour) {
  cv::Point pts[4];
  for (int i = 0; i < 4; ++i) pts[i] = cv::Point(cvRound(corners[i].x), cvRound(corners[i].y));
  const cv::Point* poly = pts;
  const int n = 4;
  cv::polylines(shown, &poly, &n, 1, true, colour, std::clamp(thickness, 1, 32), cv::LINE_8);
}

void drawBox(cv::Mat& shown, const cv::Rect2f& box, int thickness, const cv::Scalar& colour) {
  const cv::Point2f c[4] = {{box.x, box.y}, {box.x + box.width, box.y},
                            {box.x + box.width, box.y + box.height}, {box.x, box.y + box.height}};
  drawQuad(shown, c, thickness, colour);
}

}  // namespace zq::analysis
