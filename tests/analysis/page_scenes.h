// Camera views of a printed page lying on a desk, with the page's true
// corners: the page-finding benchmark measures the document detector on them
// and the detector tests reuse a few. Every scene follows from its seed alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

namespace zq::analysis::testing {

enum class DeskKind { kLightWood, kDarkWood, kDarkMat, kGreyLaminate, kCuttingMat, kPlaidCloth, kSpeckledStone, kCount };

struct PageSceneOptions {
  cv::Size size{1280, 720};
  bool withPage = true;   // false: the same desk, light, shadow and hand, but no page
  double maxTurnDegrees = 30;
};

struct PageScene {
  cv::Mat bgr;
  std::array<cv::Point2f, 4> corners{};  // clockwise from the page's own top-left; unset without a page
  DeskKind desk = DeskKind::kLightWood;
  double turnDegrees = 0;
  std::string description;  // desk, turn, light: for reports of missed scenes
};

/// The scene of `seed`: a page (text, a heading, a photo block) warped onto
/// a desk, turned and slightly tilted, under uneven light, crossed by a soft
/// shadow, with a hand reaching over one of its edges.
PageScene renderPageScene(uint32_t seed, const PageSceneOptions& options = {});

/// Largest distance between a found corner and the true one, over the
/// diagonal of a picture of `size` (corners compared in order).
double cornerErrorFraction(const cv::Point2f (&found)[4], const std::array<cv::Point2f, 4>& truth, cv::Size size);

const char* deskName(DeskKind kind);

}  // namespace zq::analysis::testing
