// Edge evidence along the sides of a candidate document outline: how much of
// each side runs along a step from the lighter document to the darker surface,
// and the outline moved onto those steps by fitting a line to each side.
//
// Everything is measured across the side, on short intensity profiles along
// its normal, so it holds under uneven light and shadow (the step is a ratio
// of the two sides, which light scales alike) and where a hand covers part of
// a side (those samples show no step and drop out of the fit).
#pragma once

#include <array>

#include <opencv2/core.hpp>

namespace zq::analysis {

/// Corners clockwise on screen (y grows downwards), so the inside of each
/// side lies to the right of its direction.
using Outline = std::array<cv::Point2f, 4>;

/// Intensity at sub-pixel positions of a picture: an 8-bit grey picture, or
/// the luma of a BGR picture (read at the sampled pixels only, so the full
/// frame needs no conversion).
class IntensitySampler {
 public:
  explicit IntensitySampler(const cv::Mat& picture);
  float at(cv::Point2f p) const;
  cv::Size size() const { return picture_.size(); }

 private:
  float pixel(int x, int y) const;
  cv::Mat picture_;
  bool bgr_;
};

struct SideSupport {
  std::array<double, 4> fraction{};  // share of each side's samples showing the step
  double supportedLength = 0;        // sum over the sides of length x fraction
  double weakest() const;
};

/// Share of evenly spread samples along a -> b (at most `maxSamples`) that
/// show the step, brighter to the right of the direction, within `slack`.
double sideSupport(const IntensitySampler& picture, cv::Point2f a, cv::Point2f b, float slack, int maxSamples = 64);

/// The same for each side of an outline.
SideSupport measureSupport(const IntensitySampler& picture, const Outline& outline, float slack, int maxSamples = 64);

/// Number of sides along which a band `band` pixels wide just inside is, by
/// its median, clearly lighter than the band just outside: a document is
/// lighter than the surface it lies on, a patch of a patterned desk framed by
/// its own lines is not.
int lighterSides(const IntensitySampler& picture, const Outline& outline, float band);

/// Moves each side onto the step found within `reach` pixels of it (a robust
/// line fit through the step positions) and returns the new corners. Fails
/// (false, `outline` unchanged) when a side shows too little step to fit.
/// At most `maxSamples` samples a side.
bool fitSides(const IntensitySampler& picture, Outline& outline, float reach, int maxSamples = 64);

}  // namespace zq::analysis
