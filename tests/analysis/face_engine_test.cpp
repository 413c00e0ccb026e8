// The face engine on live frames: start-up codes, detection on the worker,
// boxes drawn on later frames, and the history kept per stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/analysis/face_engine.h"
#include "devices/analysis/face_nets.h"
#include "devices/analysis/frame_ops.h"

namespace zq::analysis {
namespace {

const std::string kModelDir = std::string(ZQ_FACE_API_DIR) + "/model";

class TempModels {
 public:
  TempModels() : dir_(std::filesystem::temp_directory_path() / ("zq_models_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~TempModels() { std::filesystem::remove_all(dir_); }
  void copy(const std::string& model) {
    for (const std::string suffix : {"-weights_manifest.json", ".bin"})
      std::filesystem::copy_file(kModelDir + "/" + model + suffix, dir_ / (model + suffix),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  void corrupt(const std::string& model) {
    std::filesystem::resize_file(dir_ / (model + ".bin"), 100);
  }
  std::string path() const { return dir_.string(); }

 private:
  std::filesystem::path dir_;
};

TEST(FaceEngine, StartUpCodeNamesThePartThatFailed) {
  TempModels models;
  int code = 99;
  EXPECT_EQ(FaceEngine::create(models.path(), code), nullptr);
  EXPECT_EQ(code, kDetectorModelUnloadable);

  models.copy("tiny_face_detector_model");
  models.corrupt("tiny_face_detector_model");
  EXPECT_EQ(FaceEngine::create(models.path(), code), nullptr);
  EXPECT_EQ(code, kDetectorModelUnloadable);

  models.copy("tiny_face_detector_model");
  auto detectOnly = FaceEngine::create(models.path(), code);
  EXPECT_EQ(code, kFeatureModelUnloadable);
  ASSERT_NE(detectOnly, nullptr);  // faces are still drawn
  EXPECT_FALSE(detectOnly->canCompare());

  models.copy("face_landmark_68_model");
  models.copy("face_recognition_model");
  auto full = FaceEngine::create(models.path(), code);
  ASSERT_NE(full, nullptr);
  EXPECT_TRUE(full->canCompare());
  EXPECT_EQ(code, kFaceEngineReady);  // comparison and liveness
}

cv::Mat onePersonFrame() {
  const cv::Mat photo = cv::imread(std::string(ZQ_FACE_API_DIR) + "/demo/sample2.jpg", cv::IMREAD_COLOR);
  if (photo.empty()) return {};
  return photo(cv::Rect(1200, 100, 640, 480)).clone();  // one face, about (200, 70, 280, 260)
}

TEST(FaceEngine, DetectsOnTheWorkerDrawsOnLaterFramesAndKeepsHistory) {
  int code = 0;
  auto engine = FaceEngine::create(kModelDir, code);
  ASSERT_NE(engine, nullptr) << "code " << code;
  const cv::Mat frame = onePersonFrame();
  ASSERT_FALSE(frame.empty());
  // Frames a rest interval apart, so that each one is detected.
  auto t = FaceEngine::Clock::now();
  auto next = [&] { return t += FaceEngine::kRestInterval; };

  cv::Mat first = frame.clone();
  EXPECT_EQ(engine->onFrame(first, 1, 0, 3, next()), 0);  // nothing known yet
  engine->waitIdle();
  const auto faces = engine->latestFaces(0);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_NEAR(faces[0].x + faces[0].width / 2, 340, 40);
  EXPECT_NEAR(faces[0].y + faces[0].height / 2, 200, 40);

  cv::Mat second = frame.clone();
  EXPECT_EQ(engine->onFrame(second, 1, 0, 3, next()), 1);
  EXPECT_GT(cv::norm(second, frame, cv::NORM_L1), 0);  // the box is drawn
  engine->waitIdle();
  cv::Mat quiet = frame.clone();
  EXPECT_EQ(engine->onFrame(quiet, 0, 0, 3, next()), 0);  // first parameter 0: fed, not drawn
  EXPECT_EQ(cv::norm(quiet, frame, cv::NORM_L1), 0);
  engine->waitIdle();

  // Infrared is looked at only while an identification wants it, and kept
  // apart from colour; a blank picture has no face.
  cv::Mat blank(480, 640, CV_8UC3, cv::Scalar(30, 30, 30));
  engine->onFrame(blank, 1, 1, 3, next());
  engine->waitIdle();
  EXPECT_TRUE(engine->recent(1).empty());
  engine->beginIdentification(true);
  engine->onFrame(blank, 1, 1, 3, next());
  engine->waitIdle();
  engine->endIdentification();
  EXPECT_TRUE(engine->latestFaces(1).empty());

  const auto history = engine->recent(0);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history.front().faces.size(), 1u);
  EXPECT_EQ(history.front().picture.size(), frame.size());
  EXPECT_LT(history.front().sequence, history.back().sequence);
  EXPECT_EQ(history.back().drawParam, 0);
  ASSERT_EQ(engine->recent(1).size(), 1u);
  EXPECT_EQ(engine->recent(1).front().stream, 1);

  for (int i = 0; i < 20; ++i) {
    cv::Mat f = frame.clone();
    engine->onFrame(f, 1, 0, 3, next());
    engine->waitIdle();
  }
  EXPECT_EQ(engine->recent(0).size(), FaceEngine::kHistoryLength);
}

// Preview frames go to the detector in their own shape, padded only to its
// grid: the face is found where the square input finds it, whatever the
// frame's shape (4:3, 16:9, turned 3:4) and wherever the face lies in it,
// also next to the padded bottom and right edges.
TEST(FaceDetection, FrameShapedInputFindsTheFaceTheSquareInputFinds) {
  const cv::Mat photo = cv::imread(std::string(ZQ_FACE_API_DIR) + "/demo/sample2.jpg", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  const WeightMap weights = WeightMap::load(kModelDir, "tiny_face_detector_model");
  FaceDetectorNet net(weights);
  struct Case {
    const char* what;
    cv::Rect region;  // of sample2.jpg; its face is at about (1400-1680, 170-430)
    int inputSize;
  } const cases[] = {
      {"4:3, face in the middle", {1200, 100, 640, 480}, FaceEngine::kDetectorInputSize},
      {"4:3 at the rest input", {1200, 100, 640, 480}, FaceEngine::kRestDetectorInputSize},
      {"16:9, face at the bottom right", {760, 0, 960, 540}, FaceEngine::kDetectorInputSize},
      {"turned 3:4, face at the bottom", {1250, 0, 480, 640}, FaceEngine::kDetectorInputSize},
      {"13:10, not a multiple of the grid", {1180, 90, 650, 500}, FaceEngine::kRestDetectorInputSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const cv::Mat frame = photo(c.region);
    const auto square = detectFaces(net, frame, c.inputSize, DetectorInput::kSquare);
    const auto shaped = detectFaces(net, frame, c.inputSize, DetectorInput::kFrameShaped);
    ASSERT_EQ(square.size(), 1u);
    ASSERT_EQ(shaped.size(), 1u);
    const cv::Rect2f a(square[0].x, square[0].y, square[0].width, square[0].height);
    const cv::Rect2f b(shaped[0].x, shaped[0].y, shaped[0].width, shaped[0].height);
    EXPECT_GT((a & b).area() / (a | b).area(), 0.85f) << a << " against " << b;
  }
}

// At rest a moving face is followed a few times a second (not on every
// frame), and the infrared stream is not analysed; while an identification
// runs, every frame of both streams is.
TEST(FaceEngine, DetectionIsPacedByNeed) {
  int code = 0;
  auto engine = FaceEngine::create(kModelDir, code);
  ASSERT_NE(engine, nullptr) << "code " << code;
  const cv::Mat frame = onePersonFrame();
  ASSERT_FALSE(frame.empty());
  const auto start = FaceEngine::Clock::now();
  const auto frameTime = [&](int n) { return start + std::chrono::microseconds(n * 33333); };
  // One second at 30 frames a second, the face moving 4 pixels a frame.
  auto feed = [&](int from, int count, std::vector<float>* drawnAt) {
    for (int n = from; n < from + count; ++n) {
      const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 4 * (n % 60) - 60, 0, 1, 0);
      cv::Mat colour, infrared;
      cv::warpAffine(frame, colour, shift, frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      infrared = colour.clone();
      cv::Mat shown = colour.clone();
      engine->onFrame(shown, 1, 0, 3, frameTime(n));
      engine->onFrame(infrared, 1, 1, 3, frameTime(n));
      engine->waitIdle();
      const auto faces = engine->latestFaces(0);
      if (!drawnAt) continue;  // identifying
      if (!faces.empty()) drawnAt->push_back(faces[0].x);
      EXPECT_TRUE(engine->latestFaces(1).empty()) << "no infrared boxes at rest";
    }
  };
  auto detectedSince = [&](int stream, int n) {
    int count = 0;
    for (const auto& o : engine->recent(stream)) count += o.time >= frameTime(n);
    return count;
  };

  std::vector<float> xs;
  feed(0, 30, &xs);
  const int atRest = detectedSince(0, 0);
  EXPECT_GE(atRest, 5);
  EXPECT_LE(atRest, 6);
  EXPECT_EQ(engine->recent(1).size(), 0u);
  std::sort(xs.begin(), xs.end());
  EXPECT_GE(std::unique(xs.begin(), xs.end()) - xs.begin(), 4) << "the boxes follow the face";

  engine->beginIdentification(true);
  feed(30, 8, nullptr);
  engine->endIdentification();
  for (int stream : {0, 1}) {
    SCOPED_TRACE(stream);
    EXPECT_EQ(detectedSince(stream, 30), 8) << "every frame while identifying";
  }

  engine->beginIdentification(false);  // colour liveness only
  feed(38, 8, nullptr);
  engine->endIdentification();
  EXPECT_EQ(detectedSince(0, 38), 8);
  EXPECT_EQ(detectedSince(1, 38), 0);
}

}  // namespace
}  // namespace zq::analysis
