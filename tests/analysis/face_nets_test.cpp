// The C++ networks against the outputs of the model package's own JavaScript
// pipeline (tools/face-golden) on fixed crops of the package's sample photos.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/analysis/face_nets.h"
#include "devices/analysis/tfjs_weights.h"

namespace zq::analysis {
namespace {

const std::string kModelDir = std::string(ZQ_FACE_API_DIR) + "/model";

// Hashes the pixel bytes row by row, reading only cols * 3 bytes of each row, so row padding or a
// cropped view's stride never enters the hash; the input must be 8-bit with three channels.
uint32_t fnv1a(const cv::Mat& rgb) {
  uint32_t h = 0x811c9dc5u;
  for (int y = 0; y < rgb.rows; ++y) {
    const uint8_t* p = rgb.ptr<uint8_t>(y);
    for (int i = 0; i < rgb.cols * 3; ++i) h = (h ^ p[i]) * 0x01000193u;
  }
  return h;
}

// Turns each element of a fixture sequence into a double, keeping the fixture's order.
std::vector<double> numbers(const cv::FileNode& n) {
  std::vector<double> v;
  for (const auto& e : n) v.push_back(static_cast<double>(e));
  return v;
}

class FaceNetsGolden : public ::testing::Test {
 protected:
  // Loads the three models and the golden file once; every test in the suite shares them through
  // the static members.
  static void SetUpTestSuite() {
    ASSERT_TRUE(std::filesystem::exists(kModelDir)) << kModelDir << " missing: run scripts/install-deps";
    detector_ = std::make_unique<WeightMap>(WeightMap::load(kModelDir, "tiny_face_detector_model"));
    landmarks_ = std::make_unique<WeightMap>(WeightMap::load(kModelDir, "face_landmark_68_model"));
    descriptor_ = std::make_unique<WeightMap>(WeightMap::load(kModelDir, "face_recognition_model"));
    // If this file does not open, the crops loops below run zero times, and only the compared
    // counts at the end of each test catch it.
    golden_.open(std::string(ZQ_ANALYSIS_FIXTURES) + "/face_golden.json", cv::FileStorage::READ);
  }
  // Releases the shared models and the file so that nothing loaded here outlives the suite.
  static void TearDownTestSuite() {
    detector_.reset();
    landmarks_.reset();
    descriptor_.reset();
    golden_.release();
  }

  // The crop as RGB, checked to be the very pixels the reference saw.
  static cv::Mat crop(const cv::FileNode& entry) {
    const std::string image = std::string(ZQ_FACE_API_DIR) + "/demo/" + static_cast<std::string>(entry["image"]);
    const cv::Mat bgr = cv::imread(image, cv::IMREAD_COLOR);
    EXPECT_FALSE(bgr.empty()) << image;
    const auto r = numbers(entry["rect"]);
    cv::Mat rgb;
    // The fixture's rect is x, y, width, height in the BGR image; the crop goes to RGB before
    // hashing, so the hash compares the same pixel order the reference stored.
    cv::cvtColor(bgr(cv::Rect(int(r[0]), int(r[1]), int(r[2]), int(r[3]))), rgb, cv::COLOR_BGR2RGB);
    // The stored hash is read as a JSON number and then cast; a double holds every 32-bit value
    // exactly, so the cast loses nothing.
    EXPECT_EQ(fnv1a(rgb), static_cast<uint32_t>(static_cast<double>(entry["fnv1a"])))
        << "decoded pixels differ from the reference's input";
    return rgb;
  }

