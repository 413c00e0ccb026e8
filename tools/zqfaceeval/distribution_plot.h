// A picture of the genuine and impostor distance distributions with the
// operating points, for a calibration report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zq::faceeval {

struct PlotMark {
  int setting = 0;
  std::string label;  // "chosen", "current"
};

/// Histograms (share of each kind's attempts per 0.02 of distance; attempts
/// without a live face in a bar of their own at the right) with a vertical
/// line at each mark's boundary distance.
cv::Mat drawDistributions(const std::vector<float>& genuine, const std::vector<float>& impostor,
                          const std::vector<PlotMark>& marks, const std::string& title);

/// Writes the picture as PNG; false when it cannot be written.
bool writePng(const cv::Mat& picture, const std::string& path);

}  // namespace zq::faceeval
