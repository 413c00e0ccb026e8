// Speed of the analysis engine's live-preview paths: face detection per
// 640 x 480 frame, one face descriptor, document detection per 1920 x 1080
// frame, and the per-frame drawing and turning at 1280 x 720.
#include <benchmark/benchmark.h>

#include <random>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/analysis/document_detector.h"
#include "devices/analysis/document_engine.h"
#include "devices/analysis/face_engine.h"
#include "devices/analysis/face_nets.h"
#include "devices/analysis/frame_ops.h"
#include "tests/analysis/synthetic_scene.h"

namespace {

using namespace zq::analysis;

const std::string kModelDir = std::string(ZQ_FACE_API_DIR) + "/model";

cv::Mat samplePhoto(cv::Size size) {
  cv::Mat photo = cv::imread(std::string(ZQ_FACE_API_DIR) + "/demo/sample2.jpg", cv::IMREAD_COLOR);
  if (photo.empty()) return cv::Mat(size, CV_8UC3, cv::Scalar(90, 120, 160));
  cv::Mat out;
  cv::resize(photo(cv::Rect(960, 0, 960, 720)), out, size, 0, 0, cv::INTER_AREA);
  return out;
}

void BM_FaceDetection640x480(benchmark::State& state) {
  const WeightMap weights = WeightMap::load(kModelDir, "tiny_face_detector_model");
  FaceDetectorNet net(weights);
  const cv::Mat frame = samplePhoto({640, 480});
  const int inputSize = static_cast<int>(state.range(0));
  size_t faces = 0;
  for (auto _ : state) faces = detectFaces(net, frame, inputSize).size();
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_FaceDetection640x480)->Arg(FaceEngine::kDetectorInputSize)->Arg(416)->Unit(benchmark::kMillisecond);

void BM_FaceDescriptor(benchmark::State& state) {
  const WeightMap weights = WeightMap::load(kModelDir, "face_recognition_model");
  DescriptorNet net(weights);
  cv::Mat rgb;
  cv::cvtColor(samplePhoto({150, 150}), rgb, cv::COLOR_BGR2RGB);
  for (auto _ : state) benchmark::DoNotOptimize(net.compute(rgb));
}
BENCHMARK(BM_FaceDescriptor)->Unit(benchmark::kMillisecond);

void BM_FaceLandmarks(benchmark::State& state) {
  const WeightMap weights = WeightMap::load(kModelDir, "face_landmark_68_model");
  LandmarkNet net(weights);
  cv::Mat rgb;
  cv::cvtColor(samplePhoto({200, 200}), rgb, cv::COLOR_BGR2RGB);
  for (auto _ : state) benchmark::DoNotOptimize(net.detect(rgb));
}
BENCHMARK(BM_FaceLandmarks)->Unit(benchmark::kMillisecond);

void BM_DocumentDetection1920x1080(benchmark::State& state) {
  std::mt19937 rng(11);
  const auto scene = zq::analysis::testing::pageScene({1920, 1080}, rng);
  DocumentDetector detector;
  for (auto _ : state) benchmark::DoNotOptimize(detector.detect(scene.bgr, 1));
}
BENCHMARK(BM_DocumentDetection1920x1080)->Unit(benchmark::kMillisecond);

// The whole single-box preview call on a 1920 x 1080 frame: turn, detect, draw, write back.
void BM_DocumentPreviewFrame1920x1080(benchmark::State& state) {
  std::mt19937 rng(12);
  const auto scene = zq::analysis::testing::pageScene({1920, 1080}, rng);
  std::vector<uint8_t> frame(static_cast<size_t>(rowStride(1920)) * 1080);
  cv::Mat bottomUp(1080, 1920, CV_8UC3, frame.data(), rowStride(1920));
  cv::flip(scene.bgr, bottomUp, 0);
  const int region[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    const PreviewFrame f{frame.data(), frame.data(), static_cast<int>(frame.size()), 24, 1920, 1080, 0, 5};
    benchmark::DoNotOptimize(processDocumentFrame(f, DocumentOverlay::kSingleBox, region));
    cv::flip(scene.bgr, bottomUp, 0);  // fresh frame each time, as the camera delivers
  }
}
BENCHMARK(BM_DocumentPreviewFrame1920x1080)->Unit(benchmark::kMillisecond);

// The face overlay call on a 1280 x 720 frame with the engine running: what the
// streaming thread pays per frame (detection itself runs on the worker).
void BM_FaceOverlayFrame1280x720(benchmark::State& state) {
  int code = 0;
  auto engine = FaceEngine::create(kModelDir, code);
  if (!engine) {
    state.SkipWithError("face models not loadable");
    return;
  }
  const cv::Mat picture = samplePhoto({1280, 720});
  std::vector<uint8_t> frame(static_cast<size_t>(rowStride(1280)) * 720);
  cv::Mat bottomUp(720, 1280, CV_8UC3, frame.data(), rowStride(1280));
  cv::Mat shown;
  const int rotation = static_cast<int>(state.range(0));
  for (auto _ : state) {
    cv::flip(picture, bottomUp, 0);
    frameToShown(frame.data(), 1280, 720, rotation, shown);
    engine->onFrame(shown, 1, 0, 3);
    shownToFrame(shown, frame.data());
  }
}
BENCHMARK(BM_FaceOverlayFrame1280x720)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
