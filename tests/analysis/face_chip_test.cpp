// The face side's calibration: the similarity scale at its key distances,
// and the face chip that the descriptor network is given (upright and at
// the template's place whatever the head's tilt, size and position).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/analysis/face_engine.h"
#include "devices/analysis/face_identify.h"
#include "devices/analysis/face_nets.h"

namespace zq::analysis {
namespace {

TEST(SimilarityScale, KeyDistances) {
  struct Case {
    float distance, similarity;
  } const cases[] = {
      {0.f, 1.f},       // the same picture
      {0.23f, 0.775f},  // half way to the operating point
      {0.46f, 0.55f},   // the operating point
      {1.f, 1.f - 0.45f / 0.46f},
      {1.03f, 0.f},    // just past the end of the scale (46 / 45)
      {1.2f, 0.f},     // beyond the end of the scale: clamped
      {2.f, 0.f},    // the largest distance of two unit descriptors
      {-0.1f, 0.f},  // impossible: no similarity
      {std::numeric_limits<float>::quiet_NaN(), 0.f},
  };
  for (const auto& c : cases) {
    const float s = similarityFromDistance(c.distance);
    EXPECT_NEAR(s, c.similarity, 1e-5f) << "distance " << c.distance;
    EXPECT_TRUE(s >= 0.f && s <= 1.f) << "distance " << c.distance;
  }
  EXPECT_NEAR(distanceForSimilarity(0.55f), 0.46f, 1e-6f);
  for (float d = 0.f; d < 1.f; d += 0.05f) EXPECT_GT(similarityFromDistance(d), similarityFromDistance(d + 0.05f)) << d;
}

// A synthetic face: the 68 points of a face whose eyes and mouth
// are marked by coloured discs, turned by `degrees`, scaled and placed at
// `centre` of a grey picture.
struct Synthetic {
  cv::Mat picture;
  std::array<cv::Point2f, 68> points;
};

// Points of a frontal face in a unit square: a plausible 68-point layout
// built from a few anchors (jaw, brows, nose, eyes, mouth).
std::array<cv::Point2f, 68> frontalPoints() {
  std::array<cv::Point2f, 68> p{};
  for (int i = 0; i <= 16; ++i)  // jaw
    p[i] = cv::Point2f(i / 16.f, static_cast<float>(0.3 + 0.65 * std::sin(CV_PI * i / 16.0)));
  for (int i = 0; i < 5; ++i) {  // brows
    p[17 + i] = cv::Point2f(0.12f + 0.07f * i, 0.18f);
    p[22 + i] = cv::Point2f(0.59f + 0.07f * i, 0.18f);
  }
  for (int i = 0; i < 4; ++i) p[27 + i] = cv::Point2f(0.49f, 0.2f + 0.1f * i);   // nose bridge
  for (int i = 0; i < 5; ++i) p[31 + i] = cv::Point2f(0.37f + 0.06f * i, 0.6f);  // nostrils
  auto eye = [&](int first, float cx) {
    for (int i = 0; i < 6; ++i) {
      const double a = 2 * CV_PI * i / 6;
      p[first + i] =
          cv::Point2f(static_cast<float>(cx + 0.07 * std::cos(a)), static_cast<float>(0.23 + 0.025 * std::sin(a)));
    }
  };
  eye(36, 0.26f);
  eye(42, 0.72f);
  for (int i = 0; i < 12; ++i) {  // outer lip
    const double a = 2 * CV_PI * i / 12;
    p[48 + i] =
        cv::Point2f(static_cast<float>(0.49 - 0.17 * std::cos(a)), static_cast<float>(0.8 + 0.06 * std::sin(a)));
  }
  for (int i = 0; i < 8; ++i) {  // inner lip
    const double a = 2 * CV_PI * i / 8;
    p[60 + i] = cv::Point2f(static_cast<float>(0.49 - 0.1 * std::cos(a)), static_cast<float>(0.8 + 0.02 * std::sin(a)));
  }
  return p;
}

cv::Point2f centreOf(const std::array<cv::Point2f, 68>& p, int first, int last) {
  cv::Point2f sum(0, 0);
  for (int i = first; i <= last; ++i) sum += p[i];
  return sum * (1.f / static_cast<float>(last - first + 1));
}

Synthetic synthetic(cv::Size size, cv::Point2f centre, float faceSize, double degrees) {
  Synthetic s;
  s.picture = cv::Mat(size, CV_8UC3, cv::Scalar(128, 128, 128));
  const auto unit = frontalPoints();
  const double a = degrees * CV_PI / 180.0;
  for (size_t i = 0; i < unit.size(); ++i) {
    const double x = (unit[i].x - 0.5) * faceSize, y = (unit[i].y - 0.5) * faceSize;
    s.points[i] = centre + cv::Point2f(static_cast<float>(x * std::cos(a) - y * std::sin(a)),
                                       static_cast<float>(x * std::sin(a) + y * std::cos(a)));
  }
  const int r = std::max(2, cvRound(faceSize * 0.04f));
  cv::circle(s.picture, centreOf(s.points, 36, 41), r, cv::Scalar(0, 0, 255), cv::FILLED, cv::LINE_AA);
  cv::circle(s.picture, centreOf(s.points, 42, 47), r, cv::Scalar(255, 0, 0), cv::FILLED, cv::LINE_AA);
  cv::circle(s.picture, centreOf(s.points, 48, 59), r, cv::Scalar(0, 255, 0), cv::FILLED, cv::LINE_AA);
  return s;
}

// Centre of the pixels of one marker colour in the chip.
cv::Point2f marker(const cv::Mat& chip, const cv::Scalar& colour) {
  cv::Mat mask;
  cv::inRange(chip, colour - cv::Scalar(60, 60, 60), colour + cv::Scalar(60, 60, 60), mask);
  const cv::Moments m = cv::moments(mask, true);
  return m.m00 > 0 ? cv::Point2f(static_cast<float>(m.m10 / m.m00), static_cast<float>(m.m01 / m.m00))
                   : cv::Point2f(-1, -1);
}

TEST(FaceChip, UprightAndInPlaceWhateverTheTiltSizeAndPlace) {
  struct Case {
    const char* what;
    cv::Size picture;
    cv::Point2f centre;
    float faceSize;
    double degrees;
  } const cases[] = {
      {"level, chip-sized", {300, 300}, {150, 150}, 100, 0},
      {"tilted 25 degrees", {300, 300}, {150, 150}, 100, 25},
      {"tilted -40 degrees", {300, 300}, {150, 150}, 100, -40},
      {"large face, shrunk by area", {1600, 1200}, {800, 600}, 700, 15},
      {"small face, enlarged", {160, 120}, {80, 60}, 40, -10},
      {"face at the picture's edge", {300, 300}, {40, 60}, 110, 10},
  };
  cv::Point2f reference[3];
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.what);
    const Synthetic s = synthetic(c.picture, c.centre, c.faceSize, c.degrees);
    const cv::Mat chip = faceChip(s.picture, s.points);
    ASSERT_EQ(chip.size(), cv::Size(kChipSize, kChipSize));
    ASSERT_EQ(chip.type(), CV_8UC3);
    const cv::Point2f left = marker(chip, {0, 0, 255}), right = marker(chip, {255, 0, 0}),
                      mouth = marker(chip, {0, 255, 0});
    ASSERT_GE(left.x, 0);
    ASSERT_GE(right.x, 0);
    ASSERT_GE(mouth.x, 0);
    // Upright: eyes level, the left eye on the left, the mouth below between them.
    EXPECT_NEAR(left.y, right.y, 1.5);
    EXPECT_LT(left.x, right.x);
    EXPECT_GT(mouth.y, left.y + 20);
    EXPECT_NEAR(mouth.x, (left.x + right.x) / 2, 2.0);
    // The same face lands on the same place of the chip every time.
    if (k == 0) {
      reference[0] = left, reference[1] = right, reference[2] = mouth;
      // roughly centred, with margin around the eyes and mouth
      EXPECT_GT(left.x, 20);
      EXPECT_LT(right.x, kChipSize - 20);
      EXPECT_LT(mouth.y, kChipSize - 15);
    } else {
      EXPECT_NEAR(cv::norm(left - reference[0]), 0, 2.0);
      EXPECT_NEAR(cv::norm(right - reference[1]), 0, 2.0);
      EXPECT_NEAR(cv::norm(mouth - reference[2]), 0, 2.0);
    }
  }
}

