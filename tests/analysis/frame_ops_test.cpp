// Frame layouts: bottom-up 24-bit rows padded to 4 bytes, turned by the
// rotation code into the shown picture and written back in the swapped size.
#include <gtest/gtest.h>

#include <vector>

#include "devices/analysis/frame_ops.h"

namespace zq::analysis {
namespace {

// A frame whose every pixel encodes its own upright position (x, y from the top).
std::vector<uint8_t> codedFrame(int w, int h) {
  std::vector<uint8_t> f(static_cast<size_t>(rowStride(w)) * h, 0xEE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f[static_cast<size_t>(h - 1 - y) * rowStride(w) + 3 * x];  // bottom-up rows
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 200;
    }
  return f;
}

TEST(FrameOps, TurnsByTheRotationCodeAndWritesBackInTheShownSize) {
  const int w = 5, h = 4;  // padded rows both ways: 16 x 4 bytes upright, 12 x 5 turned
  struct Case {
    int rotation;
    cv::Size shown;
  } cases[] = {{0, {5, 4}}, {1, {4, 5}}, {2, {4, 5}}, {3, {5, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE("rotation " + std::to_string(c.rotation));
    auto frame = codedFrame(w, h);
    ASSERT_TRUE(frameFits(static_cast<int>(frame.size()), 24, w, h, c.rotation));
    cv::Mat shown;
    frameToShown(frame.data(), w, h, c.rotation, shown);
    ASSERT_EQ(shown.size(), c.shown);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const cv::Point2f s = framePointToShown(cv::Point2f(float(x), float(y)), w, h, c.rotation);
        const cv::Vec3b px = shown.at<cv::Vec3b>(cvRound(s.y), cvRound(s.x));
        EXPECT_EQ(px, cv::Vec3b(uint8_t(x), uint8_t(y), 200)) << x << "," << y;
      }
    shownToFrame(shown, frame.data());
    // Bottom-up rows of the shown width; the shown top-left pixel is in the last row.
    const size_t lastRow = static_cast<size_t>(c.shown.height - 1) * rowStride(c.shown.width);
    EXPECT_EQ(frame[lastRow], shown.at<cv::Vec3b>(0, 0)[0]);
    EXPECT_EQ(frame[lastRow + 1], shown.at<cv::Vec3b>(0, 0)[1]);
  }
  // Counter-clockwise for 1: the upright top-right corner becomes the shown top-left.
  EXPECT_EQ(framePointToShown({4, 0}, w, h, 1), cv::Point2f(0, 0));
  EXPECT_EQ(framePointToShown({0, 0}, w, h, 2), cv::Point2f(3, 0));
}

TEST(FrameOps, RefusesFramesThatDoNotFitTheirBuffer) {
  EXPECT_TRUE(frameFits(rowStride(640) * 480, 24, 640, 480, 1));
  EXPECT_FALSE(frameFits(rowStride(640) * 480 - 1, 24, 640, 480, 0));
  EXPECT_FALSE(frameFits(rowStride(640) * 480, 32, 640, 480, 0));
  EXPECT_FALSE(frameFits(rowStride(640) * 480, 24, 640, 480, 4));
  EXPECT_FALSE(frameFits(100, 24, 0, 10, 0));
  // 4 x 5 fits upright (60 bytes) but not turned (16-byte rows x 4 = 64).
  EXPECT_TRUE(frameFits(60, 24, 4, 5, 0));
  EXPECT_FALSE(frameFits(60, 24, 4, 5, 2));
}

}  // namespace
}  // namespace zq::analysis
