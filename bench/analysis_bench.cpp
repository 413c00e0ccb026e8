// Speed of the analysis engine: the face networks, one compared face (what an
// identification pays per live frame), document detection, and the per-frame
// call of the preview through the staged libDIImageMgr.so, as the SDK loads it.
//
// One core for real: OpenCV's pool is set to ZQ_BENCH_THREADS threads (default
// 1) before anything runs, and every figure is the process's CPU time, so work
// left to pool threads is counted too.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/analysis/di_image_mgr.h"
#include "devices/analysis/document_detector.h"
#include "devices/analysis/face_engine.h"
#include "devices/analysis/face_identify.h"
#include "devices/analysis/face_nets.h"
#include "devices/analysis/frame_ops.h"
#include "tests/analysis/synthetic_scene.h"

namespace {

using namespace zq::analysis;

const std::string kModelDir = std::string(ZQ_STAGE_DIR) + "/models";

cv::Mat samplePhoto(cv::Size size) {
  cv::Mat photo = cv::imread(std::string(ZQ_FACE_API_DIR) + "/demo/sample2.jpg", cv::IMREAD_COLOR);
  if (photo.empty()) return cv::Mat(size, CV_8UC3, cv::Scalar(90, 120, 160));
  cv::Mat out;
  cv::resize(photo(cv::Rect(960, 0, 960, 720)), out, size, 0, 0, cv::INTER_AREA);
  return out;
}

// The demo card holder as the face camera sees her (the virtual camera's scene).
cv::Mat liveFace() {
  cv::Mat face = cv::imread(std::string(ZQ_SOURCE_RES_DIR) + "/demo/face.png", cv::IMREAD_COLOR);
  if (face.empty()) return samplePhoto({640, 480});
  cv::Mat out;
  cv::resize(face, out, {640, 480}, 0, 0, cv::INTER_AREA);
  return out;
}

FaceModels loadModels() {
  FaceModels m;
  m.detector = WeightMap::load(kModelDir, "tiny_face_detector_model");
  m.landmarks = WeightMap::load(kModelDir, "face_landmark_68_model");
  m.descriptor = WeightMap::load(kModelDir, "face_recognition_model");
  return m;
}

// Detection on a 640 x 480 frame at a detector input size, the input padded
// to a square (the reference pipeline's, for photos) ...
void BM_FaceDetection640x480(benchmark::State& state) {
  const WeightMap weights = WeightMap::load(kModelDir, "tiny_face_detector_model");
  FaceDetectorNet net(weights);
  const cv::Mat frame = liveFace();
  const int inputSize = static_cast<int>(state.range(0));
  size_t faces = 0;
  for (auto _ : state) faces = detectFaces(net, frame, inputSize).size();
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_FaceDetection640x480)->Arg(320)->Arg(256)->Arg(416)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// ... and padded only to the detector's grid, as the engine detects preview
// frames (its identification and rest input sizes).
void BM_FaceDetectionFrameShaped640x480(benchmark::State& state) {
  const WeightMap weights = WeightMap::load(kModelDir, "tiny_face_detector_model");
  FaceDetectorNet net(weights);
  const cv::Mat frame = liveFace();
  const int inputSize = static_cast<int>(state.range(0));
  size_t faces = 0;
  for (auto _ : state) faces = detectFaces(net, frame, inputSize, DetectorInput::kFrameShaped).size();
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_FaceDetectionFrameShaped640x480)
    ->Arg(FaceEngine::kDetectorInputSize)
    ->Arg(FaceEngine::kRestDetectorInputSize)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_FaceLandmarks(benchmark::State& state) {
  const WeightMap weights = WeightMap::load(kModelDir, "face_landmark_68_model");
  LandmarkNet net(weights);
  cv::Mat rgb;
  cv::cvtColor(samplePhoto({200, 200}), rgb, cv::COLOR_BGR2RGB);
  for (auto _ : state) benchmark::DoNotOptimize(net.detect(rgb));
}
BENCHMARK(BM_FaceLandmarks)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The descriptor of a chip and of its mirror image: two runs of the network
// (0) against one batch of two (1).
void BM_FaceDescriptorChipAndMirror(benchmark::State& state) {
  const WeightMap weights = WeightMap::load(kModelDir, "face_recognition_model");
  DescriptorNet net(weights);
  cv::Mat rgb, mirrored;
  cv::cvtColor(samplePhoto({150, 150}), rgb, cv::COLOR_BGR2RGB);
  cv::flip(rgb, mirrored, 1);
  const bool batch = state.range(0) != 0;
  for (auto _ : state) {
    if (batch) {
      benchmark::DoNotOptimize(net.compute(std::vector<cv::Mat>{rgb, mirrored}));
    } else {
      benchmark::DoNotOptimize(net.compute(rgb));
      benchmark::DoNotOptimize(net.compute(mirrored));
    }
  }
}
BENCHMARK(BM_FaceDescriptorChipAndMirror)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// One compared face as an identification pays for it per live frame: the
// frame's detection (on the engine's worker), then landmarks, the aligned chip
// and its descriptor on the identification's worker.
void comparedFace(benchmark::State& state, int inputSize, DetectorInput shape, FaceDescriber::Views views) {
  const FaceModels models = loadModels();
  FaceDetectorNet detector(models.detector);
  FaceDescriber describer(models);
  const cv::Mat frame = liveFace();
  bool described = false;
  for (auto _ : state) {
    const auto faces = detectFaces(detector, frame, inputSize, shape);
    described = !faces.empty() && describer.describe(frame, faces.front(), views).has_value();
  }
  if (!described) state.SkipWithError("no face described in the live picture");
}

// As the engine compares.
void BM_ComparedFace(benchmark::State& state) {
  comparedFace(state, FaceEngine::kDetectorInputSize, FaceEngine::kFrameInput, Identifier::kLiveViews);
}
BENCHMARK(BM_ComparedFace)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The options side by side. Arguments: detector input size, frame-shaped
// detector input (1) or square (0), the live chip alone (1) or chip and
// mirror as one batch (0). {320, 0, 0} is how the engine compared before.
void BM_ComparedFaceOptions(benchmark::State& state) {
  comparedFace(state, static_cast<int>(state.range(0)),
               state.range(1) ? DetectorInput::kFrameShaped : DetectorInput::kSquare,
               state.range(2) ? FaceDescriber::Views::kChipOnly : FaceDescriber::Views::kChipAndMirror);
}
BENCHMARK(BM_ComparedFaceOptions)
    ->Args({320, 0, 0})
    ->Args({320, 1, 0})
    ->Args({320, 0, 1})
    ->Args({320, 1, 1})
    ->Args({256, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_DocumentDetection1920x1080(benchmark::State& state) {
  std::mt19937 rng(11);
  const auto scene = zq::analysis::testing::pageScene({1920, 1080}, rng);
  DocumentDetector detector;
  for (auto _ : state) benchmark::DoNotOptimize(detector.detect(scene.bgr, 1));
}
BENCHMARK(BM_DocumentDetection1920x1080)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The staged engine as the SDK binds it.
struct StagedEngine {
  void* lib = nullptr;
  decltype(&::FIEFCreate) create = nullptr;
  decltype(&::FIEFDrawFacePos) draw = nullptr;
  decltype(&::FIEFRelease) release = nullptr;
  StagedEngine() {
    lib = dlopen((std::string(ZQ_STAGE_DIR) + "/libDIImageMgr.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    create = reinterpret_cast<decltype(create)>(dlsym(lib, "FIEFCreate"));
    draw = reinterpret_cast<decltype(draw)>(dlsym(lib, "FIEFDrawFacePos"));
    release = reinterpret_cast<decltype(release)>(dlsym(lib, "FIEFRelease"));
  }
  bool ready() const { return create && draw && release; }
};

// The face overlay's per-frame call on 1280 x 720 frames at rest (the engine
// created, no identification), upright (0) and turned a quarter (1): what the
// streaming thread pays per frame, plus the rest pace's detections on the
// engine's worker. The frames come at the camera's 30 per second; the figure
// is the calling thread's CPU time (the worker's detections are the
// detection figure above, five times a second per colour stream at rest).
void BM_FaceOverlayFrame1280x720(benchmark::State& state) {
  static StagedEngine engine;
  if (!engine.ready() || engine.create(2) < 1) {
    state.SkipWithError("staged engine not loadable");
    return;
  }
  const cv::Mat picture = samplePhoto({1280, 720});
  std::vector<uint8_t> frame(static_cast<size_t>(rowStride(1280)) * 720);
  cv::Mat bottomUp(720, 1280, CV_8UC3, frame.data(), rowStride(1280));
  cv::flip(picture, bottomUp, 0);
  const int rotation = static_cast<int>(state.range(0));
  const int size = static_cast<int>(frame.size());
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int drawn = 0;
    engine.draw(frame.data(), size, 24, 1280, 720, frame.data(), &drawn, rotation, 3, 1, 0);
    if (rotation) cv::flip(picture, bottomUp, 0);  // the turned picture went back into the buffer
    state.PauseTiming();
    next += std::chrono::microseconds(33333);
    std::this_thread::sleep_until(next);
    state.ResumeTiming();
  }
  engine.release();
}
BENCHMARK(BM_FaceOverlayFrame1280x720)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(150);

// The floor the overlay call is compared with: one plain copy of the frame.
void BM_FrameCopy1280x720(benchmark::State& state) {
  std::vector<uint8_t> a(static_cast<size_t>(rowStride(1280)) * 720, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameCopy1280x720)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("ZQ_BENCH_THREADS");
  const int threads = env && *env ? std::atoi(env) : 1;
  cv::setNumThreads(threads);
  benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
