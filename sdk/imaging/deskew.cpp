/*
 * Rotates OpenCV images about a centre and moves points the same way, so that CropDeskew can turn
 * a picture by a box's angle, carry the box corners along with RotatePoint and cut out the
 * straightened box. RotatePoint applies the same matrix that getRotationMatrix2D builds for that
 * centre and angle, so the mapped corners land on the turned pixels.
 */
#include "sdk/imaging/deskew.h"

#include <cmath>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace zq::imaging {

void RotateAboutCentre(cv::Mat& image, float degrees, cv::Point2f centre) {
  // warpAffine cannot read and write the same pixels, so the clone is the source and `image`
  // receives the result.
  const cv::Mat copy = image.clone();
  const cv::Mat matrix = cv::getRotationMatrix2D(centre, degrees, 1.0);
  cv::warpAffine(copy, image, matrix, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar::all(0));
}

cv::Point RotatePoint(cv::Point point, cv::Point2f centre, double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  const double dx = point.x - double(centre.x), dy = point.y - double(centre.y);
  // nearbyint rounds half-way values to the even neighbour.
  return {int(std::nearbyint(dx * c + dy * s + centre.x)),
          int(std::nearbyint(-dx * s + dy * c + centre.y))};
}

// Example: 60 degrees becomes -30; 45 or less is kept as it is.
double MultiBoxAngleDegrees(double radians) {
  const double degrees = radians * 180.0 / CV_PI;
  return degrees > 45.0 ? degrees - 90.0 : degrees;
}

cv::Mat CropDeskew(const cv::Mat& image, const std::array<cv::Point, 4>& corners, double degrees,
                   int margin, const std::function<void(const char*)>& report) {
  const int W = image.cols, H = image.rows;
  // The centre uses integer halves: a width of 101 gives 50.
  const cv::Point2f centre(float(W / 2), float(H / 2));
  cv::Mat a, b;
  try {
    // Any other type takes the catch path, so the caller gets an empty Mat.
    if (image.empty() || image.type() != CV_8UC3) throw cv::Exception();
    a = image;  // read only: the region is copied out below
    b = image.clone();
  } catch (const cv::Exception&) {
    if (report) report("srcImg2==NULL");
    return {};
  }
  // Example: -60 becomes 30, the same box counted from the other side.
  if (degrees < -45) degrees += 90;
  if (degrees != 0) RotateAboutCentre(b, float(degrees), centre);

  // The mapped corners nearest to and farthest from the origin span the box.
  const double t = degrees * CV_PI / 180.0;
  int nearest = -1, farthest = -1, least = 0, most = 0;
  cv::Point mapped[4];
  for (int i = 0; i < 4; ++i) {
    mapped[i] = RotatePoint(corners[size_t(i)], centre, t);
    // The distance is truncated to an int, and on a tie the first corner keeps its place.
    const int d = int(std::sqrt(double(mapped[i].x) * mapped[i].x + double(mapped[i].y) * mapped[i].y));
    if (nearest < 0 || d < least) least = d, nearest = i;
    if (farthest < 0 || d > most) most = d, farthest = i;
  }
  int x0 = mapped[nearest].x, y0 = mapped[nearest].y;
  int x1 = mapped[farthest].x, y1 = mapped[farthest].y;
  if (std::abs(margin) < 50) {
    // Example: margin -3 on a box 400 wide gives dx = -6, so each side moves 6 pixels inward.
    const int dx = (x1 - x0) * margin / 200, dy = (y1 - y0) * margin / 200;
    x0 -= dx, y0 -= dy, x1 += dx, y1 += dy;
  }
  int width = std::abs(x1 - x0), height = std::abs(y1 - y0);
  // A start left of or above the image is clipped to 0, and the overshoot comes off the size.
  if (x0 < 0) width += x0, x0 = 0;
  if (y0 < 0) height += y0, y0 = 0;
  if (width <= 0 || height <= 0) return {};

  const cv::Mat* source = &b;
  if (x0 == 0 && y0 == 0 && width == W) {
    // The whole width: the unturned picture, cut only to its own height.
    source = &a;
    height = std::min(height, H);
  } else {
    // One pixel short of the far edges.
    if (x0 + width > W) width = W - x0 - 1;
    if (y0 + height > H) height = H - y0 - 1;
    if (width <= 0 || height <= 0) return {};
  }
  return (*source)(cv::Rect(x0, y0, width, height)).clone();
}

}  // namespace zq::imaging
