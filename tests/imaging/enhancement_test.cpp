/*
 * Checks the imaging helpers: conversion between the SDK's Image and OpenCV matrices in both row
 * orders, adaptive binarization, background whitening, contrast and brightness, and the deskew
 * helpers that turn points and cut turned boxes out of a picture. Each test builds a small
 * synthetic matrix (position-coloured images, dotted pages, ramps, random noise or a drawn card)
 * whose expected output can be worked out by hand. The cases are independent and share no state
 * beyond the helpers in this file.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "image_test_util.h"
#include "sdk/imaging/deskew.h"
#include "sdk/imaging/enhancement.h"
#include "sdk/imaging/mat_conversion.h"

namespace zq::test {

using imaging::ConversionMode;

namespace {

// Reorders an RgbQuad into OpenCV's blue-green-red order so an Image pixel can be compared with a
// Mat element directly.
cv::Vec3b toVec(RgbQuad c) { return {c.blue, c.green, c.red}; }

// Size and type are compared first; the && short-circuit keeps cv::norm, which needs matching
// matrices, from seeing a mismatched pair, and a largest difference of 0 means every element is
// equal.
bool sameMat(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

/// Paper of one grey level with a sparse dark pattern (10 % of the pixels).
cv::Mat page(int w, int h, uint8_t paper, uint8_t ink) {
  cv::Mat m(h, w, CV_8UC3, cv::Scalar::all(paper));
  // Ink falls on even rows only, every fifth column, shifted by one each ink row: row 0 has ink at
  // x = 0, 5, 10…, row 2 at x = 1, 6…, so (0, 0) is ink and any odd row, such as (1, 1), is paper.
  for (int y = 0; y < h; y += 2)
    for (int x = (y / 2) % 5; x < w; x += 5) m.at<cv::Vec3b>(y, x) = cv::Vec3b(ink, ink, ink);
  return m;
}

}  // namespace

TEST(MatConversion, RawRowsKeepTheStoredOrderPixelByPixelPutsTheTopFirst) {
  const Image image = positionImage(5, 3);
  // Raw rows come out in the order the Image stores them, bottom row first: in this 3-row image
  // raw row 0 holds the colours of y = 2, as the second check inside the loop expects.
  cv::Mat raw = imaging::CxImageToIpl(image, ConversionMode::kRawRows);
  cv::Mat upright = imaging::CxImageToIpl(image, ConversionMode::kPixelByPixel);
  ASSERT_EQ(raw.type(), CV_8UC3);
  ASSERT_EQ(raw.size(), cv::Size(5, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(upright.at<cv::Vec3b>(y, x), toVec(positionColour(x, y)));
      EXPECT_EQ(raw.at<cv::Vec3b>(y, x), toVec(positionColour(x, 2 - y)));
    }
  // A round trip in each mode must restore every pixel, and IplToCxImage empties the matrix it is
  // handed.
  for (ConversionMode mode : {ConversionMode::kRawRows, ConversionMode::kPixelByPixel}) {
    cv::Mat m = imaging::CxImageToIpl(image, mode);
    Image back;
    back.Create(5, 3, 24, imaging::kTypeBmp);
    ASSERT_TRUE(imaging::IplToCxImage(m, back, mode));
    EXPECT_TRUE(m.empty());  // released
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(back.GetPixelColor(x, y), image.GetPixelColor(x, y));
  }
  // An empty Image converts to an empty matrix rather than failing.
  EXPECT_TRUE(imaging::CxImageToIpl(Image(), ConversionMode::kRawRows).empty());
}

TEST(MatConversion, AnImageOfAnotherSizeOrAGreyMatIsTakenOver) {
  Image image = positionImage(9, 9);
  image.SetXDPI(300);
  image.SetJpegQualityF(40);
  // A 2 x 4 grey matrix written into a 9 x 9 image: the image takes the matrix's size and single
  // grey values become equal red, green and blue, while DPI and JPEG quality survive.
  cv::Mat grey(2, 4, CV_8UC1, cv::Scalar(77));
  grey.at<uint8_t>(0, 3) = 200;  // top-right
  ASSERT_TRUE(imaging::IplToCxImage(grey, image, ConversionMode::kPixelByPixel));
  EXPECT_EQ(image.GetWidth(), 4);
  EXPECT_EQ(image.GetHeight(), 2);
  EXPECT_EQ(image.GetXDPI(), 300);
  EXPECT_EQ(image.GetJpegQualityF(), 40.0f);
  EXPECT_EQ(topDown(image, 3, 0), (RgbQuad{200, 200, 200, 0}));
  EXPECT_EQ(topDown(image, 0, 1), (RgbQuad{77, 77, 77, 0}));
  // A float matrix is refused, yet it is still emptied, as on success.
  cv::Mat floats(2, 2, CV_32FC3);
  EXPECT_FALSE(imaging::IplToCxImage(floats, image, ConversionMode::kRawRows));
  EXPECT_TRUE(floats.empty());
}

TEST(Enhancement, AdaptiveBinarizeSeparatesInkFromUnevenPaper) {
  cv::Mat m(120, 200, CV_8UC3);
  // Brightness climbs from 100 at the left edge to 199 at the right, so the ink line at 40 has to
  // be judged against its own neighbourhood.
  for (int x = 0; x < 200; ++x) m.col(x).setTo(cv::Scalar::all(100 + x / 2));  // light from the right
  cv::rectangle(m, cv::Rect(20, 50, 160, 6), cv::Scalar::all(40), cv::FILLED);  // a line of ink
  // The same page runs once in colour and once as a grey copy, so both channel counts are
  // accepted; the last check proves the output holds only 0 and 255.
  for (const cv::Mat& input : {m, [&] { cv::Mat g; cv::cvtColor(m, g, cv::COLOR_BGR2GRAY); return g; }()}) {
    cv::Mat binary = imaging::AdaptiveBinarize(input, 101, 25);
    ASSERT_EQ(binary.type(), CV_8UC1);
    EXPECT_EQ(binary.at<uint8_t>(53, 30), 0);    // ink, in the dark part
    EXPECT_EQ(binary.at<uint8_t>(53, 170), 0);   // ink, in the light part
    EXPECT_EQ(binary.at<uint8_t>(10, 10), 255);  // paper, dark part
    EXPECT_EQ(binary.at<uint8_t>(100, 190), 255);
    EXPECT_EQ(size_t(cv::countNonZero((binary == 0) | (binary == 255))), binary.total());
  }
  // Four-channel input is not accepted and yields an empty matrix.
  EXPECT_TRUE(imaging::AdaptiveBinarize(cv::Mat(10, 10, CV_8UC4), 101, 25).empty());
}

TEST(Enhancement, WhitenBackgroundScalesByLevelOverPaper) {
  struct {
    uint8_t paper, ink;
    int level;
    uint8_t paperAfter, inkAfter;
  } cases[] = {
      {200, 100, 255, 255, 127},  // gain 1.275
      {100, 50, 255, 200, 100},   // gain 2.55 stops at 2
      {0, 0, 255, 0, 0},          // a grid value of 0 leaves its pixels
      {250, 125, 200, 200, 100},  // a level below the paper darkens (gain 0.8)
  };
  // Gain is level over paper, capped at 2; with paper 200 and level 255 the ink at 100 becomes
  // 127.5 and is kept as 127.
  for (auto& c : cases) {
    // 403 x 402: the last three columns and two rows lie beyond the grid.
    cv::Mat m = page(403, 402, c.paper, c.ink);
    imaging::WhitenBackground(m, c.level);
    const std::string what = std::to_string(c.paper) + "/" + std::to_string(c.level);
    // (1, 1) and (201, 200) lie on odd rows, so they are paper; (0, 0) is an ink dot.
    EXPECT_EQ(m.at<cv::Vec3b>(1, 1), cv::Vec3b::all(c.paperAfter)) << what;
    EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b::all(c.inkAfter)) << what;
    EXPECT_EQ(m.at<cv::Vec3b>(201, 200), cv::Vec3b::all(c.paperAfter)) << what;
    EXPECT_EQ(m.at<cv::Vec3b>(401, 401), cv::Vec3b::all(c.paper)) << what;  // beyond the grid
    EXPECT_EQ(m.at<cv::Vec3b>(100, 402), cv::Vec3b::all(c.paper)) << what;
  }
}

TEST(Enhancement, WhitenBackgroundFollowsTheLightAcrossThePage) {
  // Paper at 200 on the left fading to 120 on the right; level 240 lifts it
  // all to near 240 (the brightest 5 % of a block sets its paper level, so a
  // little under), ink stays dark.
  cv::Mat m(400, 400, CV_8UC3);
  // Integer division steps the paper down by one every five columns: 200 at x = 0, 121 at x = 399.
  for (int x = 0; x < 400; ++x) m.col(x).setTo(cv::Scalar::all(200 - x / 5));
  cv::rectangle(m, cv::Rect(50, 200, 300, 4), cv::Scalar::all(60), cv::FILLED);
  imaging::WhitenBackground(m, 240);
  for (int x : {60, 200, 340}) {
    EXPECT_NEAR(m.at<cv::Vec3b>(100, x)[0], 236, 6) << x;
    // Row 201 is inside the ink band (rows 200 to 203), so it must stay dark after the page is
    // lifted.
    EXPECT_LT(m.at<cv::Vec3b>(201, x)[0], 140) << x;
  }
}

TEST(Enhancement, WhitenBackgroundLeavesPicturesBelowFortyPixels) {
  // A picture under forty pixels in either dimension comes back unchanged, whichever side is
  // short.
  for (cv::Size size : {cv::Size(39, 400), cv::Size(400, 39)}) {
    cv::Mat m = page(size.width, size.height, 200, 100);
    const cv::Mat before = m.clone();
    imaging::WhitenBackground(m, 255);
    EXPECT_TRUE(sameMat(m, before)) << size;
  }
}

TEST(Enhancement, AdjustContrastBrightnessValues) {
  cv::Mat ramp(1, 256, CV_8UC3);
  // Blue and green rise while red falls, so every column tests two different inputs at once.
  for (int v = 0; v < 256; ++v) ramp.at<cv::Vec3b>(0, v) = cv::Vec3b(uint8_t(v), uint8_t(v), uint8_t(255 - v));
  cv::Mat same = ramp.clone();
  imaging::AdjustContrastBrightness(same, 1.0, 0);
  EXPECT_TRUE(sameMat(same, ramp));

  struct {
    double contrast, brightness;
    int in, out;
  } cases[] = {{1.5, 0, 127, 127}, {1.5, 0, 200, 236}, {1.5, 0, 20, 0},  {1.0, 50, 250, 255},
               {1.0, -50, 30, 0},  {0.5, 10, 100, 123}, {2.0, 0, 130, 133}};
  // The cases fit (in − 127) × contrast + 127 + brightness, clamped to 0..255 with a half dropped:
  // contrast 1.5 on 200 gives 73 × 1.5 + 127 = 236.5, kept as 236; on 20 it gives −33.5, clamped
  // to 0.
  for (auto& c : cases) {
    cv::Mat m(1, 1, CV_8UC3, cv::Scalar::all(c.in));
    imaging::AdjustContrastBrightness(m, c.contrast, c.brightness);
    EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b::all(uint8_t(c.out)))
        << c.contrast << " " << c.brightness << " " << c.in;
  }
}

TEST(Deskew, RotatePointMatchesTheImageRotationAndRoundsTiesToEven) {
  // A bright dot right of the centre turns a quarter counter-clockwise to above it.
  cv::Mat m = cv::Mat::zeros(101, 101, CV_8UC3);
  const cv::Point2f centre(50, 50);
  m.at<cv::Vec3b>(50, 80) = cv::Vec3b::all(255);
  imaging::RotateAboutCentre(m, 90.0f, centre);
  // (80, 50) lies 30 right of the centre; with y pointing down, a quarter turn counter-clockwise
  // puts it 30 above, at (50, 20), where the rotated image has its dot.
  const cv::Point moved = imaging::RotatePoint({80, 50}, centre, CV_PI / 2);
  EXPECT_EQ(moved, cv::Point(50, 20));
  EXPECT_EQ(m.at<cv::Vec3b>(moved), cv::Vec3b::all(255));
  EXPECT_EQ(m.size(), cv::Size(101, 101));
  // A half turn about x = 0.75 maps x to 1.5 - x: 1.5 and 2.5 both go to 2, 0.5 to 0.
  EXPECT_EQ(imaging::RotatePoint({0, 0}, {0.75f, 0}, CV_PI), cv::Point(2, 0));
  EXPECT_EQ(imaging::RotatePoint({-1, 0}, {0.75f, 0}, CV_PI), cv::Point(2, 0));
  EXPECT_EQ(imaging::RotatePoint({1, 0}, {0.75f, 0}, CV_PI), cv::Point(0, 0));
  // A zero angle returns the point unchanged.
  EXPECT_EQ(imaging::RotatePoint({7, 3}, {20, 20}, 0), cv::Point(7, 3));
}

TEST(Deskew, BoxAnglesFold) {
  // An angle above 45 degrees folds down by 90: 60 becomes −30, while 30 is kept.
  EXPECT_DOUBLE_EQ(imaging::MultiBoxAngleDegrees(60 * CV_PI / 180), -30);
  EXPECT_DOUBLE_EQ(imaging::MultiBoxAngleDegrees(30 * CV_PI / 180), 30);
  // Inside CropDeskew an angle below -45 counts as 90 more.
  cv::Mat m(300, 400, CV_8UC3);
  cv::randu(m, 0, 256);
  const std::array<cv::Point, 4> box{{{100, 80}, {300, 80}, {300, 220}, {100, 220}}};
  // Each given angle is expected to act exactly as 90 more; the given + 1 check shows the angle
  // really changes the cut.
  for (auto [given, used] : {std::pair{-60.0, 30.0}, std::pair{-50.0, 40.0}}) {
    cv::Mat a = imaging::CropDeskew(m, box, given, 0);
    cv::Mat b = imaging::CropDeskew(m, box, used, 0);
    ASSERT_FALSE(a.empty()) << given;
    EXPECT_TRUE(sameMat(a, b)) << given;
    EXPECT_FALSE(sameMat(a, imaging::CropDeskew(m, box, given + 1, 0))) << given;
  }
}

TEST(Deskew, CropDeskewMarginsAndClipping) {
  cv::Mat m(800, 1200, CV_8UC3);
  cv::randu(m, 0, 256);
  struct {
    const char* what;
    std::array<cv::Point, 4> corners;
    int margin;
    cv::Rect expected;  // empty: no image
  } cases[] = {
      // 1,000 x 500 box, margin -3: 15 pixels in from each side, 7 from top and bottom.
      {"margin -3", {{{100, 100}, {1100, 100}, {1100, 600}, {100, 600}}}, -3, {115, 107, 970, 486}},
      {"margin 0, corners in any order", {{{1100, 600}, {100, 100}, {100, 600}, {1100, 100}}}, 0,
       {100, 100, 1000, 500}},
      {"margin 50 is not applied", {{{100, 100}, {1100, 100}, {1100, 600}, {100, 600}}}, 50,
       {100, 100, 1000, 500}},
      {"start left of the picture", {{{-20, 50}, {180, 50}, {180, 150}, {-20, 150}}}, 0, {0, 50, 180, 100}},
      {"past the right edge: one pixel short", {{{50, 20}, {1230, 20}, {1230, 80}, {50, 80}}}, 0,
       {50, 20, 1149, 60}},
      {"past the bottom: one pixel short", {{{50, 700}, {150, 700}, {150, 900}, {50, 900}}}, 0,
       {50, 700, 100, 99}},
      {"full width, taller than the picture: clipped", {{{0, 0}, {1200, 0}, {1200, 950}, {0, 950}}}, 0,
       {0, 0, 1200, 800}},
      {"empty box", {{{300, 300}, {300, 300}, {300, 300}, {300, 300}}}, 0, {}},
      {"beyond the right edge", {{{1199, 10}, {1300, 10}, {1300, 90}, {1199, 90}}}, 0, {}},
  };
  for (auto& c : cases) {
    // With angle 0 these cases test only the cut rectangle, compared pixel for pixel with the same
    // region of the source.
    cv::Mat cut = imaging::CropDeskew(m, c.corners, 0, c.margin);
    if (c.expected.empty()) {
      EXPECT_TRUE(cut.empty()) << c.what;
      continue;
    }
    ASSERT_FALSE(cut.empty()) << c.what;
    EXPECT_EQ(cut.size(), c.expected.size()) << c.what;
    EXPECT_TRUE(sameMat(cut, m(c.expected))) << c.what;
  }
}

TEST(Deskew, CropDeskewStraightensATurnedBox) {
  // A white 200 x 100 card turned 20 degrees clockwise on black; turned back
  // counter-clockwise by 20 degrees and cut it comes out white to its edges.
  cv::Mat m = cv::Mat::zeros(600, 800, CV_8UC3);
  const cv::RotatedRect card({400, 300}, {200, 100}, 20);  // clockwise on screen
  cv::Point2f p[4];
  card.points(p);
  std::vector<cv::Point> poly(p, p + 4);
  cv::fillConvexPoly(m, poly, cv::Scalar::all(255));
  std::array<cv::Point, 4> corners;
  for (int i = 0; i < 4; ++i) corners[size_t(i)] = poly[size_t(i)];
  // Margin −3 trims a few pixels from each side, so the cut lies inside the white card and its
  // mean stays above 250.
  cv::Mat cut = imaging::CropDeskew(m, corners, 20, -3);
  ASSERT_FALSE(cut.empty());
  EXPECT_NEAR(cut.cols, 194, 3);
  EXPECT_NEAR(cut.rows, 97, 3);
  EXPECT_GT(cv::mean(cut)[0], 250);
}

TEST(Deskew, AnImageThatCannotBeCopiedIsReported) {
  std::string heard;
  // An empty picture yields no cut, and the callback hears the message text that names the
  // failure.
  cv::Mat cut = imaging::CropDeskew(cv::Mat(), {}, 0, 0, [&](const char* text) { heard = text; });
  EXPECT_TRUE(cut.empty());
  EXPECT_EQ(heard, "srcImg2==NULL");
}

}  // namespace zq::test