  static inline std::unique_ptr<WeightMap> detector_, landmarks_, descriptor_;
  static inline cv::FileStorage golden_;
};

TEST_F(FaceNetsGolden, DetectorBoxesMatchTheReferenceToTwoDecimals) {
  FaceDetectorNet net(*detector_);
  int compared = 0;
  for (const auto& entry : golden_["crops"]) {
    // Each crop may carry results for any of the three input sizes; a missing entry is skipped,
    // not failed.
    for (int size : {416, 320, 224}) {
      const cv::FileNode expected = entry["detect" + std::to_string(size)];
      if (expected.empty()) continue;
      SCOPED_TRACE(static_cast<std::string>(entry["name"]) + " @" + std::to_string(size));
      const auto found = net.detect(crop(entry), size);
      // Boxes are compared by index, so the counts must match first and both sides must list the
      // boxes in the same order.
      ASSERT_EQ(found.size(), expected.size());
      for (size_t i = 0; i < found.size(); ++i) {
        const auto e = numbers(expected[static_cast<int>(i)]);
        const double got[5] = {found[i].x, found[i].y, found[i].width, found[i].height, found[i].score};
        // Each box is x, y, width, height and score, and each value must be within 0.005, which is
        // two decimals.
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(got[k], e[k], 0.005) << "box " << i << " value " << k;
      }
      ++compared;
    }
  }
  // Needs at least five crop and size pairs, so a shrunken fixture cannot pass by comparing
  // nothing.
  EXPECT_GE(compared, 5);
}

TEST_F(FaceNetsGolden, LandmarksAndDescriptorsMatchTheReference) {
  LandmarkNet marks(*landmarks_);
  DescriptorNet desc(*descriptor_);
  int compared = 0;
  for (const auto& entry : golden_["crops"]) {
    if (entry["descriptor"].empty()) continue;
    SCOPED_TRACE(static_cast<std::string>(entry["name"]));
    const cv::Mat rgb = crop(entry);
    const auto points = marks.detect(rgb);
    const auto expectedMarks = numbers(entry["landmarks"]);
    // 136 numbers are 68 points stored as interleaved x and y.
    ASSERT_EQ(expectedMarks.size(), 136u);
    double worstMark = 0;
    for (int i = 0; i < 68; ++i)
      worstMark = std::max({worstMark, std::abs(points[i].x - expectedMarks[2 * i]),
                            std::abs(points[i].y - expectedMarks[2 * i + 1])});
    // The worst coordinate error over all 68 points, in pixels of the crop.
    EXPECT_LT(worstMark, 0.01) << "landmark pixels";

    const auto d = desc.compute(rgb);
    const auto expected = numbers(entry["descriptor"]);
    ASSERT_EQ(expected.size(), 128u);
    double worst = 0;
    for (int i = 0; i < 128; ++i) worst = std::max(worst, std::abs(d[i] - expected[i]));
    EXPECT_LT(worst, 1e-4);
    // Records the worst descriptor difference in the test report, for tracking even when the test
    // passes.
    RecordProperty(static_cast<std::string>(entry["name"]) + "_descriptor_max_abs_diff", cv::format("%.2e", worst));
    ++compared;
  }
  EXPECT_GE(compared, 3);
}

TEST(TfjsWeights, BrokenOrMissingModelsAreReported) {
  const auto dir = std::filesystem::temp_directory_path() / ("zq_weights_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The folder is still empty here, so this load fails for a missing manifest.
  EXPECT_THROW(WeightMap::load(dir.string(), "tiny_face_detector_model"), std::runtime_error);
  // A manifest whose binary is shorter than it declares.
  std::ofstream(dir / "m-weights_manifest.json")
      << R"([{"paths":["m.bin"],"weights":[{"name":"w","shape":[4],"dtype":"float32"}]}])";
  // This writes three bytes, but a float32 weight of shape [4] needs 16.
  std::ofstream(dir / "m.bin", std::ios::binary) << "abc";
  EXPECT_THROW(WeightMap::load(dir.string(), "m"), std::runtime_error);
  // A weight file outside the model folder is refused.
  std::ofstream(dir / "p-weights_manifest.json")
      << R"([{"paths":["../m.bin"],"weights":[{"name":"w","shape":[1],"dtype":"float32"}]}])";
  EXPECT_THROW(WeightMap::load(dir.string(), "p"), std::runtime_error);
  // Quantised values decode as q * scale + min.
  std::ofstream(dir / "q-weights_manifest.json")
      << R"([{"paths":["q.bin"],"weights":[{"name":"w","shape":[3],"dtype":"float32",)"
      << R"("quantization":{"dtype":"uint8","scale":0.5,"min":-1}}]}])";
  // The bytes 0, 2 and 255 decode as 0 * 0.5 - 1 = -1, 2 * 0.5 - 1 = 0 and 255 * 0.5 - 1 = 126.5.
  std::ofstream(dir / "q.bin", std::ios::binary) << std::string("\x00\x02\xff", 3);
  const WeightMap q = WeightMap::load(dir.string(), "q");
  EXPECT_EQ(q.get("w").data, (std::vector<float>{-1.f, 0.f, 126.5f}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zq::analysis
