// Still capture's pixel work at 1920 x 1080 against the plain OpenCV passes
// it is measured by, with the ratios printed side by side after the run:
// WhitenBackground against one colour-to-grey conversion plus one
// convertScaleAbs over the frame, CropDeskew against one warpAffine of the
// frame (CPU time of one thread). Then the encoders of the image class, one frame per format.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "sdk/imaging/deskew.h"
#include "sdk/imaging/enhancement.h"
#include "sdk/imaging/image.h"
#include "sdk/imaging/mat_conversion.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

/// A page of text lines under light that falls off to one side, on a desk.
const cv::Mat& scene() {
  static const cv::Mat frame = [] {
    cv::Mat m(kHeight, kWidth, CV_8UC3, cv::Scalar(60, 70, 80));
    const cv::RotatedRect page({960, 540}, {1300, 900}, 8);
    cv::Point2f p[4];
    page.points(p);
    std::vector<cv::Point> poly(p, p + 4);
    cv::fillConvexPoly(m, poly, cv::Scalar::all(215));
    cv::RNG rng(7);
    for (int y = 200; y < 900; y += 28)
      for (int x = 400; x < 1500; x += int(rng.uniform(30, 90)))
        cv::line(m, {x, y}, {x + int(rng.uniform(15, 60)), y + 6}, cv::Scalar::all(40), 3);
    for (int x = 0; x < kWidth; ++x) m.col(x) *= 0.6 + 0.4 * x / kWidth;
    return m;
  }();
  return frame;
}

const std::array<cv::Point, 4> kBox{{{352, 160}, {1598, 335}, {1568, 920}, {322, 745}}};

void BM_WhitenBackground(benchmark::State& state) {
  // In place on one frame: the pass costs the same whatever the picture
  // holds (one gain per block, no per-pixel branches).
  cv::Mat frame = scene().clone();
  for (auto _ : state) {
    zq::imaging::WhitenBackground(frame, 230);
    benchmark::DoNotOptimize(frame.data);
  }
}
BENCHMARK(BM_WhitenBackground)->Unit(benchmark::kMillisecond);

void BM_GreyPlusConvertScaleAbs(benchmark::State& state) {
  cv::Mat frame = scene().clone(), grey, scaled;
  for (auto _ : state) {
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    cv::convertScaleAbs(frame, scaled, 1.2, 0);
    benchmark::DoNotOptimize(scaled.data);
  }
}
BENCHMARK(BM_GreyPlusConvertScaleAbs)->Unit(benchmark::kMillisecond);

void BM_CropDeskew(benchmark::State& state) {
  const cv::Mat& frame = scene();
  for (auto _ : state) {
    cv::Mat cut = zq::imaging::CropDeskew(frame, kBox, -8, -3);
    benchmark::DoNotOptimize(cut.data);
  }
}
BENCHMARK(BM_CropDeskew)->Unit(benchmark::kMillisecond);

void BM_WarpAffine(benchmark::State& state) {
  const cv::Mat& frame = scene();
  cv::Mat out;
  const cv::Mat matrix = cv::getRotationMatrix2D({960, 540}, -8, 1.0);
  for (auto _ : state) {
    cv::warpAffine(frame, out, matrix, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_WarpAffine)->Unit(benchmark::kMillisecond);

void BM_EncodeFrame(benchmark::State& state) {
  static zq::imaging::Image image = [] {
    zq::imaging::Image i;
    cv::Mat copy = scene().clone();
    i.Create(kWidth, kHeight, 24, zq::imaging::kTypeBmp);
    zq::imaging::IplToCxImage(copy, i, zq::imaging::ConversionMode::kPixelByPixel);
    i.SetJpegQualityF(85);
    return i;
  }();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!image.Encode(out, int(state.range(0)))) state.SkipWithError("no encoder");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_EncodeFrame)
    ->ArgName("type")
    ->DenseRange(1, 9)
    ->DenseRange(11, 15)
    ->Arg(17)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);

/// Keeps each benchmark's CPU time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  // One OpenCV thread: the CPU time measured is the calling thread's, and
  // the SDK's own passes run on that thread alone.
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* what, const char* ours, const char* base, double goal) {
    const auto a = reporter.times.find(ours), b = reporter.times.find(base);
    if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return;
    const double r = a->second / b->second;
    std::printf("%-44s %.2f x (goal %.1f x: %s)\n", what, r, goal, r <= goal ? "met" : "NOT met");
  };
  std::printf("\nCPU time ratios, 1920 x 1080:\n");
  ratio("WhitenBackground / (cvtColor + convertScaleAbs)", "BM_WhitenBackground",
        "BM_GreyPlusConvertScaleAbs", 2.0);
  ratio("CropDeskew / warpAffine", "BM_CropDeskew", "BM_WarpAffine", 2.0);
  benchmark::Shutdown();
  return 0;
}
