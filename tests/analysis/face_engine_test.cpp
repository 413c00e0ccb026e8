// The face engine on live frames: start-up codes, detection on the worker,
// boxes drawn on later frames, and the history kept per stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "devices/analysis/face_engine.h"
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

TEST(FaceEngine, DetectsOnTheWorkerDrawsOnLaterFramesAndKeepsHistory) {
  int code = 0;
  auto engine = FaceEngine::create(kModelDir, code);
  ASSERT_NE(engine, nullptr) << "code " << code;
  const cv::Mat photo = cv::imread(std::string(ZQ_FACE_API_DIR) + "/demo/sample2.jpg", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  cv::Mat frame = photo(cv::Rect(1200, 100, 640, 480)).clone();  // one face, about (200, 70, 280, 260)

  cv::Mat first = frame.clone();
  EXPECT_EQ(engine->onFrame(first, 1, 0, 3), 0);  // nothing known yet
  engine->waitIdle();
  const auto faces = engine->latestFaces(0);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_NEAR(faces[0].x + faces[0].width / 2, 340, 40);
  EXPECT_NEAR(faces[0].y + faces[0].height / 2, 200, 40);

  cv::Mat second = frame.clone();
  EXPECT_EQ(engine->onFrame(second, 1, 0, 3), 1);
  EXPECT_GT(cv::norm(second, frame, cv::NORM_L1), 0);  // the box is drawn
  engine->waitIdle();
  cv::Mat quiet = frame.clone();
  EXPECT_EQ(engine->onFrame(quiet, 0, 0, 3), 0);  // first parameter 0: fed, not drawn
  EXPECT_EQ(cv::norm(quiet, frame, cv::NORM_L1), 0);
  engine->waitIdle();

  // Infrared stream kept apart; a blank picture has no face.
  cv::Mat blank(480, 640, CV_8UC3, cv::Scalar(30, 30, 30));
  engine->onFrame(blank, 1, 1, 3);
  engine->waitIdle();
  EXPECT_TRUE(engine->latestFaces(1).empty());

  const auto history = engine->recent(0);
  ASSERT_GE(history.size(), 2u);
  EXPECT_EQ(history.front().faces.size(), 1u);
  EXPECT_EQ(history.front().picture.size(), frame.size());
  EXPECT_LT(history.front().sequence, history.back().sequence);
  EXPECT_EQ(history.back().drawParam, 0);
  EXPECT_EQ(engine->recent(1).size(), 1u);
  EXPECT_EQ(engine->recent(1).front().stream, 1);

  for (int i = 0; i < 20; ++i) {
    cv::Mat f = frame.clone();
    engine->onFrame(f, 1, 0, 3);
    engine->waitIdle();
  }
  EXPECT_EQ(engine->recent(0).size(), FaceEngine::kHistoryLength);
}

}  // namespace
}  // namespace zq::analysis
