// Rotation and the crop-and-deskew of a detected document box on OpenCV
// images (top-down rows, origin at the top-left pixel).
#pragma once

#include <array>
#include <functional>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace zq::imaging {

/// Turns the image in place about `centre` by `degrees` (positive turns
/// counter-clockwise), bilinear, keeping its size; uncovered pixels are black.
void RotateAboutCentre(cv::Mat& image, float degrees, cv::Point2f centre);

/// Where RotateAboutCentre moves a point, rounded to the nearest pixel with
/// ties to even; `radians` is the same angle.
cv::Point RotatePoint(cv::Point point, cv::Point2f centre, double radians);

/// The angle in degrees of a box reported in radians by the multi-box
/// detection, folded so that boxes more than 45 degrees up count the other way.
double MultiBoxAngleDegrees(double radians);

/// Cuts the box with corners `corners` out of `image` (3 channels),
/// straightened by `degrees` (below -45 counts as 90 more) and grown or shrunk
/// by margin / 200 of its size on each side (margin -3: 1.5 % inward; only
/// margins between -49 and 49 apply). Empty when the box is empty after
/// clipping to the image. `report` hears "srcImg2==NULL" when the image
/// cannot be copied.
cv::Mat CropDeskew(const cv::Mat& image, const std::array<cv::Point, 4>& corners, double degrees,
                   int margin, const std::function<void(const char*)>& report = {});

}  // namespace zq::imaging