TEST(FaceChip, LeavesThePictureAlone) {
  const Synthetic s = synthetic({300, 300}, {150, 150}, 100, 30);
  const cv::Mat before = s.picture.clone();
  faceChip(s.picture, s.points);
  EXPECT_EQ(cv::norm(before, s.picture, cv::NORM_INF), 0);
}

FaceModels realModels() {
  FaceModels models;
  const std::string dir = std::string(ZQ_FACE_API_DIR) + "/model";
  models.detector = WeightMap::load(dir, "tiny_face_detector_model");
  models.landmarks = WeightMap::load(dir, "face_landmark_68_model");
  models.descriptor = WeightMap::load(dir, "face_recognition_model");
  return models;
}

cv::Mat holderPhoto() { return cv::imread(std::string(ZQ_DEMO_DIR) + "/cards/holder.jpg", cv::IMREAD_COLOR); }

// The descriptor of the first face found in a picture, if any.
std::optional<Descriptor> describeFirst(FaceDescriber& describer, const cv::Mat& picture) {
  const auto faces = describer.detectInPhoto(picture);
  if (faces.empty()) return std::nullopt;
  return describer.describe(picture, faces.front());
}

// On a real face: the holder's photo turned by 20 degrees is described almost
// as the upright one, far closer than the operating distance.
TEST(FaceChip, TiltedRealFaceDescribedAsTheUprightOne) {
  FaceDescriber describer(realModels());
  const cv::Mat photo = holderPhoto();
  ASSERT_FALSE(photo.empty());
  cv::Mat padded, turned;
  cv::copyMakeBorder(photo, padded, 60, 60, 60, 60, cv::BORDER_REPLICATE);
  const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(padded.cols / 2.f, padded.rows / 2.f), 20, 1.0);
  cv::warpAffine(padded, turned, turn, padded.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  const auto upright = describeFirst(describer, padded), tilted = describeFirst(describer, turned);
  ASSERT_TRUE(upright && tilted);
  EXPECT_LT(descriptorDistance(*upright, *tilted), 0.25f);
}

