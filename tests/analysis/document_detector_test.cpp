// Document detection on synthetic scenes: a page on a textured desk at several
// sizes and turns, and several cards in one scene.
#include <gtest/gtest.h>

#include <cmath>

#include "devices/analysis/document_detector.h"
#include "tests/analysis/page_scenes.h"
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

// Desk scenes as a document camera sees them: a printed page under uneven
// light and a shadow, a hand over one edge, on each kind of desk. The corners
// come back in order, clockwise from the page's top-left.
TEST(DocumentDetector, FindsAPageUnderAHandAndAShadowOnEveryKindOfDesk) {
  DocumentDetector detector;
  const cv::Size sizes[] = {{1280, 720}, {1920, 1080}, {640, 480}, {1600, 1200}};
  for (uint32_t seed = 1000; seed < 1000 + static_cast<uint32_t>(testing::DeskKind::kCount); ++seed) {
    testing::PageSceneOptions options;
    options.size = sizes[seed % 4];
    const auto scene = testing::renderPageScene(seed, options);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + scene.description);
    const auto found = detector.detect(scene.bgr, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LT(testing::cornerErrorFraction(found[0].corners, scene.corners, scene.bgr.size()), 0.015);
    EXPECT_NEAR(found[0].angleDegrees, scene.turnDegrees, 4.0);  // the camera's tilt bends the top edge a little
  }
}

TEST(DocumentDetector, TheSameDeskLightAndHandWithoutAPageHaveNoDocument) {
  DocumentDetector detector;
  for (uint32_t seed = 2000; seed < 2000 + 2 * static_cast<uint32_t>(testing::DeskKind::kCount); ++seed) {
    testing::PageSceneOptions options;
    options.withPage = false;
    const auto scene = testing::renderPageScene(seed, options);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + scene.description);
    EXPECT_TRUE(detector.detect(scene.bgr, 1).empty());
    EXPECT_TRUE(detector.detect(scene.bgr, 10).empty());
  }
}

// Frames of different sizes one after another (the reduced working copy is
// the detector's own, never the caller's picture).
TEST(DocumentDetector, LeavesTheCallersPicturesAlone) {
  DocumentDetector detector;
  testing::PageSceneOptions small, large;
  small.size = {640, 360};
  large.size = {1280, 720};
  const auto first = testing::renderPageScene(1001, small), second = testing::renderPageScene(1002, large);
  const cv::Mat firstCopy = first.bgr.clone(), secondCopy = second.bgr.clone();
  detector.detect(first.bgr, 1);
  detector.detect(second.bgr, 1);
  EXPECT_EQ(cv::norm(first.bgr, firstCopy, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(second.bgr, secondCopy, cv::NORM_INF), 0);
}

TEST(DocumentDetector, AnEmptyDeskHasNoDocument) {
  std::mt19937 rng(3);
  DocumentDetector detector;
  EXPECT_TRUE(detector.detect(testing::makeDesk({1280, 720}, rng), 10).empty());
  EXPECT_TRUE(detector.detect(cv::Mat(), 1).empty());
}

}  // namespace
}  // namespace zq::analysis
