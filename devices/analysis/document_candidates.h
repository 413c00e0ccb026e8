// Rough document outlines to be checked against the picture's edges: regions
// lighter than their surroundings, and quadrilaterals closed by long straight
// steps from a darker surface to a lighter document.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "devices/analysis/document_edges.h"

namespace zq::analysis {

/// Outlines of light regions of an 8-bit grey picture: its brightness split
/// by Otsu's threshold as it is and with the light's slow fall-off divided
/// out, thin parts (fingers, pens) opened away. Any corner order.
std::vector<Outline> regionCandidates(const cv::Mat& grey, double minArea, double maxArea);

/// Quadrilaterals whose four sides lie on long straight steps that are
/// lighter towards the quadrilateral's inside (at most `maxCandidates`,
/// best-supported first). Any corner order.
std::vector<Outline> lineCandidates(const cv::Mat& grey, const IntensitySampler& picture, double minArea,
                                    double maxArea, int maxCandidates);

}  // namespace zq::analysis
