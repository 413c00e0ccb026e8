// Finds documents (pages, cards) in a picture: light, four-cornered regions
// that stand out from the surface they lie on.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace zq::analysis {

/// A document outline in pixels of the picture searched: corners clockwise
/// from the start of its top edge, and the skew of that edge in degrees
/// (-45 to 45; positive when its right end is lower), which is the angle by
/// which the picture must turn counter-clockwise to straighten the document.
struct DocumentQuad {
  cv::Point2f corners[4];
  double angleDegrees = 0;
  double area = 0;
  cv::Size picture;  // size of the picture searched
};

class DocumentDetector {
 public:
  /// Up to `maxBoxes` separate documents in a BGR picture, largest first.
  std::vector<DocumentQuad> detect(const cv::Mat& bgr, int maxBoxes);

 private:
  cv::Mat small_, gray_;  // reused between frames
};

/// Corners in the order above, from any four corners of a convex outline.
DocumentQuad orderQuad(const cv::Point2f (&corners)[4]);

}  // namespace zq::analysis