// The descriptor is the mean over the chip and its mirror image: a mirrored
// chip has the very same descriptor, which is not the network's single answer
// for either (the face is not symmetric).
TEST(FaceDescriptor, ChipAndItsMirrorImageDescribedAlike) {
  const FaceModels models = realModels();
  FaceDescriber describer(models);
  DescriptorNet network(models.descriptor);
  const cv::Mat photo = holderPhoto();
  ASSERT_FALSE(photo.empty());
  // The face's square of the 102 x 126 card photo, as an RGB chip.
  cv::Mat chip, mirrored;
  cv::resize(photo(cv::Rect(10, 20, 82, 82)), chip, cv::Size(kChipSize, kChipSize), 0, 0, cv::INTER_AREA);
  cv::cvtColor(chip, chip, cv::COLOR_BGR2RGB);
  cv::flip(chip, mirrored, 1);
  const Descriptor d = describer.describeChip(chip), m = describer.describeChip(mirrored);
  EXPECT_LT(descriptorDistance(d, m), 1e-5f);
  const Descriptor single = network.compute(chip), singleMirrored = network.compute(mirrored);
  EXPECT_EQ(describer.describeChip(chip, FaceDescriber::Views::kChipOnly), single);
  const float apart = descriptorDistance(single, singleMirrored);
  EXPECT_GT(apart, 0.1f);
  // The mean lies half way between the two answers.
  EXPECT_NEAR(descriptorDistance(d, single), apart / 2, 1e-4f);
  EXPECT_NEAR(descriptorDistance(d, singleMirrored), apart / 2, 1e-4f);

  // A whole mirrored picture: its own landmarks and chip, nearly the same
  // descriptor.
  cv::Mat flipped;
  cv::flip(photo, flipped, 1);
  const auto upright = describeFirst(describer, photo), mirror = describeFirst(describer, flipped);
  ASSERT_TRUE(upright && mirror);
  EXPECT_LT(descriptorDistance(*upright, *mirror), 0.1f);
}

}  // namespace
}  // namespace zq::analysis
