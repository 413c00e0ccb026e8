// Document detection on synthetic scenes: a page on a textured desk at several
// sizes and turns, and several cards in one scene.
#include <gtest/gtest.h>

#include <cmath>

#include "devices/analysis/document_detector.h"
#include "tests/analysis/synthetic_scene.h"

namespace zq::analysis {
namespace {

// Largest corner distance after the best cyclic match, over the diagonal.
double cornerError(const DocumentQuad& q, const std::array<cv::Point2f, 4>& truth, cv::Size size) {
  double best = 1e9;
  for (int shift = 0; shift < 4; ++shift) {
    double worst = 0;
    for (int i = 0; i < 4; ++i) worst = std::max(worst, cv::norm(q.corners[(i + shift) % 4] - truth[i]));
    best = std::min(best, worst);
  }
  return best / std::hypot(size.width, size.height);
}

TEST(DocumentDetector, FindsTurnedPagesWithinTwoPercentOfTheDiagonal) {
  std::mt19937 rng(20261215);
  DocumentDetector detector;
  const cv::Size sizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
  int cases = 0, good = 0;
  for (int i = 0; i < 60; ++i) {
    const cv::Size size = sizes[i % 3];
    const auto scene = testing::pageScene(size, rng);
    const auto found = detector.detect(scene.bgr, 1);
    ++cases;
    if (found.size() == 1 && cornerError(found[0], scene.corners[0], size) < 0.02) ++good;
  }
  EXPECT_GE(good, cases * 95 / 100) << good << " of " << cases;
}

TEST(DocumentDetector, FindsEachOfSeveralCards) {
  std::mt19937 rng(7);
  DocumentDetector detector;
  for (int count = 2; count <= 4; ++count) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::to_string(count) + " cards, round " + std::to_string(round));
      const auto scene = testing::cardsScene({1920, 1080}, count, rng);
      const auto found = detector.detect(scene.bgr, 10);
      ASSERT_EQ(found.size(), static_cast<size_t>(count));
      for (const auto& truth : scene.corners) {
        double best = 1e9;
        for (const auto& q : found) best = std::min(best, cornerError(q, truth, scene.bgr.size()));
        EXPECT_LT(best, 0.02);
      }
    }
  }
}

TEST(DocumentDetector, ReportsTheSkewThatStraightensThePage) {
  // Ordered clockwise from the top-left; angle of the top edge, positive when
  // its right end is lower, folded into [-45, 45).
  struct Case {
    double degrees;
  } cases[] = {{0}, {12}, {-12}, {39}, {-39}};
  for (const auto& c : cases) {
    const double t = c.degrees * CV_PI / 180;
    const cv::Point2f centre(300, 200);
    cv::Point2f pts[4];
    const cv::Point2f local[4] = {{-100, -60}, {100, -60}, {100, 60}, {-100, 60}};
    for (int i = 0; i < 4; ++i)
      pts[(i + 2) % 4] = centre + cv::Point2f(static_cast<float>(local[i].x * std::cos(t) - local[i].y * std::sin(t)),
                                              static_cast<float>(local[i].x * std::sin(t) + local[i].y * std::cos(t)));
    const DocumentQuad q = orderQuad(pts);
    EXPECT_NEAR(q.angleDegrees, c.degrees, 1e-3);
    EXPECT_LT(cv::norm(q.corners[0] - (centre + cv::Point2f(static_cast<float>(-100 * std::cos(t) + 60 * std::sin(t)),
                                                            static_cast<float>(-100 * std::sin(t) - 60 * std::cos(t))))),
              1e-3);
  }
}

TEST(DocumentDetector, AnEmptyDeskHasNoDocument) {
  std::mt19937 rng(3);
  DocumentDetector detector;
  EXPECT_TRUE(detector.detect(testing::makeDesk({1280, 720}, rng), 10).empty());
  EXPECT_TRUE(detector.detect(cv::Mat(), 1).empty());
}

}  // namespace
}  // namespace zq::analysis
